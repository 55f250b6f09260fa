// Colours come from the theme tokens (src/styles/tokens.css), which hold a light and a dark value each;
// a literal colour anywhere else would look the same in both themes. Two rules: one for stylesheets
// (through @eslint/css), one for strings in components (SVG fills, inline styles).
import { lexer, parse, walk } from '@eslint/css-tree';

const COLOUR_FUNCTIONS = new Set(['rgb', 'rgba', 'hsl', 'hsla', 'hwb', 'lab', 'lch', 'oklab', 'oklch', 'color']);
// Keywords that are not a colour of their own.
const NEUTRAL = new Set(['transparent', 'currentcolor', 'inherit', 'initial', 'unset', 'revert', 'none']);
const HEX = /#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})\b/i;
const FUNCTION = new RegExp(`\\b(?:${[...COLOUR_FUNCTIONS].join('|')})\\(`, 'i');

function isNamedColour(node) {
  if (node.type !== 'Identifier' || NEUTRAL.has(node.name.toLowerCase())) return false;
  return lexer.matchType('named-color', node).matched !== null;
}

/** The first literal colour in a parsed CSS value, as text, or null. */
function literalIn(value) {
  let found = null;
  walk(value, (node) => {
    if (found) return;
    if (node.type === 'Hash') found = `#${node.value}`;
    else if (node.type === 'Function' && COLOUR_FUNCTIONS.has(node.name.toLowerCase())) found = `${node.name}()`;
    else if (isNamedColour(node)) found = node.name;
  });
  return found;
}

/** A custom property's value is kept as raw text: parse it as a value where it parses. */
function literalInRaw(text) {
  const hex = HEX.exec(text) ?? FUNCTION.exec(text);
  if (hex) return hex[0];
  try {
    return literalIn(parse(text, { context: 'value' }));
  } catch {
    return null;
  }
}

const message = '{{colour}} is a literal colour: use a theme token (var(--color-…)) from src/styles/tokens.css.';

const cssRule = {
  meta: {
    type: 'problem',
    languages: ['css/css'],
    docs: { description: 'Colours in stylesheets come from the theme tokens.' },
    messages: { literal: message },
    schema: [],
  },
  create(context) {
    return {
      Declaration(node) {
        const colour = node.value.type === 'Raw' ? literalInRaw(node.value.value) : literalIn(node.value);
        if (colour) context.report({ node: node.value, messageId: 'literal', data: { colour } });
      },
    };
  },
};

/** A string that is, or carries, a colour value: "#fff", "rgb(0 0 0)", "var(--x, #123456)". */
function colourInString(text) {
  const trimmed = text.trim();
  const match = HEX.exec(trimmed);
  if (match && (match.index === 0 || /[\s,(]/.test(trimmed[match.index - 1]))) return match[0];
  const call = FUNCTION.exec(trimmed);
  return call ? call[0] + ')' : null;
}

const COLOUR_ATTRIBUTES = new Set(['fill', 'stroke', 'color', 'stopColor', 'floodColor', 'lightingColor']);

const componentRule = {
  meta: {
    type: 'problem',
    docs: { description: 'Colours in components come from the theme tokens.' },
    messages: { literal: message },
    schema: [],
  },
  create(context) {
    const check = (node, text) => {
      const colour = typeof text === 'string' ? colourInString(text) : null;
      if (colour) context.report({ node, messageId: 'literal', data: { colour } });
    };
    return {
      Literal(node) {
        // Other attributes hold addresses and names ("#add" is a fragment, not a colour).
        const attribute = node.parent?.type === 'JSXAttribute' ? node.parent.name.name : null;
        if (attribute === null || COLOUR_ATTRIBUTES.has(attribute)) check(node, node.value);
      },
      TemplateElement: (node) => check(node, node.value.cooked),
      JSXAttribute(node) {
        const name = node.name.type === 'JSXIdentifier' ? node.name.name : '';
        const value = node.value?.type === 'Literal' ? node.value.value : null;
        if (!COLOUR_ATTRIBUTES.has(name) || typeof value !== 'string' || colourInString(value)) return;
        try {
          const parsed = parse(value, { context: 'value' });
          if (parsed.children.size === 1 && isNamedColour(parsed.children.first))
            context.report({ node: node.value, messageId: 'literal', data: { colour: value } });
        } catch {
          // not a CSS value: nothing to check
        }
      },
    };
  },
};

export default { rules: { 'no-literal-colours': cssRule, 'no-literal-colours-in-components': componentRule } };
