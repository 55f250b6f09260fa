import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import css from '@eslint/css';
import colours from './eslint/colours.js';
import layers from './eslint/layers.js';

export default tseslint.config(
  { ignores: ['dist', 'dist-test', 'test-results', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks, layers, colours },
    rules: {
      ...reactHooks.configs['recommended-latest'].rules,
      'react-hooks/exhaustive-deps': 'error',
      // Screens load their data from effects and set state when the reply arrives; the rule cannot
      // tell that from a synchronous update.
      'react-hooks/set-state-in-effect': 'off',
      'layers/no-crossing-imports': 'error',
      'colours/no-literal-colours-in-components': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // The printed meeting is a document of its own, on paper: it keeps its own fixed colours.
  { files: ['src/features/vault/exports.ts'], rules: { 'colours/no-literal-colours-in-components': 'off' } },
  {
    files: ['src/**/*.css'],
    // The tokens are where the literal colours live.
    ignores: ['src/styles/tokens.css'],
    language: 'css/css',
    plugins: { css, colours },
    rules: { 'colours/no-literal-colours': 'error' },
  },
);
