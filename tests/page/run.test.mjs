// The script reads a page's run as alphaview told it: each turn's child,
// read, store, lost updates and times, as the --csv table of the same
// kept run gives them, and each step lands on a turn's last store.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {known, numbers, unfold} from '../../view/page/columns.mjs';
import {facts, run, setFacts} from '../../view/page/context.mjs';
import {fixed} from '../../view/page/format.mjs';
import {readRun} from '../../view/page/run.mjs';
import {stepMoment} from '../../view/page/turns.mjs';
import {fold, varints} from './encode.mjs';
import {openPage, openRun, pagesFolder, skip} from './page_file.mjs';

const kRuns = ['alpharace', 'alphaturn-leftover'];

// A time of the page (nanoseconds) as the table writes it (seconds).
const seconds = (t) => (Number.isNaN(t) ? '' : fixed(t / 1e9, 6));
// The later of two of the table's times, either of them none ('').
const later = (a, b) => (a === '' || (b !== '' && Number(b) > Number(a)) ?
  b : a);

for (const name of kRuns) {
  test(name + ': every turn as the table tells it', {skip}, () => {
    const rows = openRun(name);
    assert.equal(run.turn.length, rows.length);
    rows.forEach((row, k) => {
      const turn = run.turn[k];
      const told = row.told === 'recorded' || row.told === 'cut';
      const got = {
        child: String(turn.child),
        read: told ? String(turn.read) : row.read,
        readWith: turn.shared >= 0 ? String(turn.shared + 1) : '',
        readAt: told ? seconds(turn.read_at) : row.read_s,
        stored: row.stored !== '' ? String(turn.stored) : '',
        storeAt: row.store_s !== '' ? seconds(turn.store_at) : '',
        stale: turn.stale ? 'stale' : '',
        undid: turn.undid >= 0 ? String(turn.undid + 1) : '',
        readLost: turn.readLost ? 'lost' : '',
        // Without the lock, a turn's box begins at its read, where told.
        boxFrom: !facts.guarded && told ? seconds(turn.boxFrom) : '',
        storedBy: seconds(turn.storedBy),
      };
      const want = {
        child: row.child, read: row.read,
        // A second reader of the line's end is a second reader too.
        readWith: row.read_lost === 'two_readers' ||
          row.read_lost === 'past_end' ? row.read_with : '',
        readAt: row.read_s, stored: row.stored, storeAt: row.store_s,
        stale: row.store_lost === 'back' || row.store_lost === 'ahead' ?
          'stale' : '',
        undid: row.store_undid,
        readLost: told && row.read_lost !== '' ? 'lost' : '',
        boxFrom: !facts.guarded && told ? row.read_s : '',
        storedBy: later(row.store_s, row.wrap_s),
      };
      assert.deepEqual(got, want, 'turn ' + (k + 1));
    });
  });

  test(name + ': steps go from store to store and stop at the ends',
      {skip}, () => {
        openRun(name);
        const moments = run.moments;
        assert.ok(moments.length > 2);
        const cases = [
          [run.start, 1, moments[0]],
          [moments[0], 1, moments[1]],
          [moments[1] - 0.5, 1, moments[1]],
          [moments[1], -1, moments[0]],
          [moments[0], -1, run.start],
          [moments[moments.length - 1], 1, run.end],
          [run.end, -1, moments[moments.length - 1]],
        ];
        for (const [from, direction, want] of cases) {
          assert.equal(stepMoment(run, from, direction), want,
              from + ' ' + direction);
        }
        // Each turn's box ends by the run's end.
        for (const turn of run.turn) {
          assert.ok(!(turn.boxTo > run.end));
        }
      });

  test(name + ': a step for each turn that stored, and only in its place',
      {skip}, () => {
        openRun(name);
        const stored = run.turn.filter((turn) => known(turn.storedBy));
        assert.equal(run.momentTurn.length, stored.length);
        assert.equal(new Set(run.momentTurn).size, stored.length);
        const page = openPage(pagesFolder + '/' + name + '.html');
        let at = 0;
        const steps = Array.from(numbers(page.columns.step_turn),
            (d) => (at += unfold(d)));
        const first = steps.findIndex((k, s) =>
          s + 1 < steps.length && run.moments[s] < run.moments[s + 1]);
        assert.ok(first >= 0);
        const cases = [
          ['a turn past the last', [...steps, run.turn.length]],
          ['a turn before the first', [-1, ...steps]],
          ['two steps out of time order', steps.map((k, s) =>
            s === first ? steps[s + 1] : s === first + 1 ? steps[s - 1] : k)],
        ];
        for (const [what, turns] of cases) {
          const deltas = turns.map((k, s) => fold(k - (s ? turns[s - 1] : 0)));
          page.columns.step_turn = varints(deltas);
          setFacts(page.facts, page.words);
          assert.throws(() => readRun(page.columns), /a step is out/, what);
        }
      });
}
