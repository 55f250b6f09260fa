import { describe, expect, it } from 'vitest';
import type { MeetingDetail } from './api';
import { actionItemsCsv, csvCell, csvFileName, printDocument, recordingFileName, sentimentClass, transcriptCsv } from './exports';
import { formatDraft, mailLink } from './formatDraft';
import { blocksToHtml, cleanActionItems, htmlToBlocks, newBlock, summaryHtmlToSave, type Block } from './summaryBlocks';
import { cleanSegments, nextLine, parseClock, withStart } from './transcriptTime';

const shape = (blocks: Block[]) => blocks.map((b) => (b.type === 'bullets' || b.type === 'numbered' ? [b.type, b.items] : [b.type, b.html]));

describe('summary HTML to blocks and back', () => {
  it.each([
    ['bold, italics, links and line breaks stay inside a block', '<p><strong>Decided:</strong> ship <em>Friday</em><br>then <a href="https://ex.example/plan" target="_top">review</a></p>', [['paragraph', '<strong>Decided:</strong> ship <em>Friday</em><br>then <a href="https://ex.example/plan">review</a>']]],
    ['h4 and h5 are headings', '<h4>One</h4><h5>Two <i>too</i></h5>', [['heading', 'One'], ['heading', 'Two <i>too</i>']]],
    ['lists keep their kind and items, with their marks; empty items go', '<ul><li><b>a</b></li><li> </li></ul><ol><li>b</li></ol>', [['bullets', ['<b>a</b>']], ['numbered', ['b']]]],
    ['text between blocks becomes a paragraph', '<p>x</p> loose <strong>bold</strong> text <p>y</p>', [['paragraph', 'x'], ['paragraph', 'loose <strong>bold</strong> text'], ['paragraph', 'y']]],
    ['other markup inside a block leaves its text; a script link its text only', '<p><span class="x"><u>under</u></span> <a href="javascript:x()">bad</a></p>', [['paragraph', '<span>under</span> bad']]],
    ['white space collapses; blocks with no text are dropped', '<p>a&nbsp;&amp;\n\n  b</p><p> <br> </p><h4></h4><ul></ul>', [['paragraph', 'a&nbsp;&amp; b']]],
  ])('%s', (_name, html, blocks) => expect(shape(htmlToBlocks(html))).toEqual(blocks));

  it('nothing in the summary runs while it is read', () => {
    const blocks = htmlToBlocks('<p>ok<img src=x onerror="window.__ran=1"></p><script>window.__ran=1</script>');
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    expect(shape(blocks)[0]).toEqual(['paragraph', 'ok']);
  });

  it('writes blocks back with their marks, cleaned, skipping empty blocks and items', () => {
    const blocks: Block[] = [
      { ...newBlock('heading'), html: ' &lt;Plan&gt; &amp; <b>more</b><br> ' },
      { ...newBlock('paragraph'), html: 'one<br>two <a href="https://ex.example" onclick="x()">link</a><br>' },
      { ...newBlock('paragraph'), html: '  <br> ' },
      { ...newBlock('bullets'), items: [' <i>a</i> ', '', 'b&lt;<script>x()</script>'] },
      { ...newBlock('numbered'), items: ['  '] },
    ];
    expect(blocksToHtml(blocks)).toBe(
      '<h4>&lt;Plan&gt; &amp; <b>more</b></h4><p>one<br>two <a href="https://ex.example/">link</a></p><ul><li><i>a</i></li><li>b&lt;</li></ul>',
    );
  });

  it('keeps the original HTML when the blocks were left as they were, and the marks when they changed', () => {
    const original = '<p><strong>Decided:</strong> ship on <em>Friday</em><br>then review</p><ul><li>a</li></ul>';
    const start = htmlToBlocks(original);
    const copy = start.map((b) => ({ ...b, items: [...b.items] }));
    expect(summaryHtmlToSave(copy, start, original)).toBe(original);
    copy[1]!.items[0] = 'b';
    expect(summaryHtmlToSave(copy, start, original)).toBe('<p><strong>Decided:</strong> ship on <em>Friday</em><br>then review</p><ul><li>b</li></ul>');
    expect(summaryHtmlToSave([copy[1]!, copy[0]!], start, original)).toMatch(/^<ul>/);
  });

  it('gives every block its own id', () => {
    const ids = new Set(Array.from({ length: 20 }, () => newBlock('paragraph').id));
    expect(ids.size).toBe(20);
  });

  it('cleans action items for saving', () => {
    expect(
      cleanActionItems([
        { id: 'a', task: ' Send deck ', owner: '  ', completed: true },
        { task: '   ', owner: 'Ann', completed: false },
        { task: 'Call', owner: ' Bo ', completed: false },
      ]),
    ).toEqual([
      { id: 'a', task: 'Send deck', owner: null, completed: true },
      { task: 'Call', owner: 'Bo', completed: false },
    ]);
  });
});

describe('transcript times', () => {
  it.each([
    ['1:02:03', 3723000],
    ['62:03', 3723000],
    ['0:05', 5000],
    [' 01:05 ', 65000],
    ['1:2:3:4', null],
    ['1::03', null],
    [':03', null],
    ['12', null],
    ['1:0a', null],
    ['', null],
    ['1:-2', null],
  ])('%j reads as %j', (text, ms) => expect(parseClock(text)).toBe(ms));

  it('a new start moves the end only when it passes it', () => {
    const line = { speaker: null, text: 'x', startMs: 1000, endMs: 5000 };
    expect(withStart(line, 2000)).toMatchObject({ startMs: 2000, endMs: 5000 });
    expect(withStart(line, 9000)).toMatchObject({ startMs: 9000, endMs: 9000 });
  });

  it('adds lines after the last one and saves only lines with text', () => {
    expect(nextLine([])).toEqual({ speaker: null, text: '', startMs: 0, endMs: 0 });
    expect(nextLine([{ speaker: 'A', text: 'x', startMs: 0, endMs: 4200 }])).toMatchObject({ startMs: 4200, endMs: 4200, speaker: null });
    expect(
      cleanSegments([
        { speaker: ' Ann ', text: ' hi ', startMs: 0, endMs: 1 },
        { speaker: '  ', text: 'yo', startMs: 1, endMs: 2 },
        { speaker: 'Bo', text: '  ', startMs: 2, endMs: 3 },
      ]),
    ).toEqual([
      { speaker: 'Ann', text: 'hi', startMs: 0, endMs: 1 },
      { speaker: null, text: 'yo', startMs: 1, endMs: 2 },
    ]);
  });
});

describe('formatDraft', () => {
  it.each([
    ['email', '## Next steps', 'Next steps'],
    ['whatsapp', '- **Budget** Priya', '• *Budget* Priya'],
    ['email', '- **Budget** Priya', '• Budget Priya'],
    ['slack', '  * __done__ item', '  • *done* item'],
    ['email', '+ see *this* and _that_ (_here_)', '• see this and that (here)'],
    ['email', 'snake_case_name and 2*3*4', 'snake_case_name and 2*3*4'],
    ['whatsapp', 'keep *single* stars', 'keep *single* stars'],
    ['email', 'a\r\nb\rc', 'a\nb\nc'],
    ['slack', 'a\n\n\n\n\nb   \n\n  ', 'a\n\nb'],
    ['email', '####### seven', '####### seven'],
    ['email', '**not\nclosed**', '**not\nclosed**'],
    ['email', '', ''],
  ] as const)('%s: %j → %j', (channel, draft, out) => expect(formatDraft(draft, channel)).toBe(out));

  it('handles long hostile lines', () => {
    const inputs = ['*'.repeat(50000) + 'a', '_ '.repeat(30000), '**a'.repeat(20000), ' '.repeat(50000) + 'x' + ' '.repeat(50000), '\n'.repeat(100000)];
    // A backtracking pattern would take minutes on these; here each is one pass.
    for (const text of inputs) for (const channel of ['email', 'whatsapp'] as const) expect(formatDraft(text, channel).length).toBeLessThanOrEqual(text.length);
  });
});

describe('mail link', () => {
  it.each([
    ['Subject: Q3 plan\n\nHi all,\nsee below', 'mailto:?subject=Q3%20plan&body=Hi%20all%2C%0Asee%20below'],
    ['  SUBJECT :  Hello  \nBody', 'mailto:?subject=Hello&body=Body'],
    ['Subject:\n\nOnly body', 'mailto:?body=Only%20body'],
    ['Subject: Only subject', 'mailto:?subject=Only%20subject'],
    ['Hello & bye', 'mailto:?body=Hello%20%26%20bye'],
    ['Re: Subject: x', 'mailto:?body=Re%3A%20Subject%3A%20x'],
    ['', 'mailto:'],
  ])('%j', (draft, link) => expect(mailLink(draft)).toBe(link));
});

describe('CSV exports', () => {
  it.each([
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1', `"'+1"`],
    ['-2', `"'-2"`],
    ['@x', `"'@x"`],
    ['\t=1', `"'\t=1"`],
    ['\r=1', `"'\r=1"`],
    ['say "hi"', '"say ""hi"""'],
    ['a=b', '"a=b"'],
    [null, '""'],
  ])('cell %j → %s', (value, cell) => expect(csvCell(value)).toBe(cell));

  it('writes a byte-order mark, a header and CR LF rows', () => {
    expect(actionItemsCsv([{ task: 'Ship, then "test"', owner: null, completed: true }, { task: 'Plan', owner: 'Ann', completed: false }])).toBe(
      '\uFEFF"Task","Owner","Status"\r\n"Ship, then ""test""","","Done"\r\n"Plan","Ann","Open"',
    );
    expect(transcriptCsv([{ speaker: null, text: 'line\nbreak', startMs: 3723000, endMs: 0 }])).toBe('\uFEFF"Timestamp","Speaker","Text"\r\n"1:02:03","","line\nbreak"');
  });

  it.each([
    ['Q3 Planning: Road-map!', 'transcript', 'q3-planning-road-map-transcript.csv'],
    ['?!… ', 'transcript', 'meeting-transcript.csv'],
    [null, 'action-items', 'meeting-action-items.csv'],
    ['Réunion équipe', 'action-items', 'r-union-quipe-action-items.csv'],
    ['a'.repeat(59) + ' b', 'transcript', 'a'.repeat(59) + '-transcript.csv'],
  ] as const)('title %j → %s', (title, suffix, name) => expect(csvFileName(title, suffix)).toBe(name));
});

describe('recording file name', () => {
  it.each([
    ['Weekly sync', 'audio/wav', 'Weekly-sync.wav'],
    ['  ..Team/1:1  ', 'audio/x-wav; charset=binary', '..Team-1-1.wav'],
    ['!!!', 'audio/webm', 'lumra-recording.webm'],
    ['', 'audio/mpeg', 'lumra-recording.mp3'],
    ['call', null, 'call.webm'],
    ['x'.repeat(100), 'audio/ogg', 'x'.repeat(80) + '.ogg'],
  ])('%j as %j → %s', (name, type, file) => expect(recordingFileName(name, type)).toBe(file));
});

describe('printed document', () => {
  const detail: MeetingDetail = {
    meeting: { id: 'm1', title: '<b>Q3</b> & plan', status: 'ready', createdAt: '2026-03-04T10:00:00Z', source: 'desktop', platform: 'zoom', durationSeconds: 3900, hasAudio: true },
    summary: {
      summaryHtml: '<p>Kept <strong>bold</strong></p><script>alert(1)</script><img src=x onerror=alert(1)>',
      sentiment: 'Frustrated',
      actionItems: [{ task: '<i>Ship</i>', owner: 'Ann', completed: true }],
    },
    transcript: { segments: [{ speaker: 'Bo"', text: '<script>x</script>', startMs: 65000, endMs: 66000 }] },
    insights: { conversation: { totalSpeakers: 1 }, topics: [{ label: '<u>t</u>', mentions: 1 }], keyMoments: [{ label: 'Win', quote: 'We <did> it', speaker: 'Ann', startMs: 5000, endMs: 6000 }] },
  };

  it('holds every section with every inserted text escaped', () => {
    const html = printDocument(detail, new Date(2026, 11, 15));
    for (const text of ['Lumra', 'Meeting Notes', '&lt;b&gt;Q3&lt;/b&gt; &amp; plan', '📅 ', '⏱ 1h 5m', '👥 1 speaker', 'zoom', 'Summary', '<p>Kept <strong>bold</strong></p>',
      'Action Items', '&lt;i&gt;Ship&lt;/i&gt;', '✓', 'Key Moments', 'We &lt;did&gt; it', '— Ann', '00:05', 'Transcript', '01:05', 'Bo&quot;:', '&lt;script&gt;x&lt;/script&gt;',
      '&lt;u&gt;t&lt;/u&gt;', 'Generated by Lumra', 'December 15, 2026', 'badge negative'])
      expect(html).toContain(text);
    const body = new DOMParser().parseFromString(html, 'text/html');
    expect(body.querySelectorAll('script, img, [onerror]')).toHaveLength(0);
  });

  it('says when there is no summary and leaves out empty sections', () => {
    const html = printDocument({ meeting: { ...detail.meeting, title: null }, summary: null, transcript: null, insights: null });
    expect(html).toContain('No summary available.');
    expect(html).toContain('<h1>Untitled meeting</h1>');
    for (const text of ['Action Items', 'Key Moments', 'Transcript', '👥']) expect(html).not.toContain(text);
  });

  it.each([
    ['Positive', 'positive'],
    ['excited', 'positive'],
    ['tense', 'negative'],
    ['ANGRY', 'negative'],
    ['mixed', 'neutral'],
  ])('sentiment %j is %s', (s, tone) => expect(sentimentClass(s)).toBe(tone));
});
