// The run read from its columns into arrays a turn, a byte and a line,
// with what the page looks up again and again.
import {known, numbers, unfold, ungroup} from './columns.mjs';
import {facts, kChildren, kLine, kMoments, run} from './context.mjs';
import {begunAt, lostOf} from './turns.mjs';

export const decoder = new TextDecoder();

// Each time from the one it follows most closely (-1: the clock read),
// in an order that has each base first.
const kTimeNames = ['wait', 'held_from', 'held_to', 'start', 'end',
  'read_at', 'store_at', 'wrap_from', 'wrap_to', 'read_to', 'store_from'];
const kTimeBase = [-1, 0, 1, 5, 3, -1, 10, 6, 7, 5, 4];
const kTimeOrder = [0, 1, 2, 5, 3, 4, 9, 10, 6, 7, 8];
const kEndTime = 4;
// A turn's last moment, among held_to, end, store_at and wrap_to.
const kLastMoments = [2, 4, 6, 8];
const kCursorNames = ['read_from_cursor', 'read_to_cursor',
  'store_from_cursor', 'store_to_cursor', 'wrap_from_cursor',
  'wrap_to_cursor'];
const kTurnNames = ['box', 'begun', 'read', 'stored', 'shared', 'undid',
  'wrap_undid', 'overwrote', 'wrap_overwrote', 'text_length'];
// The moments that alphaview says begin and end a turn's box (by its
// numbers for them: none, the lock's return and the unlock's start, the
// first character's write and the last, the read, the store and the
// wrap's), and made its last store (none, the store, the wrap's), as the
// turn keeps them.
const kBoxMoments = [-1, 1, 2, 3, 4, 5, 6, 8];
// The flag of a turn that prints a newline, which the ends' groups use.
const kWrapsBit = 9;
const kLastStores = [-1, 6, 8];

// The turns' columns, each as many numbers as there are turns.
function turnColumns(columns) {
  const flags = numbers(columns.flags);
  const get = (name) => {
    const values = numbers(columns[name]);
    if (values.length !== flags.length) {
      throw new Error('column ' + name + ' is short');
    }
    return values;
  };
  const got = {flags, times: kTimeNames.map(get),
    cursors: kCursorNames.map(get)};
  for (const name of kTurnNames) got[name] = get(name);
  return got;
}

// The turns' ends come grouped by their chunk's length (1 to 3, else 0)
// and whether they print a newline, each group in the turns' order: back
// in the turns' order.
function endsInTurnsOrder(c) {
  const n = c.flags.length;
  const group = new Uint8Array(n);
  for (let k = 0; k < n; ++k) {
    const chunk = unfold(c.stored[k]);
    group[k] = (chunk >= 1 && chunk <= 3 ? chunk : 0) * 2 +
      ((c.flags[k] >> kWrapsBit) & 1);
  }
  c.times[kEndTime] = ungroup(c.times[kEndTime], group, 8);
}

// A turn's fields are kept side by side in arrays of the run's, a turn a
// slot or a few: as a turn's own, each would be a value of its own for
// the collector to trace, two dozen for each of half a million turns.
const kMomentsOfTurn = 13;
const kBegun = 11;
const kLastSeen = 12;
let moments = new Float64Array(0);
const momentOf = (turn, m) => moments[turn.index * kMomentsOfTurn + m];
const chosen = (turn, m) => (m >= 0 ? momentOf(turn, m) : NaN);
let flagsOf = new Uint16Array(0);
let boxesOf = new Uint8Array(0);
// Each turn's read, store, and what its store and wrap overwrote.
let valuesOf = new Float64Array(0);
// Each turn's other reader, and the turns its store and wrap undid.
let othersOf = new Int32Array(0);
// Each turn's characters, from turnTextAt[k] to turnTextAt[k + 1] in
// turnTextBytes: those carried as they are (in UTF-8), else the bytes
// placed as its own.
let turnTextAt = new Int32Array(1);
let turnTextBytes = new Uint8Array(0);
let carriedOf = new Uint8Array(0);
const turnFlag = (turn, bit) => (flagsOf[turn.index] >> bit) & 1;

// A turn of the run, as the page's data packs it.
class Turn {
  constructor(index) {
    this.index = index;
  }
  get child() { return flagsOf[this.index] & 3; }
  get told() { return (flagsOf[this.index] >> 2) & 7; }
  // Whether its read is told, and whether that read lost an update.
  get readTold() { return turnFlag(this, 5); }
  get stale() { return turnFlag(this, 6); }
  get readLost() { return turnFlag(this, 7); }
  get sameValue() { return turnFlag(this, 8); }
  get wraps() { return turnFlag(this, kWrapsBit); }
  get staleWrap() { return turnFlag(this, 10); }
  get pastEnd() { return turnFlag(this, 11); }
  get wrapSameValue() { return turnFlag(this, 12); }
  get readOther() { return turnFlag(this, 13); }
  get undidOther() { return turnFlag(this, 14); }
  get wrapUndidOther() { return turnFlag(this, 15); }
  get box() { return boxesOf[this.index]; }
  get read() { return valuesOf[this.index * 4]; }
  get stored() { return valuesOf[this.index * 4 + 1]; }
  get overwrote() { return valuesOf[this.index * 4 + 2]; }
  get wrapOverwrote() { return valuesOf[this.index * 4 + 3]; }
  get shared() { return othersOf[this.index * 3]; }
  get undid() { return othersOf[this.index * 3 + 1]; }
  get wrapUndid() { return othersOf[this.index * 3 + 2]; }
  get text() {
    const bytes = turnTextBytes.subarray(turnTextAt[this.index],
        turnTextAt[this.index + 1]);
    return carriedOf[this.index] ? decoder.decode(bytes) :
      String.fromCharCode(...bytes);
  }
  // Where its box begins and ends, and when its last store was made.
  get boxFrom() { return chosen(this, kBoxMoments[this.box & 7]); }
  get boxTo() { return chosen(this, kBoxMoments[(this.box >> 3) & 7]); }
  get storedBy() { return chosen(this, kLastStores[(this.box >> 6) & 3]); }
  get begun() { return momentOf(this, kBegun); }
  get wait() { return momentOf(this, 0); }
  get held_from() { return momentOf(this, 1); }
  get held_to() { return momentOf(this, 2); }
  get start() { return momentOf(this, 3); }
  get end() { return momentOf(this, 4); }
  get read_at() { return momentOf(this, 5); }
  get store_at() { return momentOf(this, 6); }
  get wrap_from() { return momentOf(this, 7); }
  get wrap_to() { return momentOf(this, 8); }
  get read_to() { return momentOf(this, 9); }
  get store_from() { return momentOf(this, 10); }
  // Its latest moment with the cursor.
  get lastSeen() { return momentOf(this, kLastSeen); }
  set lastSeen(t) { moments[this.index * kMomentsOfTurn + kLastSeen] = t; }
}

// A turn's fields as one object of their values, as a test asks for it.
export function turnFields(turn) {
  const fields = {index: turn.index};
  for (const name of Object.getOwnPropertyNames(Turn.prototype)) {
    if (name !== 'constructor') fields[name] = turn[name];
  }
  return fields;
}

// kMoments, as a turn keeps them.
const kSeenMoments = [5, 9, 10, 6, 7, 8];

// The cursor at each turn's moments, NaN where it was not read: each from
// the value it most often is there: the read's, the read; before a store,
// what it overwrote (the read, where it lost no update); after it, the
// value stored.
function readSeen(turn, cursors, k) {
  const from = [turn.read, turn.read,
    turn.stale ? turn.overwrote : turn.read, turn.stored,
    turn.staleWrap ? turn.wrapOverwrote : turn.stored, 0];
  let lastSeen = -Infinity;
  for (let c = 0; c < kSeenMoments.length; ++c) {
    const at = momentOf(turn, kSeenMoments[c]);
    const d = cursors[c][k];
    const j = k * kSeenMoments.length + c;
    const seen = d !== 0 && known(at);
    run.seenAt[j] = seen ? at : NaN;
    run.seenCursor[j] = d !== 0 ? from[c] + unfold(d - 1) : NaN;
    if (seen) lastSeen = Math.max(lastSeen, at);
  }
  turn.lastSeen = lastSeen;
}

// The turns: their flags, times, reads and stores, and the characters
// carried with them; which turns carried theirs.
function readTurns(columns) {
  const c = turnColumns(columns);
  endsInTurnsOrder(c);
  const n = c.flags.length;
  run.turn = new Array(n);
  run.seenAt = new Float64Array(n * kMoments.length);
  run.seenCursor = new Float64Array(n * kMoments.length);
  const value = new Float64Array(kTimeNames.length);
  moments = new Float64Array(n * kMomentsOfTurn);
  flagsOf = Uint16Array.from(c.flags);
  boxesOf = Uint8Array.from(c.box);
  valuesOf = new Float64Array(n * 4);
  othersOf = new Int32Array(n * 3);
  const carried = carriedOf = new Uint8Array(n);
  // Where each carried turn's characters are in the column of them.
  const carriedAt = new Int32Array(n + 1);
  const other = (k, v) => (v === 0 ? -1 : k - unfold(v - 1));
  let anchor = 0;  // the last clock read
  // Each child's clock read follows its last turn's last moment.
  const childLast = new Float64Array(kChildren + 1).fill(NaN);
  let storedBefore = 0;  // by the turn before
  for (let k = 0; k < n; ++k) {
    const child = c.flags[k] & 3;
    const last = childLast[child];
    const begun = c.begun[k] === 0 ? NaN :
      (known(last) ? last : anchor) + unfold(c.begun[k] - 1);
    if (known(begun)) anchor = begun;
    carried[k] = c.text_length[k] > 0;
    for (const m of kTimeOrder) {
      const v = c.times[m][k];
      const base = kTimeBase[m] >= 0 && known(value[kTimeBase[m]]) ?
        value[kTimeBase[m]] : anchor;
      value[m] = v === 0 ? NaN : base + unfold(v - 1);
    }
    for (const m of kLastMoments) {
      if (known(value[m]) && !(value[m] <= childLast[child])) {
        childLast[child] = value[m];
      }
    }
    const read = storedBefore + unfold(c.read[k]);
    const stored = read + unfold(c.stored[k]);
    storedBefore = stored;
    carriedAt[k + 1] = carriedAt[k] + (carried[k] ? c.text_length[k] - 1 : 0);
    const turn = new Turn(k);
    const at = k * kMomentsOfTurn;
    moments.set(value, at);
    moments[at + kBegun] = begun;
    valuesOf[4 * k] = read;
    valuesOf[4 * k + 1] = stored;
    valuesOf[4 * k + 2] = (turn.stale ? stored : 0) + unfold(c.overwrote[k]);
    valuesOf[4 * k + 3] = c.wrap_overwrote[k];
    othersOf[3 * k] = other(k, c.shared[k]);
    othersOf[3 * k + 1] = other(k, c.undid[k]);
    othersOf[3 * k + 2] = other(k, c.wrap_undid[k]);
    readSeen(turn, c.cursors, k);
    run.turn[k] = turn;
  }
  if (carriedAt[n] > columns.turn_text.length) {
    throw new Error('the turns\' characters are short');
  }
  return carriedAt;
}

// The bytes' times come grouped by whether the byte is its turn's first
// (2) and whether it is out of the table (1), each group in the bytes'
// order: back in the bytes' order.
function bytesInOrder(grouped, positions, turnOf, turns) {
  const n = positions.length;
  const group = new Uint8Array(n);
  const begun = new Uint8Array(turns);
  let last = 0;
  for (let k = 0; k < n; ++k) {
    const d = turnOf[k];
    if (d !== 0) last += unfold(d - 1);
    const first = d !== 0 && last >= 0 && last < turns && !begun[last];
    if (first) begun[last] = 1;
    group[k] = (first ? 2 : 0) + (positions[k] === 0 ? 1 : 0);
  }
  // Of another length, the caller refuses it.
  return grouped.length === n ? ungroup(grouped, group, 4) : grouped;
}

// The bytes: each one's character, printer, place, turn and time.
function readBytes(columns, carriedAt) {
  const t = run.turn;
  const n = t.length;
  const owner = run.owner = columns.owner;
  const bytes = owner.length;
  const positions = numbers(columns.position);
  const turnOf = numbers(columns.byte_turn);
  const at = bytesInOrder(numbers(columns.byte_at), positions, turnOf, n);
  if (positions.length !== bytes || at.length !== bytes ||
      turnOf.length !== bytes) {
    throw new Error('the bytes\' columns disagree');
  }
  const text = run.text = new Uint8Array(bytes);
  run.position = new Int16Array(bytes);
  run.at = new Float64Array(bytes);
  run.turnOf = new Int32Array(bytes);
  run.byLatest = new Float64Array(bytes);  // the latest write so far
  const others = columns.text;
  const table = new TextEncoder().encode(facts.alphabet);
  run.lineBegins = [0];
  let otherAt = 0;
  let now = 0;
  const turnLast = new Float64Array(n).fill(NaN);  // each turn's last byte
  let last = 0;
  let most = -Infinity;
  for (let k = 0; k < bytes; ++k) {
    const place = positions[k] - 1;
    run.position[k] = place;
    if (place >= 0) {
      text[k] = table[place];
    } else {
      if (otherAt >= others.length) throw new Error('the text is short');
      text[k] = others[otherAt++];
    }
    const d = turnOf[k];
    if (d !== 0) last += unfold(d - 1);
    if (d !== 0 && (last < 0 || last >= n)) {
      throw new Error('a byte has no turn');
    }
    run.turnOf[k] = d === 0 ? -1 : last;
    let from = now;
    if (d !== 0 && known(turnLast[last])) {
      from = known(t[last].end) ? t[last].end : turnLast[last];
    } else if (d !== 0 && known(t[last].start)) {
      from = t[last].start;
    }
    now = from + unfold(at[k]);
    if (d !== 0) turnLast[last] = now;
    run.at[k] = now;
    most = Math.max(most, now);
    run.byLatest[k] = most;
    if (text[k] === 10) run.lineBegins.push(k + 1);
  }
  placeTurnsText(columns.turn_text, carriedAt);
}

// Each turn's characters, side by side: those carried, else the bytes
// placed as its own, in their order.
function placeTurnsText(carriedText, carriedAt) {
  const n = run.turn.length;
  const count = new Int32Array(n);
  for (let k = 0; k < run.turnOf.length; ++k) {
    const turn = run.turnOf[k];
    if (turn >= 0 && !carriedOf[turn]) ++count[turn];
  }
  turnTextAt = new Int32Array(n + 1);
  for (let k = 0; k < n; ++k) {
    turnTextAt[k + 1] = turnTextAt[k] +
      (carriedOf[k] ? carriedAt[k + 1] - carriedAt[k] : count[k]);
  }
  turnTextBytes = new Uint8Array(turnTextAt[n]);
  const next = turnTextAt.slice(0, n);
  for (let k = 0; k < n; ++k) {
    if (carriedOf[k]) {
      turnTextBytes.set(carriedText.subarray(carriedAt[k], carriedAt[k + 1]),
          turnTextAt[k]);
    }
  }
  for (let k = 0; k < run.turnOf.length; ++k) {
    const turn = run.turnOf[k];
    if (turn >= 0 && !carriedOf[turn]) {
      turnTextBytes[next[turn]++] = run.text[k];
    }
  }
}

// The lines at a glance, and when each began.
function readLines(columns) {
  const glance = numbers(columns.line_glance);
  run.lines = Array.from(glance, (v) => ({broken: v & 1, printer: v >> 1}));
  let lineStart = 0;
  run.lineStart = Array.from(numbers(columns.line_start),
      (v) => (lineStart += unfold(v)));
}

// The broken cells' causes, by line and place, and the turns each names,
// in one array.
function readCauses(columns) {
  const causeLine = numbers(columns.cause_line);
  const causePlace = numbers(columns.cause_place);
  const causeTurns = numbers(columns.cause_turns);
  const causeTurn = numbers(columns.cause_turn);
  const causes = causeLine.length;
  if (causePlace.length !== causes || causeTurns.length !== causes) {
    throw new Error('the causes\' columns disagree');
  }
  run.causeKey = new Float64Array(causes);
  run.causeFrom = new Uint32Array(causes + 1);
  run.causeTwice = new Uint8Array(causes);
  run.causeOther = new Uint8Array(causes);
  run.causeTurn = new Float64Array(causeTurn.length);
  let line = 0;
  let turnAt = 0;
  let lastFirst = 0;
  for (let k = 0; k < causes; ++k) {
    line += causeLine[k];
    run.causeKey[k] = line * kLine + Math.floor(causePlace[k] / 4);
    run.causeTwice[k] = causePlace[k] & 1;
    run.causeOther[k] = (causePlace[k] >> 1) & 1;
    run.causeFrom[k] = turnAt;
    let previous = lastFirst;
    for (let j = 0; j < causeTurns[k]; ++j) {
      if (turnAt >= causeTurn.length) throw new Error('the causes are short');
      previous += unfold(causeTurn[turnAt]);
      run.causeTurn[turnAt++] = previous;
      if (j === 0) lastFirst = previous;
    }
  }
  run.causeFrom[causes] = turnAt;
}

// The moments a step stops at, as alphaview found them: each turn's last
// store, in time order (turns at one moment in their own order), and
// whose store each is.
function readSteps(columns) {
  const steps = numbers(columns.step_turn);
  run.momentTurn = new Int32Array(steps.length);
  run.moments = new Float64Array(steps.length);
  let k = 0;
  for (let s = 0; s < steps.length; ++s) {
    k += unfold(steps[s]);
    const at = k >= 0 && k < run.turn.length ? run.turn[k].storedBy : NaN;
    if (!known(at) || (s > 0 && at < run.moments[s - 1])) {
      throw new Error('a step is out of its place');
    }
    run.momentTurn[s] = k;
    run.moments[s] = at;
  }
}

// The whole run, from the page's columns.
export function readRun(columns) {
  readBytes(columns, readTurns(columns));
  readLines(columns);
  readCauses(columns);
  readSteps(columns);
  derive();
}

// What the page looks up again and again.
export function derive() {
  run.turnsOf = [];
  for (let c = 0; c <= kChildren; ++c) run.turnsOf.push([]);
  run.turn.forEach((turn, k) => run.turnsOf[turn.child].push(k));
  run.firstByte = new Int32Array(run.turn.length).fill(-1);
  for (let k = run.text.length; k-- > 0;) {
    if (run.turnOf[k] >= 0) run.firstByte[run.turnOf[k]] = k;
  }
  run.endSoFar = [];
  run.seenSoFar = new Float64Array(run.turn.length);
  let seen = -Infinity;
  run.turn.forEach((turn, k) => {
    seen = Math.max(seen, turn.lastSeen);
    run.seenSoFar[k] = seen;
  });
  let latest = -Infinity;
  for (const turn of run.turn) {
    const end = turn.boxTo;
    if (known(end)) latest = Math.max(latest, end);
    run.endSoFar.push(latest);
  }
  const ends = [0];
  if (run.text.length) ends.push(run.byLatest[run.text.length - 1]);
  if (run.turn.length) ends.push(latest);
  if (run.moments.length) ends.push(run.moments[run.moments.length - 1]);
  run.end = Math.max(...ends.filter(Number.isFinite));
  // From the run's start, or the first turn's, if that came earlier.
  const first = run.turn.length ? (facts.guarded ? run.turn[0].wait :
    begunAt(run.turn[0])) : NaN;
  run.start = known(first) ? Math.min(0, first) : 0;
  // Every lost update of the run, in the order of its turns.
  run.lost = [];
  if (facts.recorded) {
    run.turn.forEach((turn, k) => lostOf(k, run.lost));
  }
}
