// The page's pictures, drawn for the moment shown: every line at a
// glance, the window's mosaic, the timeline, and the turn in words.
import {known} from './columns.mjs';
import {$, facts, kChildren, kLine, kPerMillisecond,
  kPerSecond, kTold, kWindowLines, run, say, state,
  words} from './context.mjs';
import {plural} from './format.mjs';
import {goToLost, keepInView} from './player.mjs';
import {lineAt, lostIndexOf, printedBy, upperBound} from './turns.mjs';
import {childLine, cursorLine, positionName, readWords,
  storeWords} from './words.mjs';

export const kWidth = 960;
export const kLeft = 50;
export const kCellWidth = 14;
export const kCellHeight = 16;
export const kLaneHeight = 74;
export const kBoxTop = 14;
export const kBoxHeight = 22;
export const kTimelineWidth = kWidth - kLeft - 50;
export function canvas(id, height) {
  const element = $(id);
  const ratio = 2;
  if (element.width !== kWidth * ratio || element.height !== height * ratio) {
    element.width = kWidth * ratio;
    element.height = height * ratio;
    element.style.maxWidth = kWidth + 'px';
  }
  const context = element.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, kWidth, height);
  context.fillStyle = '#fff';
  context.fillRect(0, 0, kWidth, height);
  context.textBaseline = 'alphabetic';
  return context;
}

export function drawOverview() {
  const lines = run.lines;
  const c = canvas('overview', 40);
  const element = $('overview');
  if (!lines.length) return;
  const width = kWidth - kLeft - 20;
  const per = width / lines.length;
  for (let k = 0; k < lines.length; ++k) {
    const x = kLeft + per * k;
    c.fillStyle = facts.colors[lines[k].printer];
    c.fillRect(x, 6, Math.max(per, 0.6), 12);
    c.fillStyle = lines[k].broken ? '#d00' : '#ddd';
    c.fillRect(x, 19, Math.max(per, 0.6), 5);
  }
  const shown = Math.min(kWindowLines, lines.length - state.line);
  c.strokeStyle = '#000';
  c.lineWidth = 1.5;
  c.strokeRect(kLeft + per * state.line - 1, 4,
      Math.max(per * shown, 2) + 2, 22);
  // Where the play is.
  const now = lineAt(state.t);
  c.fillStyle = '#000';
  c.beginPath();
  const x = kLeft + per * (now + 0.5);
  c.moveTo(x, 27);
  c.lineTo(x - 5, 36);
  c.lineTo(x + 5, 36);
  c.fill();
  element.setAttribute('aria-valuemax', String(lines.length));
  element.setAttribute('aria-valuenow', String(state.line + 1));
  element.setAttribute('aria-valuetext', say(words.overview_value,
      state.line + 1, state.line + shown, lines.length));
}

// The window's lines: for each, each place's printers, the bytes they
// printed, and whether it ended.
export function mosaicRows() {
  const rows = [];
  for (let line = state.line; line < state.line + kWindowLines &&
      line < run.lineBegins.length && run.lineBegins[line] < run.text.length;
    ++line) {
    const cells = [];
    for (let p = 0; p < kLine; ++p) cells.push([]);
    let k = run.lineBegins[line];
    for (; k < run.text.length && run.text[k] !== 10; ++k) {
      if (run.position[k] >= 0) cells[run.position[k]].push(k);
    }
    rows.push({line, cells, ended: k < run.text.length});
  }
  return rows;
}

export function cellCause(line, place, cell) {
  const key = line * kLine + place;
  const at = upperBound(run.causeKey, key) - 1;
  if (at < 0 || run.causeKey[at] !== key) return null;
  return {twice: run.causeTwice[at], other: run.causeOther[at],
    turns: Array.from(
      run.causeTurn.subarray(run.causeFrom[at], run.causeFrom[at + 1])),
  printers: cell.map((k) => run.turnOf[k])};
}

// A mosaic cell at place p of the row drawn at y: a stripe for each of
// its printings, faint until it is printed, and its letter.
function drawCell(c, all, p, y, printed) {
  const x = kLeft + p * kCellWidth;
  // While a class predicts, what is still to be printed is not shown,
  // nor which cells end up skipped.
  const cell = state.predicting ? all.filter((k) => k < printed) : all;
  if (!cell.length && !state.predicting) {
    c.strokeStyle = '#999';
    c.lineWidth = 1;
    c.strokeRect(x + 0.5, y + 0.5, kCellWidth - 2, kCellHeight - 2);
  }
  const stripe = cell.length ? (kCellWidth - 1) / cell.length : 0;
  cell.forEach((k, j) => {
    c.globalAlpha = k < printed ? 1 : 0.22;
    c.fillStyle = facts.colors[run.owner[k]];
    c.fillRect(x + stripe * j, y, stripe, kCellHeight - 1);
  });
  c.globalAlpha = 1;
  const letter = facts.alphabet[p];
  if (letter !== ' ') {
    const later = cell.length && cell.every((k) => k >= printed);
    // The ink of the stripe under the letter.
    const under = cell[Math.min(Math.floor(6 / stripe), cell.length - 1)];
    c.fillStyle = !cell.length ? '#6e6e6e' : later ? '#666' :
      facts.inks[run.owner[under]];
    c.fillText(letter, x + 6, y + 11);
  }
}

// The mosaic's lines in words, for those who do not see it.
function listMosaicLines(rows) {
  const list = $('mosaic-text');
  list.textContent = '';
  for (const row of rows) {
    const item = document.createElement('li');
    const twice = [];
    const skipped = [];
    row.cells.forEach((cell, p) => {
      if (facts.alphabet[p] === ' ') return;
      if (cell.length > 1) twice.push(facts.alphabet[p]);
      if (!cell.length) skipped.push(facts.alphabet[p]);
    });
    const line = run.lines[row.line] || {broken: 0, printer: 0};
    item.textContent = !row.ended ? say(words.line_open, row.line + 1) :
        !line.broken ? say(words.line_whole, row.line + 1, line.printer) :
        say(words.line_broken, row.line + 1,
            twice.join(' ') || words.none, skipped.join(' ') || words.none);
    list.appendChild(item);
  }
}

export function drawMosaic() {
  const rows = mosaicRows();
  const top = 4;
  const c = canvas('mosaic', Math.max(rows.length, 1) * kCellHeight + top + 4);
  c.font = '12px sans-serif';
  const timeline = state.timeline;
  const printed = printedBy(state.t);
  rows.forEach((row, r) => {
    const y = top + r * kCellHeight;
    c.fillStyle = '#000';
    c.textAlign = 'right';
    c.font = '12px sans-serif';
    c.fillText(String(row.line + 1), kLeft - 6, y + 12);
    if (timeline.first >= 0 && row.line >= timeline.first &&
        row.line <= timeline.last) {
      c.fillRect(kLeft + kLine * kCellWidth + 2, y, 5, kCellHeight - 1);
    }
    c.textAlign = 'center';
    c.font = '10px monospace';
    row.cells.forEach((all, p) => drawCell(c, all, p, y, printed));
  });
  if (state.cell && state.cell.r < rows.length) {
    c.strokeStyle = '#000';
    c.lineWidth = 2;
    c.strokeRect(kLeft + state.cell.p * kCellWidth - 1,
        top + state.cell.r * kCellHeight - 1, kCellWidth + 1, kCellHeight + 1);
  }
  if (!rows.length) {
    c.fillStyle = '#000';
    c.textAlign = 'left';
    c.fillText(words.nothing, kLeft, 16);
  }
  const last = rows.length ? rows[rows.length - 1].line + 1 : 0;
  $('mosaic-title').textContent = rows.length ? say(words.mosaic,
      state.line + 1, last, state.chosen ? words.chosen : words.why) +
      '; ' + words.later : words.nothing;
  listMosaicLines(rows);
  $('mosaic').setAttribute('aria-label', words.mosaic_label);
  state.rows = rows;
}

export function tickStep(span) {
  const rough = span / 6;
  const power = Math.pow(10, Math.floor(Math.log10(rough)));
  for (const m of [1, 2, 5]) if (m * power >= rough) return m * power;
  return 10 * power;
}

// The timeline's title: its turns, its span and start, and their lines.
function timelineTitle(timeline, span) {
  const n = timeline.turns.length;
  let title = say(plural(words.timeline, n), n, span / kPerMillisecond,
      timeline.from / kPerSecond);
  if (timeline.first >= 0) {
    title += timeline.first === timeline.last ?
        say(words.in_line, timeline.first + 1) :
        say(words.in_lines, timeline.first + 1, timeline.last + 1);
  }
  return title;
}

// A lane a child.
function drawLanes(c) {
  c.font = '15px sans-serif';
  for (let child = 1; child <= kChildren; ++child) {
    const y = (child - 1) * kLaneHeight + 8;
    c.strokeStyle = '#ccc';
    c.lineWidth = 1;
    c.beginPath();
    c.moveTo(kLeft, y + kLaneHeight - 4);
    c.lineTo(kLeft + kTimelineWidth, y + kLaneHeight - 4);
    c.stroke();
    c.fillStyle = '#000';
    c.textAlign = 'right';
    c.fillText(String(child), kLeft - 6, y + kBoxTop + 18);
  }
}

// The wait for the lock, hatched before the box.
function drawWait(c, turn, y, color, xOf) {
  c.save();
  c.beginPath();
  const x0 = xOf(turn.wait);
  const w = Math.max(xOf(turn.held_from) - x0, 0.5);
  c.rect(x0, y, w, kBoxHeight);
  c.clip();
  c.strokeStyle = color;
  c.lineWidth = 2;
  for (let s = -kBoxHeight; s < w + kBoxHeight; s += 6) {
    c.beginPath();
    c.moveTo(x0 + s, y + kBoxHeight);
    c.lineTo(x0 + s + kBoxHeight, y);
    c.stroke();
  }
  c.restore();
}

// Whether a point of the timeline lies in what came after the moment
// shown, which is faded.
const later = (at) => !state.atEnd && at > state.t;

// A read or store's tick and value, red with its number where it lost an
// update; where faded, in darker shades that read as well on it (WCAG's
// AA).
function drawMark(c, xOf, at, tickFrom, labelY, label, count) {
  // While a class predicts, what is still to come is not told.
  if (!known(at) || (state.predicting && at > state.t)) return;
  const red = count > 0;
  const faded = later(at);
  c.strokeStyle = red ? '#c00' : '#555';
  c.lineWidth = 1;
  c.beginPath();
  c.moveTo(xOf(at), tickFrom);
  c.lineTo(xOf(at), tickFrom + 4);
  c.stroke();
  c.fillStyle = red ? (faded ? '#a30000' : '#c00') : faded ? '#595959' :
    '#000';
  c.font = (red ? 'bold ' : '') + '13px monospace';
  c.fillText(label + (red ? ' [' + count + ']' : ''), xOf(at), labelY);
}

// Where a turn's box lies: its lane's top, its left and its width.
function boxOf(turn, xOf) {
  const y = (turn.child - 1) * kLaneHeight + 8 + kBoxTop;
  const x = xOf(turn.boxFrom);
  return {y, x, width: Math.max(xOf(turn.boxTo) - x, 2)};
}

// One turn's box, and its wait for the lock.
function drawTurnBox(c, k, xOf) {
  const turn = run.turn[k];
  const {y, x, width} = boxOf(turn, xOf);
  const color = facts.colors[turn.child];
  if (facts.guarded && turn.held_from > turn.wait) {
    drawWait(c, turn, y, color, xOf);
  }
  c.fillStyle = color;
  c.fillRect(x, y, width, kBoxHeight);
  const chosen = state.lost >= 0 ? run.lost[state.lost] : null;
  if ((chosen && chosen.turn === k) || state.pointed === k) {
    c.strokeStyle = '#000';
    c.lineWidth = 2.5;
    c.strokeRect(x - 2, y - 2, width + 4, kBoxHeight + 4);
  }
}

// One turn's read and store, and its characters: in the box where they
// fit, in its ink, or a dark one where the box is faded; else under it.
function drawTurnWords(c, k, xOf, number) {
  const turn = run.turn[k];
  const {y, x, width} = boxOf(turn, xOf);
  c.textAlign = 'center';
  if (facts.recorded && turn.told === kTold) {
    drawMark(c, xOf, turn.read_at, y - 4, y - 6, positionName(turn.read),
        number(k, true));
    drawMark(c, xOf, turn.wraps ? turn.wrap_from : turn.store_at,
        y + kBoxHeight, y + kBoxHeight + 15, turn.wraps ?
          positionName(turn.stored) + '\u2192' + positionName(0) :
          positionName(turn.stored), number(k, false));
  }
  const text = turn.text.replace(/\n/g, '\u21b5').replace(/ /g, '\u2423');
  // Its characters tell what it read: while a class predicts, not before.
  if (!text || (state.predicting && !(turn.read_at <= state.t))) return;
  const fits = width >= 8 * text.length + 4;
  const middle = x + width / 2;
  const faded = later(turn.boxFrom + (middle - x) / width *
      (turn.boxTo - turn.boxFrom));
  c.font = '13px monospace';
  c.fillStyle = !fits ? facts.text_colors[turn.child] : faded ? '#333' :
    facts.inks[turn.child];
  c.fillText(text, middle, fits ? y + 16 : y + kBoxHeight + 29);
}

// The axis, in milliseconds from the timeline's start.
function drawAxis(c, timeline, span, xOf) {
  const axis = kChildren * kLaneHeight + 12;
  const step = tickStep(span / kPerMillisecond);
  c.font = '14px sans-serif';
  c.textAlign = 'center';
  for (let tick = 0; tick * step <= span / kPerMillisecond + 1e-9; ++tick) {
    const x = xOf(timeline.from + tick * step * kPerMillisecond);
    c.strokeStyle = '#ccc';
    c.beginPath();
    c.moveTo(x, axis - 4);
    c.lineTo(x, axis + 2);
    c.stroke();
    c.fillStyle = '#000';
    c.fillText(say(words.ms, tick * step), x, axis + 16);
  }
}

// What came after the moment shown, faded, and the moment, a line.
function drawMoment(c, timeline, xOf) {
  if (state.atEnd || state.t < timeline.from || state.t > timeline.to) return;
  const axis = kChildren * kLaneHeight + 12;
  const x = xOf(state.t);
  c.fillStyle = 'rgba(255,255,255,0.6)';
  c.fillRect(x, 0, kLeft + kTimelineWidth + 40 - x, axis - 4);
  c.strokeStyle = '#000';
  c.lineWidth = 1.5;
  c.beginPath();
  c.moveTo(x, 0);
  c.lineTo(x, axis - 4);
  c.stroke();
}

// The timeline's lost updates, each a way to where it happened.
function listLost(timeline, list) {
  $('lost-title').textContent = timeline.lost.length ?
      say(plural(words.lost, timeline.lost.length), timeline.lost.length) :
      words.no_lost;
  timeline.lost.forEach((entry, j) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = '[' + (j + 1) + '] ' + (entry.kind === 'read' ?
      readWords(entry.turn) : storeWords(entry.turn));
    const index = lostIndexOf(entry);
    if (index === state.lost) item.className = 'here';
    button.addEventListener('click', () => {
      goToLost(index);
      keepInView();
    });
    item.appendChild(button);
    list.appendChild(item);
  });
}

export function drawTimeline() {
  const timeline = state.timeline;
  const c = canvas('timeline', kChildren * kLaneHeight + 40);
  const list = $('lost-list');
  // The list is drawn anew: a focus in it stays there, on the entry
  // chosen, or on the timeline.
  const focused = list.contains(document.activeElement);
  list.textContent = '';
  if (!timeline.turns.length) {
    $('timeline-title').textContent = words.no_turns;
    $('lost-title').textContent = '';
    return;
  }
  const span = Math.max(timeline.to - timeline.from, 1);
  const xOf = (t) => kLeft + (t - timeline.from) / span * kTimelineWidth;
  $('timeline-title').textContent = timelineTitle(timeline, span);
  drawLanes(c);
  const number = (k, read) => timeline.lost.findIndex(
      (entry) => entry.turn === k && (entry.kind === 'read') === read) + 1;
  for (const k of timeline.turns) drawTurnBox(c, k, xOf);
  drawMoment(c, timeline, xOf);
  for (const k of timeline.turns) drawTurnWords(c, k, xOf, number);
  drawAxis(c, timeline, span, xOf);
  $('timeline').setAttribute('aria-label', words.timeline_label);
  if (!facts.recorded || state.predicting) {
    $('lost-title').textContent = '';
    return;
  }
  listLost(timeline, list);
  if (focused) {
    (list.querySelector('li.here button') || $('timeline')).focus(
        {preventScroll: true});
  }
}

export function drawFrame() {
  const t = state.t;
  const line = lineAt(t);
  $('where').textContent = state.atEnd ? say(words.at_end, line + 1) :
      say(words.at, t / kPerSecond, line + 1);
  $('cursor').textContent = cursorLine(t);
  const children = $('children');
  children.textContent = '';
  for (let child = 1; child <= kChildren; ++child) {
    const item = document.createElement('li');
    item.style.color = facts.text_colors[child];
    item.textContent = childLine(child, t);
    children.appendChild(item);
  }
  // The line being printed, each character in its printer's colour.
  const now = $('line-now');
  now.textContent = '';
  const printed = printedBy(t);
  const begin = run.lineBegins[line] || 0;
  for (let k = begin; k < printed && run.text[k] !== 10; ++k) {
    const letter = document.createElement('span');
    letter.style.color = facts.text_colors[run.owner[k]];
    letter.textContent = String.fromCharCode(run.text[k]);
    now.appendChild(letter);
  }
  const slider = $('moment');
  const span = Math.max(run.end - run.start, 1);
  slider.value = String(Math.round((t - run.start) / span * 1e6));
  slider.setAttribute('aria-valuetext', $('where').textContent);
  $('lost-count').textContent = state.lost >= 0 ?
      say(words.lost_at, state.lost + 1, run.lost.length) :
      !run.lost.length ? words.no_lost_count :
      say(plural(words.lost_count, run.lost.length), run.lost.length);
  $('play').textContent = state.playing ? words.pause : words.play;
  $('play').setAttribute('aria-pressed', state.playing ? 'true' : 'false');
}

export function draw() {
  drawOverview();
  drawMosaic();
  drawTimeline();
  drawFrame();
}

// Tells a screen reader where the play now is.
export function announce() {
  const parts = [$('where').textContent, $('cursor').textContent];
  for (const item of $('children').children) parts.push(item.textContent);
  $('status').textContent = parts.join('. ');
}
