import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { caller, useService } from './support.js';

const harness = useService();
const { newAccount, as, plant } = caller(harness);

interface AskReply {
  answer: string;
  sources: Array<{ meetingId: string; title: string }>;
  threadId: string;
  title: string;
  error?: string;
}

/** Three meetings on three days, with summaries, items, transcripts, topics and sentiments. */
async function vault() {
  const account = await newAccount();
  const { meetings } = await plant(account.email, {
    meetings: [
      {
        title: 'Acme pricing call',
        createdAt: '2026-03-05T15:00:00Z',
        summary: {
          summaryHtml: '<p>Acme asked for a discount on the annual plan.</p><p>Nothing else came up.</p>',
          actionItems: [{ task: 'Send Acme the revised quote', owner: 'Asha', completed: false }],
          sentiment: 'mixed',
        },
        insights: { topics: [{ label: 'Pricing', mentions: 4 }] },
      },
      {
        title: 'Hiring sync',
        createdAt: '2026-03-03T09:00:00Z',
        transcript: { segments: [{ speaker: 'Ravi', text: 'We should hire two engineers. The budget allows it.', startMs: 0, endMs: 5000 }] },
        summary: { actionItems: [{ task: 'Post the job ad', owner: null, completed: true }], sentiment: 'positive' },
        insights: { topics: [{ label: 'pricing', mentions: 1 }, { label: 'Hiring', mentions: 2 }] },
      },
      { title: 'Standup', createdAt: '2026-02-27T08:00:00Z' },
    ],
  });
  return { ...account, ids: meetings.map((m) => m.id) };
}

describe('ask', () => {
  it('answers by word matching, quoting sentences and naming the meetings; threads keep the conversation', async () => {
    const { token, ids } = await vault();
    const call = as(token);
    const question = 'What did Acme say about the discount and what is the overall plan for the next quarter?';
    const first = await call<AskReply>('POST', '/api/ask', { question, threadId: null });
    assert.equal(first.status, 200);
    assert.deepEqual(first.body.sources, [{ meetingId: ids[0], title: 'Acme pricing call' }]);
    assert.equal(
      first.body.answer,
      'Local stand-in (no AI): these meetings mention “acme”, “discount”, “plan”.\n\nAcme pricing call (2026-03-05)\n' +
        '“Acme asked for a discount on the annual plan.”\n“Send Acme the revised quote”',
    );
    assert.equal(first.body.title, question.slice(0, 60));

    const second = await call<AskReply>('POST', '/api/ask', { question: 'Who talked about hiring engineers?', threadId: first.body.threadId });
    assert.equal(second.body.threadId, first.body.threadId);
    assert.deepEqual(second.body.sources.map((s) => s.title), ['Hiring sync']);
    assert.match(second.body.answer, /“Ravi: We should hire two engineers\.”/);

    const none = await call<AskReply>('POST', '/api/ask', { question: 'What about the weather?', threadId: first.body.threadId });
    assert.equal(none.body.answer, 'None of your meetings mention that.');
    assert.deepEqual(none.body.sources, []);

    const opened = await call<{ thread: { messages: Array<{ role: string; content: string; sources?: unknown[] }> } }>('GET', `/api/ask/threads/${first.body.threadId}`);
    assert.deepEqual(opened.body.thread.messages.map((m) => m.role), ['user', 'assistant', 'user', 'assistant', 'user', 'assistant']);
    assert.deepEqual(opened.body.thread.messages[1]!.sources, first.body.sources);
  });

  it('suggests questions from recent titles, lists, opens and deletes threads, and keeps the history of a new chat', async () => {
    const fresh = await newAccount();
    assert.deepEqual((await as(fresh.token)('GET', '/api/ask/suggestions')).body, { suggestions: [] });
    const { token } = await vault();
    const call = as(token);
    assert.deepEqual((await call('GET', '/api/ask/suggestions')).body.suggestions, [
      'What was said in “Acme pricing call”?',
      'What was said in “Hiring sync”?',
      'What was said in “Standup”?',
    ]);
    const history = [
      { role: 'user', content: 'earlier question' },
      { role: 'assistant', content: 'earlier answer' },
    ];
    const asked = await call<AskReply>('POST', '/api/ask', { question: 'budget', history, threadId: null });
    const listed = await call<{ threads: Array<{ id: string; title: string }> }>('GET', '/api/ask/threads');
    assert.deepEqual(listed.body.threads.map((t) => [t.id, t.title]), [[asked.body.threadId, 'budget']]);
    const opened = await call<{ thread: { messages: Array<{ content: string }> } }>('GET', `/api/ask/threads/${asked.body.threadId}`);
    assert.deepEqual(opened.body.thread.messages.slice(0, 3).map((m) => m.content), ['earlier question', 'earlier answer', 'budget']);
    assert.equal((await as(fresh.token)('GET', `/api/ask/threads/${asked.body.threadId}`)).status, 404, 'another account’s thread');
    assert.equal((await call('DELETE', `/api/ask/threads/${asked.body.threadId}`)).status, 200);
    assert.equal((await call('GET', `/api/ask/threads/${asked.body.threadId}`)).status, 404);
    assert.deepEqual((await call('GET', '/api/ask/threads')).body.threads, []);
  });

  it('refuses bad questions', async () => {
    const { token } = await newAccount();
    const cases: Array<[unknown, number]> = [
      [{ question: '   ' }, 400],
      [{ question: 'x'.repeat(2001) }, 400],
      [{ question: 'hi', threadId: 5 }, 400],
      [{ question: 'hi', history: [{ role: 'system', content: 'x' }] }, 400],
      [{ question: 'hi', history: 'earlier' }, 400],
      [{ question: 'hi', threadId: 'thr_missing' }, 404],
    ];
    for (const [body, status] of cases) {
      const reply = await as(token)('POST', '/api/ask', body);
      assert.equal(reply.status, status, JSON.stringify(body));
      assert.equal(typeof reply.body.error, 'string');
    }
  });
});

interface ReportReply {
  report: {
    title: string;
    overview: string;
    themes: Array<{ label: string; detail: string }>;
    decisions: string[];
    risks: string[];
    openCommitments: Array<{ task: string; owner: string | null }>;
    doneCommitments: Array<{ task: string; owner: string | null }>;
    sentimentTrend: string;
  };
  sources: Array<{ meetingId: string; title: string }>;
  scope: string;
  reportId: string;
  error?: string;
}

describe('reports', () => {
  it('each scope picks its meetings; nothing matching is a 422 and a bad range a 400', async () => {
    const { token } = await vault();
    const cases: Array<[string, unknown, number, string[], string | null]> = [
      ['recent', {}, 200, ['Acme pricing call', 'Hiring sync', 'Standup'], 'Recent meetings'],
      ['topic', { topic: 'budget' }, 200, ['Hiring sync'], 'Topic: budget'],
      ['topic without matches', { topic: 'weather' }, 422, [], null],
      ['blank topic', { topic: '  ' }, 400, [], null],
      ['range, both ends inclusive', { from: '2026-03-03', to: '2026-03-05' }, 200, ['Acme pricing call', 'Hiring sync'], '2026-03-03 to 2026-03-05'],
      ['from alone', { from: '2026-03-04' }, 200, ['Acme pricing call'], 'Since 2026-03-04'],
      ['to alone', { to: '2026-02-27' }, 200, ['Standup'], 'Until 2026-02-27'],
      ['an empty range', { from: '2026-04-01', to: '2026-04-30' }, 422, [], null],
      ['a start after the end', { from: '2026-03-05', to: '2026-03-01' }, 400, [], null],
      ['not a date', { from: 'March 3' }, 400, [], null],
    ];
    for (const [label, body, status, titles, scope] of cases) {
      const reply = await as(token)<ReportReply>('POST', '/api/reports', body);
      assert.equal(reply.status, status, label);
      if (status !== 200) {
        assert.equal(typeof reply.body.error, 'string', label);
        continue;
      }
      assert.deepEqual(reply.body.sources.map((s) => s.title), titles, label);
      assert.equal(reply.body.scope, scope, label);
    }
  });

  it('a report states what is stored and invents nothing', async () => {
    const { token } = await vault();
    const { report } = (await as(token)<ReportReply>('POST', '/api/reports', {})).body;
    assert.equal(
      report.overview,
      'Local stand-in (no AI): 3 meetings from 2026-02-27 to 2026-03-05, 2 with a summary and 2 action items. ' +
        'Themes are the topics stored on the meetings and commitments their action items; decisions and risks are not inferred.',
    );
    assert.deepEqual(report.themes, [
      { label: 'pricing', detail: 'Stored as a topic of 2 meetings (5 mentions).' },
      { label: 'Hiring', detail: 'Stored as a topic of 1 meeting (2 mentions).' },
    ]);
    assert.deepEqual(report.openCommitments, [{ task: 'Send Acme the revised quote', owner: 'Asha' }]);
    assert.deepEqual(report.doneCommitments, [{ task: 'Post the job ad', owner: null }]);
    assert.equal(report.sentimentTrend, '2026-03-03 positive → 2026-03-05 mixed');
    assert.deepEqual([report.decisions, report.risks], [[], []]);
  });

  it('saves every report: listed newest first with its scope line, opened and deleted', async () => {
    const { token } = await vault();
    const call = as(token);
    const first = (await call<ReportReply>('POST', '/api/reports', { topic: 'acme' })).body;
    const second = (await call<ReportReply>('POST', '/api/reports', { from: '2026-03-01' })).body;
    const listed = (await call<{ reports: Array<{ id: string; title: string; scope: string }> }>('GET', '/api/reports/saved')).body.reports;
    assert.deepEqual(listed, [
      { id: second.reportId, title: 'Meetings since 2026-03-01', scope: 'Since 2026-03-01 · 2 meetings' },
      { id: first.reportId, title: 'Report on acme', scope: 'Topic: acme · 1 meeting' },
    ]);
    const opened = (await call<{ saved: { report: unknown; sources: unknown; scope: string } }>('GET', `/api/reports/saved/${first.reportId}`)).body.saved;
    assert.deepEqual([opened.report, opened.sources, opened.scope], [first.report, first.sources, 'Topic: acme · 1 meeting']);
    assert.equal((await call('DELETE', `/api/reports/saved/${first.reportId}`)).status, 200);
    assert.equal((await call('GET', `/api/reports/saved/${first.reportId}`)).status, 404);
    const stranger = await newAccount();
    assert.equal((await as(stranger.token)('DELETE', `/api/reports/saved/${second.reportId}`)).status, 404);
  });
});
