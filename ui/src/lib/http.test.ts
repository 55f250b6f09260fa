import { describe, expect, it } from 'vitest';
import { messageOf, readJsonOrThrow } from './http';

describe('readJsonOrThrow', () => {
  it.each([
    [new Response('{"error":"Meeting not found."}', { status: 404 }), 'Meeting not found.'],
    [new Response('{}', { status: 500 }), 'Request failed (500)'],
    [new Response('<html>', { status: 502 }), 'Request failed (502)'],
  ])('a failed reply throws its error text (%#)', async (response, message) => {
    await expect(readJsonOrThrow(response)).rejects.toThrow(message);
  });

  it('a success with an unreadable body is an empty object', async () => {
    await expect(readJsonOrThrow(new Response('not json', { status: 200 }))).resolves.toEqual({});
  });
});

describe('messageOf', () => {
  it('falls back for plain strings, which carry no message', () => {
    expect(messageOf('Already recording', 'Could not start capture.')).toBe('Could not start capture.');
    expect(messageOf(new Error('disk full'), 'Upload failed.')).toBe('disk full');
  });
});
