// The run's data as the page carries it: seven bits a character, raw
// deflate, then columns of numbers of seven bits a byte.
import {$, facts} from './context.mjs';

// The seven bits that a character of one byte cannot carry in a script
// element (NUL, CR, '<'): each comes, with the seven after it, in one
// character of 11 bits, sss1nnnnnnn: sss its index, n the next seven; sss 7
// where it is the last, n then its index.
const kUnsafe = [0, 13, 60];

// The bytes that text of seven bits a character carries.
export function fromSevenBits(text) {
  const out = new Uint8Array(Math.ceil(text.length * 14 / 8));
  let held = 0;
  let bits = 0;
  let size = 0;
  const take = (seven) => {
    held = held << 7 | seven;
    bits += 7;
    if (bits >= 8) {
      bits -= 8;
      out[size++] = held >> bits;
      held &= (1 << bits) - 1;
    }
  };
  const unsafe = (index) => {
    if (!(index < kUnsafe.length)) throw new Error('the data is damaged');
    return kUnsafe[index];
  };
  for (let k = 0; k < text.length; ++k) {
    const c = text.charCodeAt(k);
    if (c < 128) {
      take(c);
    } else if (c >> 8 === 7) {
      take(unsafe(c & 127));
    } else {
      take(unsafe(c >> 8));
      take(c & 127);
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

// A column's numbers.
export function numbers(column) {
  let count = 0;
  for (let k = 0; k < column.length; ++k) count += column[k] < 128;
  const out = new Float64Array(count);
  let at = 0;
  for (let k = 0; k < column.length;) {
    // Most numbers take a byte or two: those as small integers.
    const byte = column[k++];
    if (byte < 128) {
      out[at++] = byte;
      continue;
    }
    let value = byte & 127;
    let scale = 128;
    for (;;) {
      const next = column[k++];
      value += (next & 127) * scale;
      if (next < 128 || k >= column.length) break;
      scale *= 128;
    }
    out[at++] = value;
  }
  return out;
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
