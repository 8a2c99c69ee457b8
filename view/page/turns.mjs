// A turn's moments and what follows from them: when it began, its lost
// updates, where the bytes and lines stand at a moment, the timeline's
// turns around one, and the cursor then.
import {known} from './columns.mjs';
import {facts, kMoments, kWindowTurns, run} from './context.mjs';

export const begunAt = (turn) => (known(turn.begun) ? turn.begun : turn.wait);
export const reached = (at, t) => !known(at) || t >= at;
// A turn's lost updates: its read's, a stale store of its advance, a
// stale store of 0 after its newline.
export function lostOf(k, into) {
  const turn = run.turn[k];
  if (turn.readLost) into.push({turn: k, kind: 'read'});
  if (turn.stale) into.push({turn: k, kind: 'store'});
  if (turn.staleWrap) into.push({turn: k, kind: 'wrap'});
}

export function upperBound(array, value, key = (x) => x) {
  let low = 0;
  let high = array.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (key(array[middle]) <= value) low = middle + 1; else high = middle;
  }
  return low;
}
// The bytes printed by t: those before the first that came later.
export const printedBy = (t) => upperBound(run.byLatest, t);
// The line being printed at t: after a newline, the next one, where the
// run goes on.
export const lineAt = (t) => (run.lines ? Math.min(
    upperBound(run.lineBegins, printedBy(t)) - 1,
    Math.max(run.lines.length - 1, 0)) : 0);

export function buildTimeline(opens) {
  const turns = [];
  const begin = upperBound(run.endSoFar, opens - 0.5);
  for (let k = begin; k < run.turn.length; ++k) {
    if (turns.length === kWindowTurns) break;
    const turn = run.turn[k];
    if (!(turn.boxTo >= opens)) continue;
    if (!turn.text.length && !facts.guarded) continue;
    turns.push(k);
  }
  let from = 0;
  let to = 0;
  turns.forEach((k, j) => {
    const turn = run.turn[k];
    const f = facts.guarded ? turn.wait : turn.boxFrom;
    const e = turn.boxTo;
    from = j === 0 ? f : Math.min(from, f);
    to = j === 0 ? e : Math.max(to, e);
  });
  // The lines its turns printed in, marked beside the mosaic.
  let first = -1;
  let lastLine = -1;
  if (turns.length) {
    for (let k = 0; k < run.lineStart.length; ++k) {
      const begunByEnd = run.lineStart[k] <= to;
      const onAtStart = k + 1 === run.lineStart.length ||
          run.lineStart[k + 1] >= from;
      if (!begunByEnd || !onAtStart) continue;
      if (first < 0) first = k;
      lastLine = k;
    }
  }
  const lost = [];
  if (facts.recorded) {
    for (const k of turns) lostOf(k, lost);
  }
  return {turns, from, to, first, last: lastLine, opens, lost};
}

// Where a step from moment t goes: to the next turn's last store after
// it, or the last one before it; past the last, the run's end, before the
// first, its start.
export function stepMoment({moments, start, end}, t, direction) {
  if (direction > 0) {
    const at = upperBound(moments, t);
    return at < moments.length ? moments[at] : end;
  }
  let at = upperBound(moments, t) - 1;
  while (at >= 0 && moments[at] >= t) --at;
  return at >= 0 ? moments[at] : start;
}

// A lost update's moment: by the end of its read, or of its store.
export function lostMoment(entry) {
  const turn = run.turn[entry.turn];
  const at = entry.kind === 'read' ? [turn.read_to, turn.read_at] :
      entry.kind === 'store' ? [turn.store_at] : [turn.wrap_to, turn.wrap_from];
  const first = at.find(known);
  return first === undefined ? begunAt(turn) : first;
}

export function lostIndexOf(entry) {
  const at = upperBound(run.lost, entry.turn, (e) => e.turn);
  for (let k = at - 1; k >= 0 && run.lost[k].turn === entry.turn; --k) {
    if (run.lost[k].kind === entry.kind) return k;
  }
  return -1;
}

// The cursor as the recorder last saw it by t: among the turns begun by
// then, from the latest back, until none before could have seen it later.
export function cursorAt(t) {
  let best = -Infinity;
  let value = NaN;
  let bestTurn = -1;
  for (let k = upperBound(run.turn, t, begunAt) - 1; k >= 0; --k) {
    if (run.seenSoFar[k] < best) break;
    for (let c = 0; c < kMoments.length; ++c) {
      const j = k * kMoments.length + c;
      const at = run.seenAt[j];
      // A turn's moments in their order: at one time, what an access
      // left comes after what it found.
      if (at <= t && (at > best || (at === best && bestTurn === k))) {
        bestTurn = k;
        value = run.seenCursor[j];
        best = at;
      }
    }
  }
  return value;
}
