// What alphaview writes into a page, written here as its tests need it:
// numbers of seven bits a byte, and signed ones folded into them.
export const fold = (x) => (x < 0 ? -2 * x - 1 : 2 * x);

export function varints(values) {
  const bytes = [];
  for (let v of values) {
    while (v >= 128) {
      bytes.push(v % 128 | 128);
      v = Math.floor(v / 128);
    }
    bytes.push(v);
  }
  return Uint8Array.from(bytes);
}
