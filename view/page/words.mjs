// What the page says of a value, a turn's read and store, a broken cell,
// a child at a moment and the cursor, as alphaview says them.
import {known} from './columns.mjs';
import {facts, kChildren, kLastPosition, kLine, kTold,
  run, say, state, words} from './context.mjs';
import {plural} from './format.mjs';
import {begunAt, cursorAt, reached, upperBound} from './turns.mjs';

// The words of a value, a read and a store, as alphaview says them.
export function positionName(value) {
  if (value < kLine) {
    return facts.alphabet[value] === ' ' ? '_' : facts.alphabet[value];
  }
  return String(value);
}
export function readWords(k) {
  const turn = run.turn[k];
  if (!turn.readTold) return '';
  const value = positionName(turn.read);
  if (turn.shared < 0) {
    return say(turn.readOther ? words.read_other : words.read, turn.child,
        value);
  }
  const other = run.turn[turn.shared].child;
  if (turn.pastEnd) {
    return say(words.read_past_end, turn.child, value, other,
        positionName(0));
  }
  return say(words.read_shared, turn.child, value, other);
}
// How far a store over another's value moved the cursor: 0 where both
// values lie past the line's end (or the store is of its 0).
export function movedBy(overwrote, stored) {
  if (overwrote > kLastPosition && (stored > kLastPosition || stored === 0)) {
    return 0;
  }
  return stored - overwrote;
}
export function overWords(by, byOther, overwrote, stored) {
  const value = positionName(overwrote);
  let text = by >= 0 ? say(words.over_child, run.turn[by].child, value) :
    byOther ? say(words.over_other, value) : say(words.over, value);
  const moved = movedBy(overwrote, stored);
  if (moved < 0) text += say(words.moved_back, -moved);
  if (moved > 0) text += say(words.moved_ahead, moved);
  return text;
}
export function storeWords(k) {
  const turn = run.turn[k];
  // A turn cut before its store of 0 tells its store of b + n all the same.
  const whole = turn.told === kTold;
  if (!whole && !(turn.readTold && known(turn.store_at))) return '';
  let text = say(words.stored, turn.child, positionName(turn.stored));
  if (turn.stale) {
    text += overWords(turn.undid, turn.undidOther, turn.overwrote,
        turn.stored);
  } else if (turn.sameValue) {
    text += words.already_there;
  }
  if (turn.wraps && whole) {
    text += say(words.then_wrap, positionName(0));
    if (turn.staleWrap) {
      text += overWords(turn.wrapUndid, turn.wrapUndidOther,
          turn.wrapOverwrote, 0);
    } else if (turn.wrapSameValue) {
      text += words.already_there;
    }
  }
  return text;
}
export function causeWords(cause) {
  let text = cause.twice ? words.twice : words.skipped;
  if (!cause.turns.length && !cause.other) return text + words.no_cause;
  if (cause.other) text += ': ' + words.other_cause;
  cause.turns.slice(0, 4).forEach((k, j) => {
    const printed = cause.printers.includes(k);
    text += (j === 0 && !cause.other ? ': ' : '; ') +
        (printed ? readWords(k) : storeWords(k));
  });
  return text;
}

// A child's line at t, as the terminal's slow motion says it.
export function childLine(child, t) {
  const turns = run.turnsOf[child];
  const after = upperBound(turns, t, (k) => begunAt(run.turn[k]));
  if (after === 0) return say(words.not_begun, child);
  const index = turns[after - 1];
  const turn = run.turn[index];
  if (facts.guarded && (!known(turn.held_from) || t < turn.held_from)) {
    return say(words.waiting, child);
  }
  // While a class predicts, a turn's characters tell what it will read.
  if (state.predicting && turn.readTold && !reached(turn.read_at, t)) {
    return say(words.will_read, child);
  }
  const parts = [];
  const told = turn.told === kTold;
  if (!turn.readTold) {
    parts.push(say(words.not_told, child));
  } else if (reached(turn.read_at, t)) {
    parts.push(readWords(index));
  }
  const chunk = turn.text.replace(/\n$/, '');
  let done = 0;
  const from = run.firstByte[index] < 0 ? run.text.length :
    run.firstByte[index];
  for (let at = from, seen = 0; at < run.text.length && seen < chunk.length;
    ++at) {
    if (run.owner[at] !== child) continue;
    ++seen;
    if (run.at[at] <= t) done = seen;
  }
  if (!chunk.length) {
    parts.push(words.prints_nothing);
  } else if (done === chunk.length) {
    parts.push(say(words.printed, chunk));
  } else if (done === 0) {
    parts.push(say(words.about_to, chunk));
  } else {
    parts.push(say(words.printing, chunk.slice(0, done), chunk.slice(done)));
  }
  if (turn.readTold && !told) {
    parts.push(words.cut_store);
  } else if (told) {
    // Between its last character and its store, it is about to store.
    // While a class predicts, the value is its to tell.
    parts.push(reached(turn.store_at, t) ? storeWords(index) :
        say(done === chunk.length ? words.about_to_store : words.will_store,
            state.predicting ? '?' : positionName(turn.stored)));
  }
  return parts.join('; ');
}

export function cursorLine(t) {
  const seen = cursorAt(t);
  let text = !facts.recorded ? words.cursor_not_kept :
      !known(seen) ? words.cursor_not_yet :
      say(words.cursor, positionName(seen), seen);
  if (facts.guarded) {
    const holders = [];
    for (let child = 1; child <= kChildren; ++child) {
      const turns = run.turnsOf[child];
      const last = upperBound(turns, t, (k) => begunAt(run.turn[k])) - 1;
      if (last < 0) continue;
      const turn = run.turn[turns[last]];
      if (known(turn.held_from) && turn.held_from <= t &&
          (!known(turn.held_to) || t < turn.held_to)) {
        holders.push(String(child));
      }
    }
    text += '   ' + (holders.length ?
        say(plural(words.lock_held, holders.length), holders.join(', ')) :
        words.lock_free);
  }
  return text;
}
