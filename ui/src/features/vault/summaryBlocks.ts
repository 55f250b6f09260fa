import type { ActionItem } from './api';
import { sanitizeInlineHtml } from './sanitizeSummaryHtml';

// The summary editor works on blocks (headings, paragraphs, lists) read from the summary HTML and
// writes HTML back from them. A block's text is kept as inline HTML, so bold, italics, links and line
// breaks survive editing; anything else the service's HTML held inside a block is reduced to its text.
// An untouched summary keeps its original HTML.

export type BlockType = 'heading' | 'paragraph' | 'bullets' | 'numbered';

export interface Block {
  id: string;
  type: BlockType;
  /** Heading and paragraph: the text as inline HTML. */
  html: string;
  /** Lists: each item's text as inline HTML. */
  items: string[];
}

export const BLOCK_LABELS: Record<BlockType, string> = {
  heading: 'Heading',
  paragraph: 'Paragraph',
  bullets: 'Bulleted list',
  numbered: 'Numbered list',
};

export function blockId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `b_${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
}

export function newBlock(type: BlockType): Block {
  return { id: blockId(), type, html: '', items: type === 'bullets' || type === 'numbered' ? [''] : [] };
}

/** The visible text of some inline HTML, white space collapsed: empty means the block has nothing in it. */
export function inlineText(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  return (template.content.textContent ?? '').replace(/\s+/g, ' ').trim();
}

/**
 * Inline HTML as kept and saved: only the inline tags, runs of white space as one space, no line
 * break or blank at either end (editors leave a trailing <br>); empty when no text is left.
 */
export function tidyInline(html: string): string {
  const clean = sanitizeInlineHtml(html)
    .replace(/\s+/g, ' ')
    .replace(/^(\s|<br>)+|(\s|<br>)+$/g, '');
  return inlineText(clean) ? clean : '';
}

const make = (type: BlockType, html: string, items: string[] = []): Block => ({ id: blockId(), type, html, items });

/** The summary HTML as blocks. The markup is parsed inert (a template never runs or loads anything). */
export function htmlToBlocks(html: string): Block[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  const blocks: Block[] = [];
  let loose = document.createElement('div');
  const flushLoose = () => {
    const inline = tidyInline(loose.innerHTML);
    if (inline) blocks.push(make('paragraph', inline));
    loose = document.createElement('div');
  };
  for (const node of Array.from(template.content.childNodes)) {
    const name = node instanceof Element ? node.localName : '';
    if (name === 'h4' || name === 'h5' || name === 'p') {
      flushLoose();
      const inline = tidyInline((node as Element).innerHTML);
      if (inline) blocks.push(make(name === 'p' ? 'paragraph' : 'heading', inline));
    } else if (name === 'ul' || name === 'ol') {
      flushLoose();
      const items = Array.from((node as Element).children)
        .filter((child) => child.localName === 'li')
        .map((li) => tidyInline(li.innerHTML))
        .filter(Boolean);
      if (items.length) blocks.push(make(name === 'ul' ? 'bullets' : 'numbered', '', items));
    } else {
      loose.appendChild(node.cloneNode(true));
    }
  }
  flushLoose();
  return blocks;
}

export function blocksToHtml(blocks: Block[]): string {
  return blocks
    .map((block) => {
      if (block.type === 'heading' || block.type === 'paragraph') {
        const inline = tidyInline(block.html);
        if (!inline) return '';
        // A heading is one line.
        return block.type === 'heading' ? `<h4>${inline.replace(/<br>/g, ' ')}</h4>` : `<p>${inline}</p>`;
      }
      const items = block.items.map(tidyInline).filter(Boolean);
      if (!items.length) return '';
      const tag = block.type === 'bullets' ? 'ul' : 'ol';
      return `<${tag}>${items.map((item) => `<li>${item}</li>`).join('')}</${tag}>`;
    })
    .join('');
}

const sameBlocks = (a: Block[], b: Block[]) =>
  a.length === b.length && a.every((x, i) => x.type === b[i]!.type && x.html === b[i]!.html && x.items.join('\n') === b[i]!.items.join('\n'));

/** The HTML to save: the original when the blocks read from it were left as they were. */
export function summaryHtmlToSave(blocks: Block[], start: Block[], originalHtml: string): string {
  return sameBlocks(blocks, start) ? originalHtml : blocksToHtml(blocks);
}

/** Items as saved: task and owner trimmed, a blank owner null, items without a task dropped. */
export function cleanActionItems(items: ActionItem[]): ActionItem[] {
  return items.map((item) => ({ ...item, task: item.task.trim(), owner: item.owner?.trim() || null })).filter((item) => item.task !== '');
}
