import type { ActionItem } from './api';
import { escapeHtml } from './escapeHtml';

// The summary editor works on blocks (headings, paragraphs, lists) read from the summary HTML and
// writes HTML back from them. Blocks keep plain text only, so bold, italics and line breaks of the
// service's HTML are lost once a block changes; an untouched summary keeps its original HTML.

export type BlockType = 'heading' | 'paragraph' | 'bullets' | 'numbered';

export interface Block {
  id: string;
  type: BlockType;
  text: string;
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
  return { id: blockId(), type, text: '', items: type === 'bullets' || type === 'numbered' ? [''] : [] };
}

/** An element's text: line breaks become blanks, runs of white space one space, trimmed. */
function textOf(node: Node): string {
  const copy = node.cloneNode(true);
  if (copy instanceof Element || copy instanceof DocumentFragment) {
    for (const br of Array.from(copy.querySelectorAll('br'))) br.replaceWith(' ');
  }
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}

const make = (type: BlockType, text: string, items: string[] = []): Block => ({ id: blockId(), type, text, items });

/** The summary HTML as blocks. The markup is parsed inert (a template never runs or loads anything). */
export function htmlToBlocks(html: string): Block[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  const blocks: Block[] = [];
  let loose = document.createDocumentFragment();
  const flushLoose = () => {
    const text = textOf(loose);
    if (text) blocks.push(make('paragraph', text));
    loose = document.createDocumentFragment();
  };
  for (const node of Array.from(template.content.childNodes)) {
    const name = node instanceof Element ? node.localName : '';
    if (name === 'h4' || name === 'h5' || name === 'p') {
      flushLoose();
      const text = textOf(node);
      if (text) blocks.push(make(name === 'p' ? 'paragraph' : 'heading', text));
    } else if (name === 'ul' || name === 'ol') {
      flushLoose();
      const items = Array.from((node as Element).children)
        .filter((child) => child.localName === 'li')
        .map(textOf)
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
        const text = block.text.trim();
        if (!text) return '';
        return block.type === 'heading' ? `<h4>${escapeHtml(text)}</h4>` : `<p>${escapeHtml(text).replace(/\r?\n/g, '<br>')}</p>`;
      }
      const items = block.items.map((item) => item.trim()).filter(Boolean);
      if (!items.length) return '';
      const tag = block.type === 'bullets' ? 'ul' : 'ol';
      return `<${tag}>${items.map((item) => `<li>${escapeHtml(item)}</li>`).join('')}</${tag}>`;
    })
    .join('');
}

const sameBlocks = (a: Block[], b: Block[]) =>
  a.length === b.length && a.every((x, i) => x.type === b[i]!.type && x.text === b[i]!.text && x.items.join('\n') === b[i]!.items.join('\n'));

/** The HTML to save: the original when the blocks read from it were left as they were. */
export function summaryHtmlToSave(blocks: Block[], start: Block[], originalHtml: string): string {
  return sameBlocks(blocks, start) ? originalHtml : blocksToHtml(blocks);
}

/** Items as saved: task and owner trimmed, a blank owner null, items without a task dropped. */
export function cleanActionItems(items: ActionItem[]): ActionItem[] {
  return items.map((item) => ({ ...item, task: item.task.trim(), owner: item.owner?.trim() || null })).filter((item) => item.task !== '');
}
