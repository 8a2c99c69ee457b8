// A turn's last moment and its last store, from the moments it has: the
// latest of those known, NaN where none is.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {setFacts} from '../../view/page/context.mjs';
import {storedBy, turnEnd} from '../../view/page/turns.mjs';

const words = {languages: {en: {words: {}}}, shown: 'en'};
const runOf = (guarded, accesses) => setFacts(
    {guarded, accesses, alphabet: 'abc', colors: ['', '', '', '']}, words);
const N = NaN;

test('a turn ends at its latest known moment, as its program holds it',
    () => {
      const cases = [
        // Without the lock, where the children told their accesses: the
        // last character's write or the last store, whichever came later.
        [false, true, {end: 5, store_at: 7, wrap_to: N}, 7],
        [false, true, {end: 9, store_at: 7, wrap_to: N}, 9],
        [false, true, {end: N, store_at: 3, wrap_to: 8}, 8],
        [false, true, {end: N, store_at: N, wrap_to: N}, N],
        // Where they did not, its last write alone.
        [false, false, {end: 5, store_at: 7, wrap_to: 8}, 5],
        // Under the lock: the unlock's start, or while it is held the
        // later of the lock's return and the last write.
        [true, true, {held_to: 4, held_from: 1, end: 9}, 4],
        [true, true, {held_to: N, held_from: 2, end: N}, 2],
        [true, true, {held_to: N, held_from: 2, end: 6}, 6],
        [true, true, {held_to: N, held_from: N, end: N}, N],
      ];
      for (const [guarded, accesses, turn, want] of cases) {
        runOf(guarded, accesses);
        assert.deepEqual(turnEnd(turn), want, JSON.stringify(
            {guarded, accesses, ...turn}));
      }
    });

test('a turn\'s last store is the later of its two known', () => {
  runOf(false, true);
  const cases = [
    [{store_at: N, wrap_to: N}, N],
    [{store_at: 3, wrap_to: N}, 3],
    [{store_at: N, wrap_to: 4}, 4],
    [{store_at: 5, wrap_to: 4}, 5],
  ];
  for (const [turn, want] of cases) {
    assert.deepEqual(storedBy(turn), want, JSON.stringify(turn));
  }
});
