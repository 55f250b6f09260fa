// @vitest-environment node
import css from '@eslint/css';
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';
import colours from './colours.js';

RuleTester.describe = describe;
RuleTester.it = it;

const literal = [{ messageId: 'literal' }];

new RuleTester({ plugins: { css }, language: 'css/css' }).run('no-literal-colours', colours.rules['no-literal-colours'], {
  valid: [
    '.a { color: var(--color-ink); background: var(--color-surface); }',
    '.a { white-space: nowrap; border: 1px solid transparent; fill: currentColor; }',
    '.a { --brand-tile: var(--color-logo-wave); box-shadow: 0 0 0 3px var(--color-focus-ring); }',
    '#main .a { color: inherit; }',
  ],
  invalid: [
    { code: '.a { color: #fff; }', errors: literal },
    { code: '.a { background: rgba(23, 32, 27, 0.05); }', errors: literal },
    { code: '.a { border: 1px solid white; }', errors: literal },
    { code: '.a { background: linear-gradient(#1f4d3a, var(--x)); }', errors: literal },
    { code: '.a { --tile: #c8f26a; }', errors: literal },
    { code: '.a { --glow: oklch(70% 0.1 140); }', errors: literal },
  ],
});

new RuleTester({ languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } } }).run(
  'no-literal-colours-in-components',
  colours.rules['no-literal-colours-in-components'],
  {
    valid: [
      'const a = <rect fill="var(--color-brand)" stroke="currentColor" />;',
      'const a = <a href="#add">Add</a>;',
      "const id = 'meeting #12'; const t = `#${n} of 5`;",
      'const a = <path fill="none" />;',
    ],
    invalid: [
      { code: 'const a = <rect fill="white" />;', errors: literal },
      { code: "const a = <rect fill=\"var(--tile, #1f4d3a)\" />;", errors: literal },
      { code: "const s = { color: '#9c2f27' };", errors: literal },
      { code: 'const s = { background: `rgba(0, 0, 0, ${alpha})` };', errors: literal },
    ],
  },
);
