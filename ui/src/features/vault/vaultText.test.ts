import { describe, expect, it } from 'vitest';
import { ServiceError } from '../../lib/serviceClient';
import { listPath, type MeetingDetail } from './api';
import { UPLOAD_TEXTS, fileSizeText, processFailureText, titleFromFileName } from './browserUpload';
import { recipientsOf, whatsappLink } from './FollowUp';
import { initialsOf as initials } from '../../lib/text';
import { meetingLine } from './MeetingCard';
import { bodyState } from './MeetingDetail';
import { speakerTone } from './TranscriptSection';

describe('list address', () => {
  it.each([
    [50, 0, '', '/api/meetings?limit=50&offset=0'],
    [100, 0, 'q3 road map', '/api/meetings?limit=100&offset=0&q=q3%20road%20map&mode=semantic'],
    [50, 50, 'a&b=c', '/api/meetings?limit=50&offset=50&q=a%26b%3Dc&mode=semantic'],
  ])('limit %i offset %i search %j', (limit, offset, query, path) => expect(listPath(limit, offset, query)).toBe(path));
});

describe('browser upload texts', () => {
  it.each([
    ['Weekly sync.m4a', 'Weekly sync'],
    ['archive.tar.gz', 'archive.tar'],
    ['.wav', 'Uploaded recording'],
    ['no extension', 'no extension'],
    ['  .mp3', 'Uploaded recording'],
  ])('the file %j is titled %j', (name, title) => expect(titleFromFileName(name)).toBe(title));

  it.each([
    [4194304, '4.0 MB'],
    [1572864, '1.5 MB'],
    [1000, '0.0 MB'],
  ])('%i bytes read %s', (bytes, text) => expect(fileSizeText(bytes)).toBe(text));

  it.each([
    [413, {}, UPLOAD_TEXTS.status413],
    [415, { error: 'Unsupported media type' }, UPLOAD_TEXTS.status415],
    [422, {}, UPLOAD_TEXTS.status422],
    [500, { error: 'Disk full.' }, 'Disk full.'],
    [500, {}, UPLOAD_TEXTS.processFailed],
  ])('a %i reply reads as its own sentence', (status, body, text) => expect(processFailureText(new ServiceError(status, body))).toBe(text));
});

describe('detail helpers', () => {
  const detail = (status: string, summary: MeetingDetail['summary']): MeetingDetail => ({
    meeting: { id: 'm1', title: 't', status, createdAt: '', source: 'web', platform: null, durationSeconds: null, hasAudio: false },
    summary,
    transcript: null,
    insights: null,
  });
  it.each([
    ['processing without summary', detail('processing', null), 'processing'],
    ['failed without summary', detail('failed', null), 'failed'],
    ['failed but with a summary', detail('failed', { summaryHtml: '<p>x</p>' }), 'normal'],
    ['ready without summary', detail('ready', null), 'normal'],
  ])('%s shows the %s body', (_label, d, state) => expect(bodyState(d)).toBe(state));

  it('recipients split at commas and blanks, in the order typed', () => {
    expect(recipientsOf(' ana@x.io,  bo@y.io ,cy@z.io  ')).toEqual(['ana@x.io', 'bo@y.io', 'cy@z.io']);
    expect(recipientsOf(' , ')).toEqual([]);
  });

  it.each([
    ['+44 (0) 7700-900123', 'https://wa.me/4407700900123?text=Hi%20%26%20bye'],
    [null, 'https://wa.me/?text=Hi%20%26%20bye'],
  ])('WhatsApp link for number %j', (number, link) => expect(whatsappLink('Hi & bye', number)).toBe(link));

  it.each([
    ['Ana Bell Cruz', 'AB'],
    ['you', 'Y'],
    ['  ', '?'],
  ])('initials of %j are %j', (name, text) => expect(initials(name)).toBe(text));

  it('speaker tones follow the character codes modulo 3', () => {
    expect(['a', 'b', 'c'].map(speakerTone)).toEqual([97 % 3, 98 % 3, 99 % 3]);
  });

  it('a card line leaves out an unknown duration', () => {
    const base = { id: 'm', title: null, status: 'ready', createdAt: '2026-03-04T10:00:00Z', source: 'desktop', platform: null, hasAudio: true };
    expect(meetingLine({ ...base, durationSeconds: 3900 })).toMatch(/2026 · desktop · 1h 5m$/);
    expect(meetingLine({ ...base, durationSeconds: null })).toMatch(/2026 · desktop$/);
  });
});
