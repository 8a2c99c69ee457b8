// Drives alphaview's pages in a real Chromium, as a student would with the
// keyboard and the mouse, and reads each page's state back through the
// DevTools protocol: node page_test.mjs CHROMIUM FOLDER. FOLDER holds, for
// each case, the page (NAME.html) and what alphaview --replay said of the
// run in English and in Brazilian Portuguese (NAME.en.err, NAME.pt.err).
// The screenshots and the printed sheets are left there to be looked at.
// Each page is also held to alphaview --step of the same run, step by
// step: SYSVSEM_ALPHAVIEW names alphaview, SYSVSEM_KEPT the kept runs'
// folder.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {readFileSync, writeFileSync} from 'node:fs';
import puppeteer from 'puppeteer-core';

const [chromium, folder] = process.argv.slice(2);

// The runs: a whole one under the lock, one without it, and one under a
// lock that let two children in.
const kCases = [
  {name: 'alphaturn', broken: false, lost: false},
  {name: 'alpharace', broken: false, lost: true},
  {name: 'alphaturn-leftover', broken: true, lost: true},
];

// What alphaview said of the run: its summary, from the header of the
// children's table to the first of its own lines.
function summaryOf(file) {
  const lines = readFileSync(file, 'utf8').split('\n');
  const first = lines.findIndex((line) => /^child /.test(line) ||
      /^filho /.test(line));
  assert.ok(first >= 0, `${file} holds no summary`);
  const end = lines.findIndex((line, k) => k > first &&
      (line.startsWith('alphaview:') || line === ''));
  // A heading broken in two lines has its first above.
  const top = first > 0 && /^ +\S/.test(lines[first - 1]) ? first - 1 : first;
  return lines.slice(top, end);
}

const state = (page) => page.evaluate(() => window.alphaviewPage.state());

// The lowest contrast of the texts in the children's lines and the line
// being printed, each against the page (WCAG's ratio).
const lowestContrast = (page) => page.evaluate(() => {
  const luminance = (color) => {
    const [r, g, b] = color.match(/\d+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const page = luminance(getComputedStyle(document.body).backgroundColor);
  let lowest = Infinity;
  for (const e of document.querySelectorAll('#children li, #line-now span')) {
    const text = luminance(getComputedStyle(e).color);
    lowest = Math.min(lowest, (Math.max(text, page) + 0.05) /
        (Math.min(text, page) + 0.05));
  }
  return lowest;
});

// The first steps of alphaview --step on a kept run, each frame as its
// lines: played on a pseudo-terminal (script's) wide enough for every
// line whole, in a private IPC and PID namespace, a key sent once the
// frame it answers is on the screen.
function stepFrames(kept, count, window) {
  const own = process.getuid?.() === 0 ? [] : ['--user', '--map-root-user'];
  const command = ['stty cols 500 rows 50 &&', 'unshare', ...own,
    '--ipc --pid --fork --mount-proc', process.env.SYSVSEM_ALPHAVIEW,
    `--replay='${kept}'`, `--step --window=${window} --color=never`]
      .join(' ');
  const child = spawn('script', ['-qfec', command, '/dev/null'],
      {env: {...process.env, LC_ALL: 'C.UTF-8', LANGUAGE: ''}});
  let screen = '';
  let sent = 0;
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (bytes) => {
      screen += bytes.toString('utf8');
      const shown = (screen.match(/, step \d+ of /g) || []).length;
      if (shown > sent && sent < count) {
        ++sent;
        child.stdin.write(sent < count ? ' ' : 'q');
      }
    });
    child.on('error', reject);
    child.on('close', (status) => {
      if (status !== 0) reject(new Error(`--step ended with ${status}`));
      // A frame starts at the cursor's home and ends with its keys; the
      // terminal ends each line with \r\r\n. A frame drawn again (a
      // change of the terminal's size) counts once.
      const frames = new Map();
      for (const frame of screen.split('\x1b[H').slice(1)) {
        const lines = frame.split(/\x1b\[K\r*\n/)
            .map((line) => line.replace(/\x1b\[J.*/s, ''))
            .filter((line) => line !== '');
        const step = / step (\d+) of /.exec(lines[0]);
        if (step && !frames.has(step[1])) frames.set(step[1], lines);
      }
      resolve([...frames.values()]);
    });
  });
}

// The page at each of the first steps from a line, as --step showed the
// same run from there: the turn, the moment, the cursor and the lock, each
// child's read or store, and the line being printed. From the run's first
// line, the page steps from its start (Home); from its window's, where
// the run first went wrong, it steps from its end, as a student does.
async function checkSteps(page, name, line) {
  const kSteps = 40;
  const frames = await stepFrames(`${process.env.SYSVSEM_KEPT}/${name}.kept`,
      kSteps, line);
  assert.equal(frames.length, kSteps, `${name}: the steps --step showed`);
  await page.keyboard.press(line === 1 ? 'Home' : 'End');
  for (const [k, frame] of frames.entries()) {
    await page.keyboard.press('ArrowRight');
    const at = await state(page);
    const [, step, turn, seconds] =
        /, step (\d+) of \d+, turn (\d+): ([\d.]+) s into the run/
            .exec(frame[0]);
    const printing = /^line (\d+): (.*)$/.exec(frame[frame.length - 2]);
    assert.deepEqual({
      step: k + 1, turn: at.stepTurn,
      seconds: /^([\d.]+) s into/.exec(at.where)[1], cursor: at.cursor,
      children: at.children, line: at.line, printed: at.lineNow,
    }, {
      step: Number(step), turn: Number(turn), seconds,
      cursor: frame[1], children: frame.slice(2, frame.length - 2),
      line: Number(printing[1]), printed: printing[2],
    }, `${name} from line ${line}, step ${k + 1}`);
  }
}

// The moments a step can stop at: each turn's last store.
const moments = (page) => page.evaluate(() => {
  const out = [];
  for (let k = 0; k < window.alphaviewPage.state().turns; ++k) {
    const turn = window.alphaviewPage.turn(k);
    const ends = [turn.store_at, turn.wrap_to].filter((t) => !Number.isNaN(t));
    if (ends.length) out.push(Math.max(...ends));
  }
  return out.sort((a, b) => a - b);
});

// How many pixels of the screenshot are each child's colour.
async function coloursIn(browser, png, colours) {
  const page = await browser.newPage();
  const counts = await page.evaluate(async (data, wanted) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const rgb = wanted.map((hex) => [1, 3, 5].map(
        (at) => parseInt(hex.slice(at, at + 2), 16)));
    const found = rgb.map(() => 0);
    for (let k = 0; k < pixels.length; k += 4) {
      rgb.forEach((c, j) => {
        if (Math.abs(pixels[k] - c[0]) < 8 && Math.abs(pixels[k + 1] - c[1]) < 8 &&
            Math.abs(pixels[k + 2] - c[2]) < 8) {
          ++found[j];
        }
      });
    }
    return found;
  }, Buffer.from(png).toString('base64'), colours);
  await page.close();
  return counts;
}

async function open(browser, file) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push('error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push('console: ' + message.text());
  });
  // Nothing but the file itself: no network, no other file.
  await page.setRequestInterception(true);
  const url = 'file://' + file;
  page.on('request', (request) => {
    if (request.url() === url) {
      request.continue();
    } else {
      problems.push('request: ' + request.url());
      request.abort();
    }
  });
  await page.setViewport({width: 1100, height: 1400});
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready, {timeout: 60000});
  return {page, problems};
}

async function checkRun(browser, run) {
  const file = `${folder}/${run.name}.html`;
  const {page, problems} = await open(browser, file);
  const opened = await state(page);
  assert.equal(opened.ready, 'yes', 'the page read its run');
  // It opens where it teaches: a race at its first lost update, a run
  // without one at its start; never at the end.
  assert.ok(!opened.atEnd && !opened.playing, 'it opens paused, not at the end');
  assert.equal(opened.lost, run.lost ? 0 : -1);
  if (run.lost) {
    assert.equal(opened.lostTurn, await page.evaluate(
        () => window.alphaviewPage.firstLost()));
    assert.match(opened.where, /s into the run/);
  }
  assert.doesNotMatch(opened.children.join('\n'),
      /its cursor is not told by the records/);
  assert.match(await page.$eval('#status', (e) => e.textContent),
      run.lost ? /first lost update/ : /the run's start/);
  await checkSteps(page, run.name, 1);
  // Every child's words and characters stand out from the page as WCAG's
  // AA asks of text.
  const lowest = await lowestContrast(page);
  assert.ok(lowest >= 4.5, `a text of contrast ${lowest.toFixed(2)}:1`);
  await checkSteps(page, run.name, opened.windowLine);
  await page.keyboard.press('End');
  const at = await state(page);
  assert.equal(at.language, 'en');
  assert.ok(at.atEnd && !at.playing, 'it opens on the whole run, paused');
  console.log(`${run.name}: ready after ${await page.evaluate(
      () => document.body.dataset.readyAfter)} ms, ${at.turns} turns, ` +
      `${at.lines} lines, ${at.lostTotal} lost updates`);

  // The verdict and the summary, as alphaview said them.
  const said = await page.$eval('#said', (e) => e.textContent.split('\n'));
  const english = summaryOf(`${folder}/${run.name}.en.err`);
  assert.deepEqual(said.slice(0, english.length), english);
  assert.equal(await page.$eval('#verdict', (e) => e.classList.contains('broken')),
      run.broken);
  assert.equal(at.lostTotal > 0, run.lost);
  // The page's data holds the run the summary counts: its turns and its
  // characters, child by child added up.
  const rows = english.slice(1).filter((row) => /^\d+ /.test(row))
      .map((row) => row.split(/\s+/).map(Number));
  assert.equal(at.turns, rows.reduce((sum, row) => sum + row[1], 0));
  assert.equal(at.characters, rows.reduce((sum, row) => sum + row[2], 0));
  // And the lost updates the summary counts, every one.
  const counted = english.map((row) => /^cursor: (\d+) lost updates/.exec(row))
      .find((match) => match);
  assert.equal(at.lostTotal, counted ? Number(counted[1]) : 0);

  // Slower, to the slowest, 1/100 000 of its pace, written as that
  // fraction: played so, the window's last lines take far longer than the
  // keys below, which are then sure to find the play still going, wherever
  // the test runs. A key past the slowest keeps it.
  for (let k = 0; k < 6; ++k) await page.keyboard.press('-');
  assert.equal((await state(page)).speed, 1e-5);
  assert.equal(await page.$eval('#speed', (e) => e.value), '5');
  assert.equal(await page.$eval('#speed',
      (e) => e.options[e.selectedIndex].textContent), '1/100 000 of its pace');

  // Play, then pause: the moment moves on while it plays, and stays.
  await page.keyboard.press('Space');
  const begun = await state(page);
  assert.ok(begun.playing && !begun.atEnd);
  await page.waitForFunction((t) => window.alphaviewPage.state().t > t, {},
      begun.t);
  await page.keyboard.press('Space');
  const paused = await state(page);
  assert.ok(!paused.playing && !paused.atEnd, 'paused before the end');
  await page.evaluate(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(done))));
  assert.equal((await state(page)).t, paused.t, 'a paused play stays');
  // And back up one pace.
  await page.keyboard.press('+');
  assert.equal((await state(page)).speed, 1e-4);

  // A step forward stops at the next turn's store, a step back at the
  // one before; no turn's store comes between.
  const stops = await moments(page);
  await page.keyboard.press('ArrowRight');
  const first = await state(page);
  assert.ok(stops.includes(first.t), 'a step stops at a store');
  await page.keyboard.press('ArrowRight');
  const second = await state(page);
  assert.ok(second.t > first.t);
  assert.ok(!stops.some((t) => t > first.t && t < second.t), 'no store skipped');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await state(page)).t, first.t);
  assert.match(await page.$eval('#status', (e) => e.textContent), /\S/,
      'a step is told to a screen reader');

  // To a line, by its number and from the overview.
  await page.keyboard.press('g');
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  const line = await state(page);
  assert.equal(line.windowLine, 5);
  assert.equal(line.line, 5, 'the play is at the line\'s start');
  assert.match(await page.$eval('#mosaic-title', (e) => e.textContent),
      /^Lines 5 to /);
  await page.focus('#overview');
  await page.keyboard.press('PageDown');
  assert.equal((await state(page)).windowLine, 29);
  assert.equal(await page.$eval('#overview', (e) => e.getAttribute('aria-valuenow')),
      '29');
  await page.keyboard.press('Home');
  assert.equal((await state(page)).windowLine, 1);

  // To a lost update, and to another from the list under the timeline.
  if (run.lost) {
    // A key of one letter acts only where the player has the focus.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Home');
    await page.keyboard.press('n');
    assert.equal((await state(page)).lost, -1, 'N away from the player');
    await page.focus('#play');
    await page.keyboard.press('n');
    const lost = await state(page);
    assert.equal(lost.lost, 0, 'the first lost update of the run');
    assert.ok(lost.timelineTurns.includes(lost.lostTurn));
    const turn = await page.evaluate((k) => window.alphaviewPage.turn(k),
        lost.lostTurn);
    const words = await page.evaluate((k, kind) => (kind === 'read' ?
      window.alphaviewPage.readWords(k) : window.alphaviewPage.storeWords(k)),
    lost.lostTurn, lost.lostKind);
    assert.ok(lost.children[turn.child - 1].includes(words),
        `${lost.children[turn.child - 1]} tells ${words}`);
    const listed = await page.$eval('#lost-list li.here', (e) => e.textContent);
    assert.ok(listed.includes(words), `the list's ${listed} tells ${words}`);
    const buttons = await page.$$('#lost-list button');
    assert.ok(buttons.length > 0);
    await buttons[buttons.length - 1].click();
    const chosen = await state(page);
    assert.ok(chosen.lost > lost.lost);
    // On to the first stale store, for its picture.
    for (let k = 0; k < 100 && (await state(page)).lostKind !== 'store'; ++k) {
      await page.keyboard.press('n');
    }
    assert.equal((await state(page)).lostKind, 'store');
    writeFileSync(`${folder}/${run.name}-stale-store.png`,
        await page.screenshot({fullPage: true}));
  }

  // In Portuguese, and back.
  const english_frame = (await state(page)).children;
  await page.keyboard.press('l');
  const portuguese = await state(page);
  assert.equal(portuguese.language, 'pt-BR');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'pt-BR');
  const dito = await page.$eval('#said', (e) => e.textContent.split('\n'));
  const summary = summaryOf(`${folder}/${run.name}.pt.err`);
  assert.deepEqual(dito.slice(0, summary.length), summary);
  assert.notDeepEqual(portuguese.children, english_frame);
  assert.notEqual(await page.$eval('#play', (e) => e.textContent), 'Play');
  await page.select('#language', '0');
  assert.equal((await state(page)).language, 'en');

  // Every control names itself, and the pictures are described.
  const unnamed = await page.$$eval('button', (all) =>
    all.filter((b) => !b.textContent.trim()).length);
  assert.equal(unnamed, 0, 'every button has a name');
  for (const id of ['#overview', '#mosaic', '#timeline']) {
    assert.match(await page.$eval(id, (e) => e.getAttribute('aria-label') || ''),
        /\S/);
  }

  // What the mouse points at, the keys reach too: a cell of the mosaic and
  // a turn of the timeline, told in words.
  await page.focus('#mosaic');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  const cell = await page.$eval('#status', (e) => e.textContent);
  // The first key chooses the first cell; Down, the one under it.
  assert.match(cell, /^(line 2, a: |printed twice or more|skipped)/,
      `the cell the keys chose: ${cell}`);
  assert.equal(await page.$eval('#tip', (e) => (e.hidden ? 'hidden: ' : '') + e.textContent), cell);
  await page.focus('#timeline');
  await page.keyboard.press('ArrowRight');
  const turn = await page.$eval('#status', (e) => e.textContent);
  const leading = (await state(page)).timelineTurns[0];
  const child = (await page.evaluate((k) => window.alphaviewPage.turn(k),
      leading)).child;
  assert.ok(turn.startsWith(`child ${child}: `), turn);
  await page.evaluate(() => document.activeElement.blur());
  assert.equal(await page.$eval('#tip', (e) => e.hidden), true);

  // The whole run at its end, looked at: each child's colour is drawn.
  await page.keyboard.press('End');
  const png = await page.screenshot({fullPage: true});
  writeFileSync(`${folder}/${run.name}.png`, png);
  const colours = await page.evaluate(() =>
    JSON.parse(document.getElementById('facts').textContent).colors.slice(1));
  const counts = await coloursIn(browser, png, colours);
  counts.forEach((count, k) => assert.ok(count > 500,
      `child ${k + 1}'s colour is drawn (${count} pixels)`));

  // Printed: one A4 sheet, without the controls.
  await page.emulateMediaType('print');
  assert.equal(await page.$eval('#player', (e) => getComputedStyle(e).display),
      'none');
  await page.emulateMediaType(null);
  const pdf = await page.pdf({format: 'A4', printBackground: true});
  writeFileSync(`${folder}/${run.name}.pdf`, pdf);
  const sheets = Buffer.from(pdf).toString('latin1').match(/\/Type\s*\/Page[^s]/g);
  assert.equal(sheets && sheets.length, 1, 'one A4 sheet');

  assert.deepEqual(problems, []);
  await page.close();
}

// Where a part of the page lies on the screen.
const rectOf = (page, id) => page.$eval(id, (e) => {
  const box = e.getBoundingClientRect();
  return {top: box.top, bottom: box.bottom};
});

// The lowest contrast of every text on the screen, each against the
// colour it is drawn on (its own or its nearest ancestor's background).
const lowestOnScreen = (page) => page.evaluate(() => {
  const luminance = (color) => {
    const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const backgroundOf = (e) => {
    for (let at = e; at; at = at.parentElement) {
      const color = getComputedStyle(at).backgroundColor;
      if (!/rgba\(.*, 0\)$/.test(color) && color !== 'transparent') {
        return color;
      }
    }
    return 'rgb(255, 255, 255)';
  };
  let lowest = {ratio: Infinity, text: ''};
  const walker = document.createTreeWalker(document.body,
      NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const e = node.parentElement;
    if (!node.textContent.trim() || !e.checkVisibility()) continue;
    const box = e.getBoundingClientRect();
    if (box.bottom <= 0 || box.top >= innerHeight || box.width === 0 ||
        e.closest('.sr-only,option')) continue;
    const style = getComputedStyle(e);
    const text = luminance(style.color);
    const back = luminance(backgroundOf(e));
    let ratio = (Math.max(text, back) + 0.05) / (Math.min(text, back) + 0.05);
    // A disabled control is exempt, as WCAG has it.
    if (e.closest(':disabled')) ratio = Infinity;
    if (ratio < lowest.ratio) lowest = {ratio, text: node.textContent.trim()};
  }
  return lowest;
});

// The race's page in a browser of its own that speaks Brazilian
// Portuguese, 1,024 by 625 as a projector of 1,024 by 768 leaves it.
async function onProjector(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(navigator, 'languages', {get: () => ['pt-BR']});
  });
  await page.setViewport({width: 1024, height: 625});
  await page.goto(`file://${folder}/alpharace.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  return {context, page};
}

// A projector of 1,024 by 768 leaves the page 1,024 by 625: the player,
// the turn in words and the timeline are on the first screen together,
// and stay there as N and the arrows move the play.
async function checkProjector(browser) {
  const {context, page} = await onProjector(browser);
  const inView = async (what) => {
    for (const id of ['#player', '#frame', '#timeline']) {
      const box = await rectOf(page, id);
      assert.ok(box.top >= 0 && box.bottom <= 625,
          `${what}: ${id} lies at ${box.top} to ${box.bottom}`);
    }
  };
  await inView('opened');
  const opened = await state(page);
  assert.equal(opened.lost, 0, 'it opens at the first lost update');
  assert.match(opened.children.join('\n'), /leu/);
  writeFileSync(`${folder}/alpharace-projector.png`, await page.screenshot());
  const lowest = await lowestOnScreen(page);
  assert.ok(lowest.ratio >= 4.5,
      `"${lowest.text}" at ${lowest.ratio.toFixed(2)}:1`);
  // The player has the focus from the start: N acts at once.
  for (let k = 0; k < 3; ++k) await page.keyboard.press('n');
  assert.equal((await state(page)).lost, 3);
  await inView('after N');
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.focus('#mosaic');
  await page.keyboard.press('End');
  await page.focus('#forward');
  await page.keyboard.press('Enter');
  await inView('a step from the page\'s foot');
  const label = await page.$eval('#moment', (e) => e.getAttribute('aria-label'));
  assert.doesNotMatch(label, /%/, 'no label is a raw template');
  await context.close();
}

// A round of predictions, right then wrong, and its worksheet, on paper:
// the questions on one sheet, the answers on one of their own.
async function checkPredict(browser) {
  const {context, page} = await onProjector(browser);
  for (let k = 0; k < 4; ++k) await page.keyboard.press('n');
  await page.click('#predict-on');
  const round = await page.evaluate(() => window.alphaviewPage.round());
  assert.ok(round.predicting && round.questions.length >= 2,
      JSON.stringify(round));
  const alphabet = await page.evaluate(() =>
    JSON.parse(document.getElementById('facts').textContent).alphabet);
  const name = (v) => (v < alphabet.length ? alphabet[v] : String(v));
  // Before it is answered, nothing on the screen tells the value: the
  // child is about to act, the list of lost updates is away.
  const first = round.questions[0];
  const before = await state(page);
  assert.ok(before.stepTurn === 0 || before.stepTurn <= first.turn);
  assert.equal(await page.$eval('#lost-list', (e) => e.children.length), 0);
  assert.match(await page.$eval('#predict-question', (e) => e.textContent),
      new RegExp(`^Turno ${first.turn}: que valor o filho \\d vai ` +
          (first.kind === 'read' ? 'ler' : 'gravar')));
  await page.type('#answer', `'${name(first.value)}'`);
  await page.keyboard.press('Enter');
  let result = await page.$eval('#predict-result',
      (e) => [e.className, e.textContent]);
  assert.equal(result[0], 'right', result[1]);
  assert.match(result[1], /^Certo: /);
  assert.equal(await page.$eval('#tally', (e) => e.textContent),
      'acertos: 1 de 1');
  // What happened is shown once answered.
  const after = await state(page);
  assert.ok(after.t > before.t);
  await page.keyboard.press('Enter');
  const second = round.questions[1];
  const wrong = second.value + 1 < alphabet.length ?
    name(second.value + 1) : '0';
  await page.type('#answer', wrong);
  await page.click('#check');
  result = await page.$eval('#predict-result',
      (e) => [e.className, e.textContent]);
  assert.equal(result[0], 'wrong', result[1]);
  assert.match(result[1], new RegExp(`^Errado \\(você disse ${wrong}\\): `));
  assert.equal(await page.$eval('#tally', (e) => e.textContent),
      'acertos: 1 de 2');
  writeFileSync(`${folder}/alpharace-predict.png`, await page.screenshot());

  // The worksheet: only it on paper, a row a question with empty boxes,
  // then the answers and the round's lost updates on a sheet of their
  // own.
  assert.equal(await page.evaluate(() => window.alphaviewPage.worksheet()),
      true);
  await page.emulateMediaType('print');
  const sheet = await page.evaluate(() => ({
    others: ['player', 'frame', 'timeline-part', 'verdict'].filter((id) =>
      getComputedStyle(document.getElementById(id)).display !== 'none'),
    heads: Array.from(document.querySelectorAll('#sheet th'),
        (e) => e.textContent),
    rows: document.querySelectorAll('#sheet tr').length - 1,
    empty: Array.from(document.querySelectorAll('#sheet td.box'))
        .every((e) => e.textContent === ''),
    answers: document.querySelectorAll('#sheet .answers ol li').length,
    lost: document.querySelectorAll('#sheet .lost-all li').length,
  }));
  assert.deepEqual(sheet.others, [], 'the worksheet alone is printed');
  assert.deepEqual(sheet.heads.slice(2), ['Preveja', 'Explique']);
  assert.equal(sheet.rows, round.questions.length);
  assert.ok(sheet.empty);
  assert.equal(sheet.answers, round.questions.length);
  assert.equal(sheet.lost, await page.evaluate(() =>
    window.alphaviewPage.round().window), 'the window\'s whole list');
  assert.ok(sheet.lost > 4, 'more than a printed page used to list');
  writeFileSync(`${folder}/alpharace-worksheet.png`,
      await page.screenshot({fullPage: true}));
  await page.emulateMediaType(null);
  const pdf = await page.pdf({format: 'A4'});
  writeFileSync(`${folder}/alpharace-worksheet.pdf`, pdf);
  const sheets = Buffer.from(pdf).toString('latin1')
      .match(/\/Type\s*\/Page[^s]/g);
  assert.equal(sheets && sheets.length, 2, 'questions, then answers');
  // A step of the player's own leaves the round, and shows what it hid.
  await page.focus('#forward');
  await page.keyboard.press('Enter');
  assert.equal((await page.evaluate(() => window.alphaviewPage.round()))
      .predicting, false);
  assert.equal(await page.$eval('#predict', (e) => e.hidden), true);
  assert.ok((await page.$$('#lost-list li')).length > 0);
  await context.close();
}

// A page whose data was damaged says so, and shows no run.
// The page opens in the browser's language, and keeps a language chosen
// on it for the next page opened.
async function checkLanguage(browser) {
  const context = await browser.createBrowserContext();
  const openIn = async (languages) => {
    const page = await context.newPage();
    await page.evaluateOnNewDocument((wanted) => {
      Object.defineProperty(navigator, 'languages', {get: () => wanted});
    }, languages);
    await page.goto(`file://${folder}/alpharace.html`);
    await page.waitForFunction(() => document.body.dataset.ready);
    return page;
  };
  const portuguese = await openIn(['pt-BR', 'pt', 'en']);
  let at = await state(portuguese);
  assert.equal(at.language, 'pt-BR');
  assert.match(at.where, /s da execução/);
  assert.equal(await portuguese.evaluate(() => document.documentElement.lang),
      'pt-BR');
  // L chooses the next one, which the next page keeps.
  await portuguese.keyboard.press('l');
  assert.equal((await state(portuguese)).language, 'en');
  const next = await openIn(['pt-BR']);
  at = await state(next);
  assert.equal(at.language, 'en', 'the choice is kept');
  assert.match(at.where, /s into the run/);
  // The single-key shortcuts turned off, as a screen reader's user does:
  // N and L do nothing, the arrows still step; the next page keeps them
  // off.
  await next.click('#keys');
  await next.click('#keys-on');
  await next.focus('#overview');
  await next.keyboard.press('n');
  await next.keyboard.press('l');
  let now = await state(next);
  assert.equal(now.lost, 0, 'N does nothing with the shortcuts off');
  assert.equal(now.language, 'en', 'nor does L');
  await next.evaluate(() => document.activeElement.blur());
  await next.keyboard.press('ArrowRight');
  assert.notEqual((await state(next)).t, now.t, 'the arrows still step');
  const third = await openIn(['en']);
  await third.keyboard.press('n');
  now = await state(third);
  assert.equal(now.lost, 0, 'the shortcuts stay off');
  assert.equal(await third.$eval('#keys-on', (e) => e.checked), false);
  await context.close();
}

async function checkDamaged(browser) {
  const html = readFileSync(`${folder}/alphaturn.html`, 'utf8');
  // Its data's first 200 characters, reversed.
  const damaged = html.replace(/(id="data">)([^<]{200})/u,
      (all, tag, data) => tag + [...data].reverse().join(''));
  assert.notEqual(damaged, html);
  writeFileSync(`${folder}/damaged.html`, damaged);
  const {page} = await open(browser, `${folder}/damaged.html`);
  assert.equal((await state(page)).ready, 'broken');
  const failure = await page.$eval('#failure', (e) => (e.hidden ? '' : e.textContent));
  assert.match(failure, /could not read its run/);
  assert.equal(await page.$eval('#player', (e) => e.hidden), true);
  await page.close();
}

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: [
    '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync',
    // A root user's Chromium runs only without its sandbox.
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
  ],
});
let failed = false;
try {
  for (const run of kCases) {
    try {
      await checkRun(browser, run);
      console.log(`ok: ${run.name}`);
    } catch (error) {
      failed = true;
      console.log(`FAIL: ${run.name}: ${error.stack}`);
    }
  }
  try {
    await checkLanguage(browser);
    console.log('ok: the page speaks the browser\'s language, keeps one ' +
        'chosen, and its shortcuts turned off');
  } catch (error) {
    failed = true;
    console.log(`FAIL: language: ${error.stack}`);
  }
  for (const [what, check] of [
    ['a projector\'s first screen', checkProjector],
    ['a round of predictions and its worksheet', checkPredict]]) {
    try {
      await check(browser);
      console.log(`ok: ${what}`);
    } catch (error) {
      failed = true;
      console.log(`FAIL: ${what}: ${error.stack}`);
    }
  }
  try {
    await checkDamaged(browser);
    console.log('ok: a damaged page says so');
  } catch (error) {
    failed = true;
    console.log(`FAIL: damaged page: ${error.stack}`);
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
