// eslint's settings for the page's script: its modules (view/page) and
// their unit tests (tests/page), for a browser and for Node.js. eslint and
// its recommended rules come from the page test's modules (npm ci --prefix
// tests/browser).
import js from './tests/browser/node_modules/@eslint/js/src/index.js';

const browser = {
  document: 'readonly', window: 'readonly', performance: 'readonly',
  requestAnimationFrame: 'readonly', atob: 'readonly', Blob: 'readonly',
  navigator: 'readonly',
  Response: 'readonly', DecompressionStream: 'readonly',
  TextDecoder: 'readonly', TextEncoder: 'readonly',
};

export default [
  {files: ['view/page/*.mjs', 'tests/page/*.mjs']},
  js.configs.recommended,
  {
    files: ['tests/page/*.mjs'],
    languageOptions: {globals: {Buffer: 'readonly', process: 'readonly'}},
  },
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: browser,
    },
    rules: {
      'eqeqeq': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-shadow': 'error',
      'max-len': ['error', {code: 80, ignoreRegExpLiterals: true}],
      'max-lines-per-function': ['error', {max: 80, skipComments: true}],
    },
  },
];
