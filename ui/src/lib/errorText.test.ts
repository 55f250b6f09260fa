import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';
import { NetworkError, ServiceError } from './serviceClient';

const FALLBACK = 'Could not start capture.';
const abort = new DOMException('The operation was aborted.', 'AbortError');

describe('errorText', () => {
  it.each([
    ['the service’s error text', new ServiceError(409, { error: 'Meeting is still processing.' }), 'Meeting is still processing.'],
    ['a service reply without a text', new ServiceError(500, {}), FALLBACK],
    ['a network failure without a network text', new NetworkError(new TypeError('Failed to fetch')), FALLBACK],
    ['a desktop backend error string', 'Already recording', 'Already recording'],
    ['a blank backend string', '  ', FALLBACK],
    ['a library error’s message', new Error('Vercel Blob: Access denied'), 'Vercel Blob: Access denied'],
    ['an error without a message', new Error(''), FALLBACK],
    ['an abort', abort, ''],
    ['an abort wrapped by nothing else', Object.assign(new Error('stop'), { name: 'AbortError' }), ''],
    ['nothing at all', undefined, FALLBACK],
    ['a number', 42, FALLBACK],
  ])('%s', (_label, err, expected) => {
    expect(errorText(err, FALLBACK)).toBe(expected);
  });

  it('uses the screen’s own network text when it has one', () => {
    const offline = new NetworkError(new TypeError('Failed to fetch'));
    expect(errorText(offline, 'Failed to send.', { network: 'Network error. Try again.' })).toBe('Network error. Try again.');
    expect(errorText(new ServiceError(400, { error: 'Bad address.' }), 'Failed to send.', { network: 'Network error. Try again.' })).toBe('Bad address.');
  });
});
