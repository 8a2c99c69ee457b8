// The predict mode's pure parts: which answers name a value, the round
// that leads to a lost update, read against alphaview's table of the same
// run, and the tally.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {facts, run} from '../../view/page/context.mjs';
import {isRight, kMostQuestions, roundAround,
  tally} from '../../view/page/predict.mjs';
import {lostMoment} from '../../view/page/turns.mjs';
import {openRun as open, skip} from './page_file.mjs';


test('an answer names the value by its character or its number', {skip},
    () => {
      open('alpharace');
      const space = facts.alphabet.indexOf(' ');
      const past = facts.alphabet.length + 3;
      const cases = [
        ['c', 2, true],
        ['\'c\'', 2, true],
        ['\u201cc\u201d', 2, true],
        [' c ', 2, true],
        ['2', 2, true],
        ['C', 2, false],
        ['d', 2, false],
        ['', 2, false],
        ['_', space, true],
        [' ', space, true],
        ['', space, false],
        [String(past), past, true],
        ['a', past, false],
      ];
      for (const [answer, value, right] of cases) {
        assert.equal(isRight(answer, value), right,
            `${JSON.stringify(answer)} for ${value}`);
      }
    });

test('a round leads to its lost update, in the order things happened',
    {skip}, () => {
      const rows = open('alpharace');
      assert.ok(run.lost.length > 10);
      for (const index of [0, 1, 7, run.lost.length - 1]) {
        const entry = run.lost[index];
        const round = roundAround(index);
        assert.ok(round.length > 0 && round.length <= kMostQuestions);
        const times = round.map((q) => q.at);
        assert.deepEqual(times, [...times].sort((a, b) => a - b));
        assert.ok(times[times.length - 1] <= lostMoment(entry));
        // Each value is the turn's read or store, as the table says.
        for (const q of round) {
          assert.ok(q.turn <= entry.turn);
          const row = rows[q.turn];
          assert.equal(Number(row.turn), q.turn + 1);
          assert.equal(q.value, Number(q.kind === 'read' ? row.read :
            row.stored), `turn ${q.turn + 1}'s ${q.kind}`);
        }
      }
    });

test('the tally counts the answers given', () => {
  const cases = [
    [[], {asked: 0, right: 0}],
    [[{right: true}], {asked: 1, right: 1}],
    [[{right: false}, undefined, {right: true}], {asked: 2, right: 1}],
  ];
  for (const [answers, want] of cases) assert.deepEqual(tally(answers), want);
});
