import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { blockLines, parseSummary, summaryText, withoutLeadingElement, type SummaryBlock } from '../summaryModel.js';

/** A block as its kind and lines, which is what the readers of the model use. */
const shape = (block: SummaryBlock) => `${block.kind === 'heading' ? `h${block.level}` : block.kind === 'list' ? (block.ordered ? 'ol' : 'ul') : 'p'}: ${blockLines(block).join(' | ')}`;

describe('the summary model', () => {
  it('reads headings, paragraphs and lists as a browser would, whatever the markup', () => {
    const cases: Array<[string, string, string[]]> = [
      ['the usual summary', '<h4>Decisions</h4><p>Ship <b>v2</b> on <em>Friday</em>.</p><ol><li>Alpha</li><li>Beta</li></ol>', ['h4: Decisions', 'p: Ship v2 on Friday.', 'ol: Alpha | Beta']],
      ['ends the parser implies', '<p>one<p>two<ul><li>three<li>four</ul>', ['p: one', 'p: two', 'ul: three | four']],
      ['a nested list and paragraphs in an item', '<ul><li><p>a</p><p>b</p><ul><li>c</li></ul></li></ul>', ['ul: a | b | c']],
      ['what is never shown', '<script>alert("<p>x</p>")</script><style>p{}</style><p>Kept<!-- <p>hidden</p> --></p><template><p>t</p></template>', ['p: Kept']],
      ['a ">" inside an attribute', '<p title="a > b">x</p>', ['p: x']],
      ['entities', '<p>Tom &amp; Jerry &eacute;t&eacute; &#x263A; &lt;b&gt;</p>', ['p: Tom & Jerry été ☺ <b>']],
      ['line breaks and white space', '<p>  first \n line<br>  second  </p>', ['p: first line | second']],
      ['loose text between containers', 'Intro <b>bold</b><div>inside <i>it</i></div>tail', ['p: Intro bold', 'p: inside it', 'p: tail']],
      ['nothing but markup', '<p> </p><div><br></div>', []],
    ];
    for (const [label, html, expected] of cases) assert.deepEqual(parseSummary(html).map(shape), expected, label);
  });

  it('keeps emphasis and links on the runs of text', () => {
    const [paragraph] = parseSummary('<p>Read <a href="https://example.com/doc"><strong>the doc</strong></a> <i>now</i></p>');
    assert.deepEqual(paragraph, {
      kind: 'paragraph',
      runs: [
        { text: 'Read ', marks: [] },
        { text: 'the doc', marks: ['strong'], href: 'https://example.com/doc' },
        { text: ' ', marks: [] },
        { text: 'now', marks: ['em'] },
      ],
    });
  });

  it('gives the plain text of a summary, a block to a paragraph and an item to a line', () => {
    assert.equal(summaryText(parseSummary('<h4>Next</h4><ol><li>Call</li><li>Write</li></ol><ul><li>Maybe</li></ul>')), 'Next\n\n1. Call\n2. Write\n\n• Maybe');
  });

  it('removes a first element it is asked to, keeping the rest exactly as written', () => {
    const isNote = (tag: string, attributes: Record<string, string>) => tag === 'p' && 'data-note' in attributes;
    const cases: Array<[string, string]> = [
      ['<p data-note="">Old note</p><p>Kept <b>as</b>  is</p>', '<p>Kept <b>as</b>  is</p>'],
      ['<p data-note>Note with <b>markup</b></p>rest', 'rest'],
      ['<p>Not a note</p><p data-note="">later</p>', '<p>Not a note</p><p data-note="">later</p>'],
      [' <p data-note="">after a blank</p>', ' <p data-note="">after a blank</p>'],
      ['', ''],
    ];
    for (const [html, expected] of cases) assert.equal(withoutLeadingElement(html, isNote), expected, html);
  });
});
