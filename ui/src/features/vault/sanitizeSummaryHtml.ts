// Summary HTML comes from the service and is shown as HTML. Inside the desktop app a script that
// ran here could call the bridge, so the text is parsed into an inert tree (a <template>'s content
// never runs scripts or loads images) and a fresh tree is rebuilt from it: allowed elements without
// any attribute, text as text, nothing else. Never string matching over the markup.

const ALLOWED = new Set(['p', 'strong', 'em', 'b', 'i', 'h4', 'h5', 'ul', 'ol', 'li', 'br', 'span']);
/** Dropped together with everything inside them. */
const DROPPED = new Set(['script', 'style']);

function copyChildren(from: Node, to: Node, doc: Document): void {
  for (const child of Array.from(from.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      to.appendChild(doc.createTextNode(child.textContent ?? ''));
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const name = (child as Element).localName.toLowerCase();
      if (DROPPED.has(name)) continue;
      if (ALLOWED.has(name)) {
        const clean = doc.createElement(name);
        copyChildren(child, clean, doc);
        to.appendChild(clean);
      } else {
        copyChildren(child, to, doc);
      }
    }
    // comments, processing instructions and the like are left out
  }
}

/** The summary HTML reduced to the allowed tags without attributes; other tags leave their text. */
export function sanitizeSummaryHtml(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  const out = document.createElement('div');
  copyChildren(template.content, out, document);
  return out.innerHTML;
}

const BLOCKS = 'p, li, h4, h5';

/** Clean summary HTML with each paragraph, heading and list item taking its direction from its own text. */
export function withAutoDirection(cleanHtml: string): string {
  const template = document.createElement('template');
  template.innerHTML = cleanHtml;
  for (const block of template.content.querySelectorAll(BLOCKS)) block.setAttribute('dir', 'auto');
  return template.innerHTML;
}
