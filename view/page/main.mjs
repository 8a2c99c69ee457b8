// The page's controls and keys, what it tells a program that drives it,
// and its start.
import {unpack} from './columns.mjs';
import {$, facts, kLine, kSpeeds, kWindowLines, keep,
  kept, pages, run, say, setFacts, state, words} from './context.mjs';
import {announce, cellCause, draw, drawMosaic,
  drawTimeline, kBoxHeight, kBoxTop, kCellHeight,
  kCellWidth, kLaneHeight, kLeft, kTimelineWidth, kWidth} from './draw.mjs';
import {chooseLanguage} from './format.mjs';
import {goToLost, keptLanguage, label, moveToLine,
  nextLost, pause, play, setLanguage, setSpeed, show,
  step, useLanguage} from './player.mjs';
import {readRun, turnFields} from './run.mjs';
import {buildTimeline, lineAt, upperBound} from './turns.mjs';
import {buildSheet, leaveRound, listenQuiz} from './quiz.mjs';
import {causeWords, readWords, storeWords} from './words.mjs';

// The buttons, the choices and the slider.
function listenControls() {
  $('play').addEventListener('click', () => (state.playing ? pause() : play()));
  $('back').addEventListener('click', () => step(-1));
  $('forward').addEventListener('click', () => step(1));
  $('speed').addEventListener('change',
      (e) => setSpeed(Number(e.target.value)));
  $('language').addEventListener('change',
      (e) => setLanguage(Number(e.target.value), true));
  $('print').addEventListener('click', () => window.print());
  $('go').addEventListener('click',
      () => moveToLine(Number($('line').value) - 1));
  $('line').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') moveToLine(Number($('line').value) - 1);
  });
  $('previous-lost').addEventListener('click', () => nextLost(-1));
  $('next-lost').addEventListener('click', () => nextLost(1));
  $('moment').addEventListener('input', (e) => {
    pause();
    leaveRound();
    state.lost = -1;
    const span = Math.max(run.end - run.start, 1);
    show(run.start + Number(e.target.value) / 1e6 * span, true);
  });
  $('moment').addEventListener('change', announce);
}

// Every line at a glance: a click or the keys move the window.
function listenOverview() {
  const overview = $('overview');
  const lineOfX = (event) => {
    const box = overview.getBoundingClientRect();
    const x = (event.clientX - box.left) / box.width * kWidth;
    const per = (kWidth - kLeft - 20) / Math.max(run.lines.length, 1);
    return Math.floor((x - kLeft) / per);
  };
  overview.addEventListener('click', (e) => moveToLine(lineOfX(e)));
  overview.addEventListener('keydown', (e) => {
    const moves = {ArrowLeft: -1, ArrowRight: 1, PageUp: -kWindowLines,
      PageDown: kWindowLines};
    if (e.key in moves) {
      moveToLine(state.line + moves[e.key]);
    } else if (e.key === 'Home') {
      moveToLine(0);
    } else if (e.key === 'End') {
      moveToLine(run.lines.length - 1);
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  });
}

// The pointer's words beside it; none hides them.
function showTip(event, text) {
  const tip = $('tip');
  if (!text) {
    tip.hidden = true;
    return;
  }
  tip.textContent = text;
  tip.hidden = false;
  tip.style.left = (event.clientX + 12) + 'px';
  tip.style.top = (event.clientY + 12) + 'px';
}

// Where an event is on a picture, in the picture's own units.
function where(element, event) {
  const box = element.getBoundingClientRect();
  const scale = kWidth / box.width;
  return [(event.clientX - box.left) * scale,
    (event.clientY - box.top) * scale];
}

// What a cell or a turn says when pointed at, by the mouse or by the
// arrow keys.
function cellWords(r, p) {
  const row = state.rows && state.rows[r];
  // While a class predicts, the cells' causes are theirs to find.
  if (!row || p < 0 || p >= kLine || state.predicting) return '';
  const cell = row.cells[p];
  const cause = cellCause(row.line, p, cell);
  return cause ? causeWords(cause) : cell.length ? say(words.printed_by,
      row.line + 1, facts.alphabet[p],
      cell.map((k) => run.owner[k]).join(', ')) : '';
}
// While a class predicts, only what has happened.
const turnWords = (k) => (k === undefined ? '' : [
  !state.predicting || run.turn[k].read_at <= state.t ? readWords(k) : '',
  !state.predicting || run.turn[k].store_at <= state.t ? storeWords(k) : '',
].filter(Boolean).join('; '));

// The keys' pointer: the cell or turn chosen, told to a screen reader
// and shown beside it.
function pointAt(element, x, y, text) {
  const box = element.getBoundingClientRect();
  const scale = box.width / kWidth;
  showTip({clientX: box.left + x * scale, clientY: box.top + y * scale}, text);
  $('status').textContent = text;
}

function listenMosaic() {
  $('mosaic').addEventListener('mousemove', (e) => {
    const [x, y] = where($('mosaic'), e);
    showTip(e, cellWords(Math.floor((y - 4) / kCellHeight),
        Math.floor((x - kLeft) / kCellWidth)));
  });
  $('mosaic').addEventListener('keydown', (e) => {
    const moves = {ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0],
      ArrowDown: [1, 0]};
    if (!(e.key in moves) || !state.rows || !state.rows.length) return;
    const [dr, dp] = moves[e.key];
    const cell = state.cell || {r: 0, p: -dp};
    state.cell = {r: Math.min(Math.max(cell.r + dr, 0), state.rows.length - 1),
      p: Math.min(Math.max(cell.p + dp, 0), kLine - 1)};
    drawMosaic();
    pointAt($('mosaic'), kLeft + (state.cell.p + 1) * kCellWidth,
        4 + (state.cell.r + 1) * kCellHeight,
        cellWords(state.cell.r, state.cell.p) ||
        say(words.printed_by, state.rows[state.cell.r].line + 1,
            facts.alphabet[state.cell.p], words.none));
    e.preventDefault();
    e.stopPropagation();
  });
}

function listenTimeline() {
  $('timeline').addEventListener('keydown', (e) => {
    const moves = {ArrowLeft: -1, ArrowRight: 1};
    const turns = state.timeline.turns;
    if (!(e.key in moves) || !turns.length) return;
    const at = turns.indexOf(state.pointed);
    const next = at < 0 ? (moves[e.key] > 0 ? 0 : turns.length - 1) :
        Math.min(Math.max(at + moves[e.key], 0), turns.length - 1);
    state.pointed = turns[next];
    drawTimeline();
    const turn = run.turn[state.pointed];
    const span = Math.max(state.timeline.to - state.timeline.from, 1);
    pointAt($('timeline'), kLeft + (turn.boxTo - state.timeline.from) /
        span * kTimelineWidth, (turn.child - 1) * kLaneHeight + 8 + kBoxTop +
        kBoxHeight, say(words.legend, turn.child) + ': ' +
        (turn.text.replace(/\n$/, '') || words.prints_nothing) +
        (turnWords(state.pointed) ? '; ' + turnWords(state.pointed) : ''));
    e.preventDefault();
    e.stopPropagation();
  });
  $('timeline').addEventListener('mousemove', (e) => {
    const [x, y] = where($('timeline'), e);
    const timeline = state.timeline;
    const child = Math.floor((y - 8) / kLaneHeight) + 1;
    const span = Math.max(timeline.to - timeline.from, 1);
    const t = timeline.from + (x - kLeft) / kTimelineWidth * span;
    const k = timeline.turns.find((j) => {
      const turn = run.turn[j];
      const from = turn.boxFrom;
      return turn.child === child && t >= from - span / 200 &&
          t <= turn.boxTo + span / 200;
    });
    showTip(e, turnWords(k));
  });
}

// What a cell or a turn says when pointed at, by the mouse or by the
// arrow keys, shown beside it and told to a screen reader.
function listenPointers() {
  listenMosaic();
  listenTimeline();
  for (const id of ['mosaic', 'timeline']) {
    $(id).addEventListener('blur', () => {
      $('tip').hidden = true;
      state.cell = null;
      state.pointed = undefined;
      draw();
    });
    $(id).addEventListener('mouseleave', () => ($('tip').hidden = true));
  }
}

// Home and End: the run's start or its end, from anywhere.
function showEnd(t) {
  pause();
  state.lost = -1;
  show(t, true);
  announce();
}

// Whether the single-key shortcuts act: a reader of the page whose keys
// type letters (a screen reader, speech) turns them off, and the page
// keeps that for the next one.
const kKeysOff = 'alphaview.keys';
function listenKeysOn() {
  const on = $('keys-on');
  on.checked = kept(kKeysOff) !== 'off';
  on.addEventListener('change',
      () => keep(kKeysOff, on.checked ? 'on' : 'off'));
}

// The player's parts: its controls, the turn shown and the pictures.
const kPlayerParts = ['player', 'predict', 'frame', 'overview-part',
  'mosaic-part', 'timeline-part'];
const playerFocused = () =>
  kPlayerParts.some((id) => $(id).contains(document.activeElement));

// The page's keys.
function listenKeys() {
  listenKeysOn();
  document.addEventListener('keydown', (e) => {
    const target = e.target;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (target.tagName === 'INPUT' || target.tagName === 'SELECT') return;
    const typing = target.tagName === 'BUTTON' &&
        (e.key === ' ' || e.key === 'Enter');
    if (typing) return;
    // A key of one character acts only where the player has the focus,
    // and only while they are on (WCAG 2.1.4).
    if (e.key.length === 1 && (!$('keys-on').checked || !playerFocused())) {
      return;
    }
    switch (e.key) {
      case ' ': state.playing ? pause() : play(); break;
      case 'ArrowRight': step(1); break;
      case 'ArrowLeft': step(-1); break;
      case '+': case '=': setSpeed(state.speed - 1); break;
      case '-': setSpeed(state.speed + 1); break;
      case 'Home': showEnd(run.start); break;
      case 'End': showEnd(run.end); break;
      case 'PageDown': moveToLine(state.line + kWindowLines); break;
      case 'PageUp': moveToLine(state.line - kWindowLines); break;
      case 'n': case 'N': nextLost(1); break;
      case 'p': case 'P': nextLost(-1); break;
      case 'g': case 'G': $('line').focus(); $('line').select(); break;
      case 'l': case 'L': setLanguage(pages.shown + 1, true); break;
      default: return;
    }
    e.preventDefault();
  });
}

export function listen() {
  listenQuiz();
  listenControls();
  listenOverview();
  listenPointers();
  listenKeys();
}

// The turn whose last store is the moment shown, from 1; 0 for none.
function stepTurn() {
  if (!run.moments || state.atEnd) return 0;
  const at = upperBound(run.moments, state.t) - 1;
  return at >= 0 && run.moments[at] === state.t ? run.momentTurn[at] + 1 : 0;
}

// What the page shows now, for a program that drives it.
window.alphaviewPage = {
  state: () => ({
    ready: document.body.dataset.ready,
    language: pages.languages[pages.shown].name,
    playing: state.playing,
    speed: kSpeeds[state.speed],
    t: state.t,
    atEnd: state.atEnd,
    line: lineAt(state.t) + 1,
    windowLine: state.line + 1,
    lines: run.lines ? run.lines.length : 0,
    turns: run.turn ? run.turn.length : 0,
    characters: run.text ? run.text.filter((c, k) => c !== 10 &&
        run.owner[k] > 0).length : 0,
    timelineTurns: state.timeline ? state.timeline.turns.slice() : [],
    timelineLost: state.timeline ? state.timeline.lost.length : 0,
    lost: state.lost,
    lostTotal: run.lost ? run.lost.length : 0,
    lostTurn: state.lost >= 0 ? run.lost[state.lost].turn : -1,
    lostKind: state.lost >= 0 ? run.lost[state.lost].kind : null,
    where: $('where').textContent,
    cursor: $('cursor').textContent,
    children: Array.from($('children').children, (item) => item.textContent),
    lineNow: $('line-now').textContent,
    // The turn whose last store is the moment shown, from 1, as every
    // view numbers turns; 0 between stores.
    stepTurn: stepTurn(),
  }),
  turn: (k) => turnFields(run.turn[k]),
  // The turn of the run's first lost update, or -1.
  firstLost: () => (run.lost.length ? run.lost[0].turn : -1),
  readWords: (k) => readWords(k),
  storeWords: (k) => storeWords(k),
  // The predict mode's round: its questions, the one asked, the answers.
  round: () => (state.round ? {
    predicting: !!state.predicting,
    questions: state.round.questions.map((q) => ({turn: q.turn + 1,
      kind: q.kind, value: q.value})),
    at: state.round.at, answered: state.round.answered,
    answers: state.round.answers.slice(),
    window: state.round.window.length,
  } : null),
  // The worksheet made ready for paper, as its button makes it before it
  // prints: a program prints it itself.
  worksheet: () => {
    const made = buildSheet();
    if (made) document.body.classList.add('worksheet');
    return made;
  },
};

// A race opens at its first lost update, a run without one at its start:
// where there is something to see, never at the run's end.
function openWhereItTeaches() {
  if (run.lost.length) {
    goToLost(0);
  } else {
    state.timeline = buildTimeline(run.start);
    show(run.start, true);
  }
}

// The run read and shown; a page that cannot read it says so, in place
// of the parts it cannot show.
export async function start() {
  try {
    setFacts(JSON.parse($('facts').textContent),
        JSON.parse($('words').textContent));
    const names = pages.languages.map((language) => language.name);
    useLanguage(chooseLanguage(names, navigator.languages || [],
        keptLanguage(), pages.shown));
    label();
    readRun(await unpack());
    state.line = Math.min(facts.window_line, Math.max(run.lines.length - 1, 0));
    state.timeline = buildTimeline(facts.window_from);
    label();
    openWhereItTeaches();
    listen();
  } catch (error) {
    const failure = $('failure');
    failure.textContent =
        say(words.broken_page, String(error.message || error));
    failure.hidden = false;
    for (const id of ['player', 'frame', 'overview-part', 'mosaic-part',
      'timeline-part']) {
      $(id).hidden = true;
    }
    document.body.dataset.ready = 'broken';
    return;
  }
  $('status').textContent = run.lost.length ? words.ready_lost :
    words.ready_start;
  // The player has the focus from the start: its keys act at once.
  $('play').focus({preventScroll: true});
  // How long the page took to be ready, from its navigation's start.
  document.body.dataset.readyAfter = String(Math.round(performance.now()));
  document.body.dataset.ready = 'yes';
}
start();
