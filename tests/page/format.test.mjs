// The page's numbers as alphaview's printf writes them, in each
// language's decimal separator: a half rounds to the even digit there.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {chooseLanguage, fixed, format, formatG, grouped, plural}
  from '../../view/page/format.mjs';

test('numbers round as printf rounds them', () => {
  // x, then %.2f, %.0f, %g, %.3g and %.6f as glibc's printf gives them.
  const cases = [
    [1.125, '1.12', '1', '1.125', '1.12', '1.125000'],
    [1.135, '1.14', '1', '1.135', '1.14', '1.135000'],
    [0.125, '0.12', '0', '0.125', '0.125', '0.125000'],
    [2.5, '2.50', '2', '2.5', '2.5', '2.500000'],
    [3.5, '3.50', '4', '3.5', '3.5', '3.500000'],
    [9.5, '9.50', '10', '9.5', '9.5', '9.500000'],
    [-1.125, '-1.12', '-1', '-1.125', '-1.12', '-1.125000'],
    [0.000125, '0.00', '0', '0.000125', '0.000125', '0.000125'],
    [1234567, '1234567.00', '1234567', '1.23457e+06', '1.23e+06',
      '1234567.000000'],
    [123456.5, '123456.50', '123456', '123456', '1.23e+05', '123456.500000'],
    [999999.5, '999999.50', '1000000', '1e+06', '1e+06', '999999.500000'],
    [0.0001234565, '0.00', '0', '0.000123457', '0.000123', '0.000123'],
    [9.995, '9.99', '10', '9.995', '9.99', '9.995000'],
    [2.675, '2.67', '3', '2.675', '2.67', '2.675000'],
    [1e-5, '0.00', '0', '1e-05', '1e-05', '0.000010'],
    [1.13e-7, '0.00', '0', '1.13e-07', '1.13e-07', '0.000000'],
  ];
  for (const [x, f2, f0, g, g3, f6] of cases) {
    assert.deepEqual(
        [fixed(x, 2), fixed(x, 0), formatG(x, 6), formatG(x, 3), fixed(x, 6)],
        [f2, f0, g, g3, f6], String(x));
  }
});

test('templates take their arguments in order or by position', () => {
  const cases = [
    ['%d turns in %.2f ms', '.', [30, 1.125], '30 turns in 1.12 ms'],
    ['%d turnos em %.2f ms', ',', [30, 1.125], '30 turnos em 1,12 ms'],
    ['%.6f s into the run, line %zu', '.', [0.0042405, 7],
      '0.004241 s into the run, line 7'],
    ['a %g vezes o seu ritmo', ',', [0.001], 'a 0,001 vezes o seu ritmo'],
    ['%2$s before %1$s', '.', ['b', 'a'], 'a before b'],
    ['%ld%% of %s', '.', [12.7, 'x'], '12% of x'],
  ];
  for (const [template, decimal, args, want] of cases) {
    assert.equal(format(template, decimal, ...args), want, template);
  }
});

test('a fraction\'s number in groups of three from 10 000 on', () => {
  const cases = [[1, '1'], [10, '10'], [1000, '1000'], [9999, '9999'],
    [10000, '10 000'], [100000, '100 000'], [1234567, '1 234 567']];
  for (const [number, want] of cases) assert.equal(grouped(number), want);
});

test('the language a page opens in', () => {
  const names = ['en', 'pt-BR'];
  // What the browser asks for, what was chosen before, what alphaview
  // spoke; the language shown.
  const cases = [
    [['pt-BR', 'pt', 'en'], null, 0, 'pt-BR'],
    [['pt'], null, 0, 'pt-BR'],
    [['pt-PT', 'en'], null, 0, 'pt-BR'],
    [['en-US'], null, 1, 'en'],
    [['de-DE', 'fr'], null, 1, 'pt-BR'],
    [[], null, 0, 'en'],
    [['pt-BR'], 'en', 1, 'en'],
    [['en'], 'pt-BR', 0, 'pt-BR'],
    [['pt-BR'], 'ja', 0, 'pt-BR'],
  ];
  for (const [wanted, kept, shown, want] of cases) {
    assert.equal(names[chooseLanguage(names, wanted, kept, shown)], want,
        JSON.stringify([wanted, kept, shown]));
  }
});

test('a plural has a form for none, one and more', () => {
  const forms = ['none', 'one', 'more'];
  assert.deepEqual([0, 1, 2, 17].map((n) => plural(forms, n)),
      ['none', 'one', 'more', 'more']);
});
