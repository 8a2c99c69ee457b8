// printf's conversions as the catalog's words use them, and its plurals:
// what the page says of a number, in each language.

export function stripZeros(text) {
  if (!text.includes('.') || text.includes('e')) return text;
  return text.replace(/0+$/, '').replace(/\.$/, '');
}

// C's printf rounds a half to the even digit, where JavaScript rounds it
// up: at exactly a half past the digits kept, with the last of them even,
// they are kept as they are. The exact digits come from toFixed and
// toExponential at their most.
const isHalf = (exact, kept) => /^50*$/.test(exact.slice(kept));
const evenAt = (exact, at) => Number(exact[at]) % 2 === 0;

// x with p digits after the point, as printf's %.pf writes it.
export function fixed(x, p) {
  const sign = x < 0 || Object.is(x, -0) ? '-' : '';
  const a = Math.abs(x);
  if (a >= 1e21) return sign + a.toFixed(p);
  const exact = a.toFixed(100);
  const point = exact.indexOf('.');
  const end = point + 1 + p;
  if (isHalf(exact, end) && evenAt(exact, p === 0 ? point - 1 : end - 1)) {
    return sign + exact.slice(0, p === 0 ? point : end);
  }
  return sign + a.toFixed(p);
}

// x in e-style with p digits after the point: its digits, its exponent
// and its sign.
function exponential(x, p) {
  const a = Math.abs(x);
  const [digits, power] = a.toExponential(99).split('e');
  const exact = digits.replace('.', '');
  if (isHalf(exact, p + 1) && evenAt(exact, p)) {
    const kept = p === 0 ? exact[0] : exact[0] + '.' + exact.slice(1, p + 1);
    return [kept, Number(power), x < 0];
  }
  const [mantissa, rounded] = a.toExponential(p).split('e');
  return [mantissa, Number(rounded), x < 0];
}

// x as printf's %.pg writes it.
export function formatG(x, precision) {
  if (x === 0) return '0';
  const [mantissa, exponent, negative] = exponential(x, precision - 1);
  const sign = negative ? '-' : '';
  if (exponent < -4 || exponent >= precision) {
    return sign + stripZeros(mantissa) + 'e' + (exponent < 0 ? '-' : '+') +
        String(Math.abs(exponent)).padStart(2, '0');
  }
  return stripZeros(fixed(x, Math.max(0, precision - 1 - exponent)));
}

// The template with its arguments, numbers written with the decimal
// separator given.
export function format(template, decimal, ...args) {
  let next = 0;
  const pattern = /%(\d+\$)?[-+ #0]*\d*(?:\.(\d+))?(?:hh|h|ll|l|z|j|t)?([diucsfg%])/g;
  return template.replace(pattern, (all, position, precision, kind) => {
    if (kind === '%') return '%';
    const value = position ? args[parseInt(position, 10) - 1] : args[next++];
    const separated = (text) => text.replace('.', decimal);
    switch (kind) {
      case 'f':
        return separated(fixed(Number(value),
            precision === undefined ? 6 : Number(precision)));
      case 'g':
        return separated(formatG(Number(value),
            precision === undefined ? 6 : Math.max(1, Number(precision))));
      case 'd': case 'i': case 'u':
        return String(Math.trunc(Number(value)));
      default:
        return String(value);
    }
  });
}
// A whole number with its digits in groups of three, a space between,
// from 10 000 on, as alphaview writes a fraction's: 1000, 10 000.
export function grouped(number) {
  const digits = String(number);
  if (digits.length < 5) return digits;
  return digits.replace(/\B(?=(\d{3})+$)/g, ' ');
}

// The language to show, by its index among names: the one chosen before
// (kept), else the first of the browser's (wanted, as navigator.languages
// gives them) that the page speaks, exactly or by its main tag (pt for
// pt-PT), else the one alphaview spoke (shown).
export function chooseLanguage(names, wanted, kept, shown) {
  if (kept && names.includes(kept)) return names.indexOf(kept);
  const main = (tag) => tag.toLowerCase().split('-')[0];
  for (const want of wanted) {
    const exact = names.findIndex(
        (name) => name.toLowerCase() === want.toLowerCase());
    if (exact >= 0) return exact;
    const near = names.findIndex((name) => main(name) === main(want));
    if (near >= 0) return near;
  }
  return shown;
}

// The form of a plural for count, from its forms for 0, 1 and more.
export const plural = (forms, count) => forms[Math.min(count, 2)];
