import { parseFragment, type DefaultTreeAdapterTypes } from 'parse5';

// A summary's HTML, read once by a real HTML parser (parse5, which builds the tree a browser would) into a
// few normalised blocks: headings, paragraphs and lists of runs of text with emphasis and links. Search,
// word matching, the share page and text exports all work from these blocks; the HTML itself is stored and
// served as it came. Scripts, styles and other content that is never read as text are left out; white
// space is collapsed as a browser shows it, and a line break (`<br>`) is a "\n" in a run.

type Node = DefaultTreeAdapterTypes.ChildNode;
type Element = DefaultTreeAdapterTypes.Element;

export type Mark = 'strong' | 'em';

export interface Run {
  text: string;
  marks: Mark[];
  /** The link the text belongs to, as written in the HTML. */
  href?: string;
}

export type SummaryBlock =
  | { kind: 'heading'; level: number; runs: Run[] }
  | { kind: 'paragraph'; runs: Run[] }
  | { kind: 'list'; ordered: boolean; items: Run[][] };

/** Elements whose content is never shown as text. */
const UNREAD = new Set(['script', 'style', 'template', 'noscript', 'iframe', 'object', 'embed', 'svg', 'math', 'head', 'title', 'select', 'textarea']);
const HEADINGS: Record<string, number> = { h1: 1, h2: 2, h3: 3, h4: 4, h5: 5, h6: 6 };
/** Elements that make a paragraph of what they hold. */
const PARAGRAPHS = new Set(['p', 'pre', 'address', 'figcaption', 'dt', 'dd', 'caption', 'td', 'th', 'legend', 'summary']);
const MARKS: Record<string, Mark> = { strong: 'strong', b: 'strong', em: 'em', i: 'em' };
/** Elements that sit inside a line of text. */
const INLINE = new Set([
  'span', 'code', 'kbd', 'samp', 'var', 'u', 's', 'del', 'ins', 'mark', 'small', 'sub', 'sup', 'abbr', 'cite', 'q', 'time', 'label', 'font', 'strike', 'tt', 'big', 'bdi', 'bdo', 'wbr', 'data', 'dfn', 'img',
]);

const isElement = (node: Node): node is Element => 'tagName' in node;

function childrenOf(node: Element): Node[] {
  return node.childNodes;
}

/** What is being read: the runs of the block under way, and the marks and link in force. */
interface Reading {
  blocks: SummaryBlock[];
  runs: Run[];
  marks: Mark[];
  href: string | undefined;
  pre: boolean;
}

/** Collapses white space as a browser does (runs of it to one space, none at a line's ends); keeps line breaks. */
function tidy(runs: Run[]): Run[] {
  const out: Run[] = [];
  let atLineStart = true;
  for (const run of runs) {
    let text = run.text;
    if (text === '\n' && (out.length === 0 || out[out.length - 1]!.text === '\n')) continue;
    if (text !== '\n') {
      text = text.replace(/[ \t\n\r\f]+/g, ' ');
      if (atLineStart) text = text.replace(/^ /, '');
    } else {
      const last = out[out.length - 1];
      if (last) last.text = last.text.replace(/ $/, '');
    }
    if (!text) continue;
    atLineStart = text === '\n' || text.endsWith(' ');
    out.push({ ...run, text });
  }
  while (out.length && out[out.length - 1]!.text === '\n') out.pop();
  const last = out[out.length - 1];
  if (last) last.text = last.text.replace(/ $/, '');
  return out.filter((run) => run.text !== '');
}

function flush(reading: Reading): void {
  const runs = tidy(reading.runs);
  reading.runs = [];
  if (runs.length) reading.blocks.push({ kind: 'paragraph', runs });
}

/** The runs of an element's content read on its own (a heading, a list item). */
function runsOf(element: Element, reading: Reading): Run[] {
  const inner: Reading = { ...reading, blocks: [], runs: [] };
  for (const child of childrenOf(element)) readInline(child, inner);
  return tidy(inner.runs);
}

/** Text as a run; in preformatted text its line breaks stay line breaks (other white space is collapsed). */
function readText(text: string, reading: Reading): void {
  const lines = reading.pre ? text.split(/\r\n?|\n/) : [text];
  lines.forEach((line, i) => {
    if (i > 0) reading.runs.push({ text: '\n', marks: [] });
    reading.runs.push({ text: line, marks: [...reading.marks], ...(reading.href ? { href: reading.href } : {}) });
  });
}

/** Inside a block: text, marks, links and line breaks; anything block-like nested in it is read as text too. */
function readInline(node: Node, reading: Reading): void {
  if (node.nodeName === '#text') return readText((node as DefaultTreeAdapterTypes.TextNode).value, reading);
  if (!isElement(node) || UNREAD.has(node.tagName)) return;
  if (node.tagName === 'br') {
    reading.runs.push({ text: '\n', marks: [] });
    return;
  }
  // A block inside a line of text (paragraphs in a list item, say) still begins and ends a line.
  const breaks = !isInline(node.tagName);
  if (breaks) reading.runs.push({ text: '\n', marks: [] });
  const inner = withElement(node, reading);
  for (const child of childrenOf(node)) readInline(child, inner);
  reading.runs = inner.runs;
  if (breaks) reading.runs.push({ text: '\n', marks: [] });
}

const isInline = (tag: string) => tag === 'a' || tag in MARKS || INLINE.has(tag);

function withElement(element: Element, reading: Reading): Reading {
  const mark = MARKS[element.tagName];
  const href = element.tagName === 'a' ? element.attrs.find((a) => a.name === 'href')?.value : undefined;
  return {
    ...reading,
    marks: mark && !reading.marks.includes(mark) ? [...reading.marks, mark] : reading.marks,
    href: href ?? reading.href,
    pre: reading.pre || element.tagName === 'pre',
  };
}

function listItems(list: Element, reading: Reading): Run[][] {
  const items: Run[][] = [];
  for (const child of childrenOf(list)) {
    if (!isElement(child)) {
      if (child.nodeName === '#text' && (child as DefaultTreeAdapterTypes.TextNode).value.trim()) {
        items.push(tidy([{ text: (child as DefaultTreeAdapterTypes.TextNode).value, marks: [] }]));
      }
      continue;
    }
    if (UNREAD.has(child.tagName)) continue;
    if (child.tagName === 'ul' || child.tagName === 'ol') {
      items.push(...listItems(child, reading));
      continue;
    }
    // A list nested in an item is read as more items of this list.
    const nested = childrenOf(child).filter((n): n is Element => isElement(n) && (n.tagName === 'ul' || n.tagName === 'ol'));
    const own: Element = { ...child, childNodes: childrenOf(child).filter((n) => !nested.includes(n as Element)) };
    items.push(runsOf(own, reading));
    for (const list of nested) items.push(...listItems(list, reading));
  }
  return items.filter((item) => item.length > 0);
}

/** Between blocks: each element starts a block of its kind, or holds blocks of its own. */
function readBlock(node: Node, reading: Reading): void {
  if (!isElement(node)) {
    if (node.nodeName === '#text') readText((node as DefaultTreeAdapterTypes.TextNode).value, reading);
    return;
  }
  const tag = node.tagName;
  if (UNREAD.has(tag)) return;
  const level = HEADINGS[tag];
  if (level !== undefined) {
    flush(reading);
    const runs = runsOf(node, reading);
    if (runs.length) reading.blocks.push({ kind: 'heading', level, runs });
    return;
  }
  if (tag === 'ul' || tag === 'ol') {
    flush(reading);
    const items = listItems(node, reading);
    if (items.length) reading.blocks.push({ kind: 'list', ordered: tag === 'ol', items });
    return;
  }
  if (PARAGRAPHS.has(tag)) {
    flush(reading);
    const runs = runsOf(node, withElement(node, reading));
    if (runs.length) reading.blocks.push({ kind: 'paragraph', runs });
    return;
  }
  if (tag === 'br' || isInline(tag)) {
    readInline(node, reading);
    return;
  }
  // A container (div, section, blockquote, table, …): its blocks, and loose text between them as paragraphs.
  flush(reading);
  for (const child of childrenOf(node)) readBlock(child, reading);
  flush(reading);
}

/** The summary's blocks. */
export function parseSummary(html: string): SummaryBlock[] {
  const reading: Reading = { blocks: [], runs: [], marks: [], href: undefined, pre: false };
  for (const node of parseFragment(html).childNodes) readBlock(node, reading);
  flush(reading);
  return reading.blocks;
}

const runsText = (runs: Run[]) => runs.map((run) => run.text).join('');

/** The lines a block shows: a heading's or paragraph's lines, each item of a list. */
export function blockLines(block: SummaryBlock): string[] {
  const texts = block.kind === 'list' ? block.items.map(runsText) : [runsText(block.runs)];
  return texts.flatMap((text) => text.split('\n'));
}

/** The summary as plain text: a block to a paragraph, list items on lines of their own. */
export function summaryText(blocks: SummaryBlock[]): string {
  return blocks
    .map((block) => {
      if (block.kind !== 'list') return runsText(block.runs);
      return block.items.map((item, i) => `${block.ordered ? `${i + 1}.` : '•'} ${runsText(item)}`).join('\n');
    })
    .join('\n\n');
}

/**
 * The HTML without a first element that `isNote` picks, the rest kept exactly as written. Used for a note
 * the service itself put first.
 */
export function withoutLeadingElement(html: string, isNote: (tag: string, attributes: Record<string, string>) => boolean): string {
  const first = parseFragment(html, { sourceCodeLocationInfo: true }).childNodes[0];
  if (!first || !isElement(first) || !first.sourceCodeLocation) return html;
  const attributes = Object.fromEntries(first.attrs.map((a) => [a.name, a.value]));
  return isNote(first.tagName, attributes) ? html.slice(first.sourceCodeLocation.endOffset) : html;
}
