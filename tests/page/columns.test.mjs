// The page's columns: numbers of seven bits a byte, and signed ones
// folded into them.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {fromSevenBits, numbers, splitColumns, unfold, ungroup} from
  '../../view/page/columns.mjs';
import {fold, varints} from './encode.mjs';

test('a column is numbers of seven bits a byte, the lowest first', () => {
  const cases = [
    [[], []],
    [[0], [0]],
    [[127], [127]],
    [[0x80, 0x01], [128]],
    [[0xff, 0xff, 0x03], [65535]],
    [[5, 0x80, 0x80, 0x01, 0], [5, 16384, 0]],
    // Past 32 bits, as a run's nanoseconds come.
    [[0x80, 0x80, 0x80, 0x80, 0x80, 0x01], [2 ** 35]],
    // A number the column's end cuts is none.
    [[5, 0x80], [5]],
    [[0xff], []],
  ];
  for (const [bytes, want] of cases) {
    assert.deepEqual(Array.from(numbers(Uint8Array.from(bytes))), want,
        JSON.stringify(bytes));
  }
});

test('the data comes seven bits a character, the unsafe with the next',
    () => {
      const cases = [
        ['', []],
        ['\x7f@', [0xff]],
        // NUL, the first unsafe seven, with the padding after it.
        ['\u0080', [0]],
        // CR, the second, and the five after it; then two bits, padded.
        ['\u0185 ', [0x1a, 0x15]],
        // '<', the third, as the last seven.
        ['\x01\x02\x03\x04\x05\x06\x07\u0782',
          [0x02, 0x08, 0x18, 0x40, 0xa1, 0x83, 0xbc]],
      ];
      for (const [text, want] of cases) {
        assert.deepEqual(Array.from(fromSevenBits(text)), want,
            JSON.stringify(text));
      }
      // No fourth unsafe seven.
      assert.throws(() => fromSevenBits('\u0380'), /damaged/);
      assert.throws(() => fromSevenBits('\u0783'), /damaged/);
    });

test('values grouped come back in their order', () => {
  const cases = [
    // grouped, each one's group, how many groups, in order
    [[], [], 2, []],
    [[5, 6, 7], [0, 0, 0], 1, [5, 6, 7]],
    // Group 0's 20 and 21 first in the data, then group 1's 10 and 11.
    [[20, 21, 10, 11], [1, 0, 0, 1], 2, [10, 20, 21, 11]],
    // An empty group between two.
    [[1, 2, 3], [2, 0, 2], 3, [2, 1, 3]],
  ];
  for (const [grouped, group, groups, want] of cases) {
    assert.deepEqual(Array.from(ungroup(grouped, group, groups)), want,
        JSON.stringify([grouped, group]));
  }
});

test('signed numbers unfold as they were folded', () => {
  for (const x of [0, 1, -1, 2, -2, 63, -64, 1e9, -1e9, 2 ** 40]) {
    assert.equal(unfold(fold(x)), x, String(x));
    assert.deepEqual(Array.from(numbers(varints([fold(x)]))), [fold(x)]);
  }
});

test('the columns come each its length then its bytes', () => {
  const all = Uint8Array.from([2, 7, 8, 0, 1, 9]);
  const columns = splitColumns(all, ['a', 'b', 'c']);
  assert.deepEqual(Array.from(columns.a), [7, 8]);
  assert.deepEqual(Array.from(columns.b), []);
  assert.deepEqual(Array.from(columns.c), [9]);
  // Data that ends inside a column, or runs on past the last, is refused.
  assert.throws(() => splitColumns(Uint8Array.from([3, 1]), ['a']),
      /ends in a/);
  assert.throws(() => splitColumns(Uint8Array.from([1, 1, 5]), ['a']),
      /runs on/);
});
