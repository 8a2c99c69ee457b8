// The run's data as the page carries it: seven bits a character, raw
// deflate, then columns of numbers of seven bits a byte.
import {$, facts} from './context.mjs';

// The seven bits that a character of one byte cannot carry in a script
// element (NUL, CR, '<'): each comes, with the seven after it, in one
// character of 11 bits, sss1nnnnnnn: sss its index, n the next seven; sss 7
// where it is the last, n then its index.
const kUnsafe = [0, 13, 60];

// The bytes that text of seven bits a character carries. The loop is the
// page's first work on every character of its data: no call a character.
export function fromSevenBits(text) {
  const out = new Uint8Array(Math.ceil(text.length * 14 / 8));
  let held = 0;
  let bits = 0;
  let size = 0;
  const unsafe = (index) => {
    if (!(index < kUnsafe.length)) throw new Error('the data is damaged');
    return kUnsafe[index];
  };
  for (let k = 0; k < text.length; ++k) {
    const c = text.charCodeAt(k);
    let seven = c;
    let next = -1;
    if (c >= 128) {
      seven = unsafe(c >> 8 === 7 ? c & 127 : c >> 8);
      if (c >> 8 !== 7) next = c & 127;
    }
    for (;;) {
      held = held << 7 | seven;
      bits += 7;
      if (bits >= 8) {
        bits -= 8;
        out[size++] = held >> bits;
        held &= (1 << bits) - 1;
      }
      if (next < 0) break;
      seven = next;
      next = -1;
    }
  }
  return out.subarray(0, size);
}

// The run's columns, from seven bits a character, raw deflate and numbers
// of seven bits a byte.
export async function unpack() {
  const bytes = fromSevenBits($('data').textContent);
  const stream = new Blob([bytes]).stream().pipeThrough(
      new DecompressionStream('deflate-raw'));
  const all = new Uint8Array(await new Response(stream).arrayBuffer());
  return splitColumns(all, facts.columns);
}

// The named columns of the data, each its length then its bytes.
export function splitColumns(all, names) {
  const columns = {};
  let at = 0;
  for (const name of names) {
    let size = 0;
    let scale = 1;
    let byte;
    do {
      if (at >= all.length) throw new Error('the data ends in ' + name);
      byte = all[at++];
      size += (byte & 127) * scale;
      scale *= 128;
    } while (byte & 128);
    if (at + size > all.length) throw new Error('the data ends in ' + name);
    columns[name] = all.subarray(at, at + size);
    at += size;
  }
  if (at !== all.length) throw new Error('the data runs on past its columns');
  return columns;
}

// A column's numbers, in one pass: a number not ended by the column's
// end is none.
export function numbers(column) {
  const out = new Float64Array(column.length);
  let at = 0;
  let value = 0;
  let scale = 1;
  for (let k = 0; k < column.length; ++k) {
    const byte = column[k];
    if (byte < 128) {
      out[at++] = value + byte * scale;
      value = 0;
      scale = 1;
    } else {
      value += (byte & 127) * scale;
      scale *= 128;
    }
  }
  return out.subarray(0, at);
}
// Values that come grouped, group[k] the group of the k-th, the groups in
// order and each group's values in order: back in order.
export function ungroup(grouped, group, groups) {
  const from = new Array(groups).fill(0);
  for (const g of group) ++from[g];
  let sum = 0;
  for (let g = 0; g < groups; ++g) {
    const count = from[g];
    from[g] = sum;
    sum += count;
  }
  const values = new Float64Array(group.length);
  for (let k = 0; k < group.length; ++k) values[k] = grouped[from[group[k]]++];
  return values;
}
// A number folded as zigzag (0, -1, 1, -2, ...) back to its sign; by halves,
// as % of a number past 32 bits is a slow division in the browser.
export const unfold = (v) => {
  const half = Math.floor(v / 2);
  return v - 2 * half ? -(half + 1) : half;
};
export const known = (t) => !Number.isNaN(t);
