// Summary HTML comes from the service and is shown as HTML. Inside the desktop app a script that
// ran here could call the bridge, so the text is parsed into an inert tree (a <template>'s content
// never runs scripts or loads images) and a fresh tree is rebuilt from it: allowed elements without
// any attribute, text as text, nothing else. Never string matching over the markup. The one
// attribute kept is a link's address, and only a web or mail address (never a script's).

/** What a summary may hold: a few block elements and the inline ones. */
const SUMMARY_TAGS = new Set(['p', 'strong', 'em', 'b', 'i', 'h4', 'h5', 'ul', 'ol', 'li', 'br', 'span', 'a']);
/** What the text of one block (a paragraph, a heading, a list item) may hold. */
const INLINE_TAGS = new Set(['strong', 'em', 'b', 'i', 'br', 'span', 'a']);
/** Dropped together with everything inside them. */
const DROPPED = new Set(['script', 'style']);
const LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** The address of a link when it is one to follow; null for anything else (javascript:, data:, relative). */
export function safeLink(href: string | null): string | null {
  if (!href) return null;
  try {
    const url = new URL(href.trim());
    return LINK_SCHEMES.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

function copyChildren(from: Node, to: Node, doc: Document, allowed: ReadonlySet<string>): void {
  for (const child of Array.from(from.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      to.appendChild(doc.createTextNode(child.textContent ?? ''));
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const name = (child as Element).localName.toLowerCase();
      if (DROPPED.has(name)) continue;
      const href = name === 'a' ? safeLink((child as Element).getAttribute('href')) : null;
      if (allowed.has(name) && (name !== 'a' || href)) {
        const clean = doc.createElement(name);
        if (href) clean.setAttribute('href', href);
        copyChildren(child, clean, doc, allowed);
        to.appendChild(clean);
      } else {
        copyChildren(child, to, doc, allowed);
      }
    }
    // comments, processing instructions and the like are left out
  }
}

function clean(html: string, allowed: ReadonlySet<string>): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  const out = document.createElement('div');
  copyChildren(template.content, out, document, allowed);
  return out.innerHTML;
}

/**
 * The summary HTML reduced to the allowed tags without attributes (a link keeps a web or mail
 * address, else it goes); other tags leave their text.
 */
export function sanitizeSummaryHtml(html: string): string {
  return clean(html, SUMMARY_TAGS);
}

/** The text of one block with only bold, italics, links and line breaks kept. */
export function sanitizeInlineHtml(html: string): string {
  return clean(html, INLINE_TAGS);
}

const BLOCKS = 'p, li, h4, h5';

/**
 * Clean summary HTML made ready to show: each paragraph, heading and list item takes its direction
 * from its own text, and links open outside the app, telling the page they lead to nothing of theirs.
 */
export function withAutoDirection(cleanHtml: string): string {
  const template = document.createElement('template');
  template.innerHTML = cleanHtml;
  for (const block of template.content.querySelectorAll(BLOCKS)) block.setAttribute('dir', 'auto');
  for (const link of template.content.querySelectorAll('a')) {
    link.setAttribute('target', '_blank');
    link.setAttribute('rel', 'noopener noreferrer');
  }
  return template.innerHTML;
}
