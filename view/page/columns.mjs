// The run's data as the page carries it: base64, raw deflate, then
// columns of numbers of seven bits a byte.
import {$, facts} from './context.mjs';

// The run's columns, from base64, raw deflate and numbers of seven bits
// a byte.
export async function unpack() {
  const binary = atob($('data').textContent.trim());
  const bytes = new Uint8Array(binary.length);
  for (let k = 0; k < binary.length; ++k) bytes[k] = binary.charCodeAt(k);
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
  let value = 0;
  let scale = 1;
  let at = 0;
  for (let k = 0; k < column.length; ++k) {
    const byte = column[k];
    value += (byte & 127) * scale;
    if (byte & 128) {
      scale *= 128;
    } else {
      out[at++] = value;
      value = 0;
      scale = 1;
    }
  }
  return out;
}
export const unfold = (v) => (v % 2 ? -(v + 1) / 2 : v / 2);
export const known = (t) => !Number.isNaN(t);
