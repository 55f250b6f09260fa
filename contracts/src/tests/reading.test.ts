import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { AskReply, MeetingDetail, MeetingList, SendRequest, ShareRequest, check, read } from '../index.js';
import { ActivityReport } from '../workspace.js';

// How the interface reads a reply that is not quite what it should be, and what the service says about a
// request of the wrong shape.

describe('reading replies', () => {
  it('keeps what parses, reads the rest as empty, and fails only without what a reply cannot do without', () => {
    const list = read(MeetingList, { meetings: [{ id: 'm1', title: 7, hasAudio: 'yes' }, { title: 'no id' }, 'junk'] });
    assert.deepEqual(list?.meetings, [{ id: 'm1', title: null, status: '', createdAt: '', source: null, platform: null, durationSeconds: null, hasAudio: false }]);
    assert.deepEqual(read(MeetingList, {}), { meetings: [] });
    assert.equal(read(MeetingDetail, { summary: {} }), null, 'a detail without a meeting');
    const detail = read(MeetingDetail, { meeting: { id: 'm1' }, summary: 'not an object', transcript: { segments: [{ text: 'hi', startMs: 'soon' }] } });
    assert.equal(detail?.summary, null);
    assert.deepEqual(detail?.transcript?.segments, [{ speaker: null, text: 'hi', startMs: 0, endMs: 0 }]);
    assert.deepEqual(read(AskReply, { answer: 'a', sources: [{ meetingId: 'm1' }, { title: 'x' }], threadId: '' }), {
      answer: 'a',
      sources: [{ meetingId: 'm1', title: 'Untitled meeting' }],
      threadId: null,
      title: null,
    });
    const figures = ActivityReport.parse({ totals: { meetings: -3 }, byPlatform: { zoom: 2, odd: 'x' }, talkTime: 'none' });
    assert.deepEqual([figures.totals, figures.byPlatform, figures.talkTime], [{ meetings: 0, durationSeconds: 0 }, { zoom: 2, odd: 0 }, []]);
  });
});

describe('checking requests', () => {
  it('answers the service’s own sentence for the first thing wrong', () => {
    const cases: Array<[string, ReturnType<typeof check>, string | null]> = [
      ['a share with a text flag', check(ShareRequest, { includeTranscript: 'yes' }), 'includeTranscript must be true or false.'],
      ['a share without a flag', check(ShareRequest, {}), null],
      ['a message to nobody', check(SendRequest, { channel: 'email', to: [] }), 'Enter at least one email address.'],
      ['a message by post', check(SendRequest, { channel: 'post', to: ['a@b.co'] }), 'Only email can be sent.'],
    ];
    for (const [label, result, message] of cases) assert.equal(result.ok ? null : result.message, message, label);
  });
});
