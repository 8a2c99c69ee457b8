// What the page says, in each of its languages, with the words alphaview
// put into it: times and numbers in the language's own form, and a
// turn's read and store as the table tells them.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {pages, run, say, setWords} from '../../view/page/context.mjs';
import {readWords, storeWords} from '../../view/page/words.mjs';
import {openRun as open, skip} from './page_file.mjs';


// The language shown, by its name; its words.
function speak(name) {
  const shown = pages.languages.find((language) => language.name === name);
  assert.ok(shown, 'the page speaks ' + name);
  setWords(shown.words);
  return shown.words;
}

test('times and figures in each language', {skip}, () => {
  open('alpharace');
  const cases = [
    ['en', (w) => say(w.at, 0.0121865, 7), '0.012186 s into the run, line 7'],
    ['pt-BR', (w) => say(w.at, 0.0121865, 7), /^0,012186 s .* 7$/],
    ['en', (w) => say(w.ms, 0.5), '0.5 ms'],
    ['pt-BR', (w) => say(w.ms, 0.5), '0,5 ms'],
  ];
  for (const [language, said, want] of cases) {
    const text = said(speak(language));
    if (want instanceof RegExp) {
      assert.match(text, want, language);
    } else {
      assert.equal(text, want, language);
    }
  }
});

test('a turn\'s read and store name the values and turns the table names',
    {skip}, () => {
      const rows = open('alpharace');
      speak('en');
      // One turn of each kind the table tells.
      const kinds = new Map();
      rows.forEach((row, k) => {
        const kind = [row.read_lost, row.store_lost].join('/');
        if (row.told === 'recorded' && !kinds.has(kind)) kinds.set(kind, k);
      });
      assert.ok(kinds.size >= 3, [...kinds.keys()].join(' '));
      for (const [kind, k] of kinds) {
        const row = rows[k];
        const turn = run.turn[k];
        const read = readWords(k);
        const store = storeWords(k);
        assert.ok(read.startsWith(row.child + ' read '), kind + ': ' + read);
        assert.ok(store.startsWith(row.child + ' stored '),
            kind + ': ' + store);
        if (row.read_lost === 'two_readers') {
          const other = run.turn[turn.shared].child;
          assert.match(read, new RegExp('child ' + other + ' had read too'),
              kind);
        }
        if (row.store_lost === 'back') {
          assert.match(store, /moved the cursor back over/);
        }
        if (row.store_lost === 'ahead') {
          assert.match(store, /moved the cursor ahead over/);
        }
        if (row.store_lost === 'same') assert.match(store, /already held/);
      }
    });
