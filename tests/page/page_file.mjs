// A page that alphaview made, opened as the page opens itself: its facts,
// its words and its data's columns, for the tests that check what the
// script reads of it against what alphaview said of the same run.
import {readFileSync} from 'node:fs';
import {inflateRawSync} from 'node:zlib';

import {fromSevenBits, splitColumns} from '../../view/page/columns.mjs';
import {setFacts} from '../../view/page/context.mjs';
import {readRun} from '../../view/page/run.mjs';

function part(html, id) {
  const found = new RegExp('<script [^>]*id="' + id + '">([^<]*)</script>')
      .exec(html);
  if (!found) throw new Error('the page has no ' + id);
  return found[1];
}

export function openPage(path) {
  const html = readFileSync(path, 'utf8');
  const facts = JSON.parse(part(html, 'facts'));
  const words = JSON.parse(part(html, 'words'));
  const all = inflateRawSync(fromSevenBits(part(html, 'data')));
  return {facts, words, columns: splitColumns(new Uint8Array(all),
      facts.columns)};
}

// The rows of alphaview's --csv table, as objects by its header.
export function readCsv(path) {
  const [header, ...rows] = readFileSync(path, 'utf8').trimEnd().split('\n');
  const names = header.split(',');
  return rows.map((row) => {
    const values = row.split(',');
    return Object.fromEntries(names.map((name, k) => [name, values[k]]));
  });
}

// Where the pages and tables of the kept runs are (tests/page_unit.sh
// makes them); null where the tests run without them.
export const pagesFolder = process.env.SYSVSEM_PAGES || null;

// Why the tests of a made page are skipped, or false where they run.
export const skip = pagesFolder ? false :
  'needs SYSVSEM_PAGES: the pages tests/page_unit.sh makes';

// The page of a kept run read as the page reads itself; the rows of the
// same run's --csv table.
export function openRun(name) {
  const page = openPage(pagesFolder + '/' + name + '.html');
  setFacts(page.facts, page.words);
  readRun(page.columns);
  return readCsv(pagesFolder + '/' + name + '.csv');
}
