// A round of predictions: the reads and stores of the real run that a
// student predicts one at a time, around a lost update or from the moment
// shown, and whether an answer is the value the child read or stored.
import {known} from './columns.mjs';
import {facts, kTold, run} from './context.mjs';
import {begunAt, lostMoment, upperBound} from './turns.mjs';
import {positionName} from './words.mjs';

// A round holds no more than a class answers at one sitting; before a
// lost update, the turns that lead to it.
export const kMostQuestions = 12;
export const kTurnsBefore = 2;
export const kTurnsFrom = 4;

// The reads and stores of the turns given (indices of turns), in the
// order they happened: a read at its start, a store at its moment. A
// store of 0 after a newline is no question: it is always 0.
export function questionsOf(turns, indices) {
  const questions = [];
  for (const k of indices) {
    const turn = turns[k];
    if (turn.readTold && known(turn.read_at)) {
      questions.push({turn: k, kind: 'read', at: turn.read_at,
        value: turn.read});
    }
    if (turn.told === kTold && known(turn.store_at)) {
      questions.push({turn: k, kind: 'store', at: turn.store_at,
        value: turn.stored});
    }
  }
  return questions.sort((a, b) => a.at - b.at || a.turn - b.turn ||
      (a.kind === 'read' ? -1 : 1));
}

const range = (from, to) =>
  Array.from({length: Math.max(to - from + 1, 0)}, (_, j) => from + j);

// The round that leads to lost update index: from the turns before the
// first of the two whose accesses met, to the access that lost it.
export function roundAround(index) {
  const entry = run.lost[index];
  const turn = run.turn[entry.turn];
  const other = entry.kind === 'read' ? turn.shared :
      entry.kind === 'store' ? turn.undid : turn.wrapUndid;
  const first = Math.min(other >= 0 ? other : entry.turn, entry.turn);
  const end = lostMoment(entry);
  const all = questionsOf(run.turn,
      range(Math.max(first - kTurnsBefore, 0), entry.turn))
      .filter((q) => q.at <= end);
  return all.slice(-kMostQuestions);
}

// The round from moment t on: the turns that begin after it.
export function roundFrom(t) {
  const from = upperBound(run.turn, t, begunAt);
  const indices = range(from, Math.min(from + kTurnsFrom, run.turn.length) - 1);
  return questionsOf(run.turn, indices).slice(0, kMostQuestions);
}

// Whether a student's answer is the value: the character the table prints
// at that place, quoted or not, or its number; "_" or a space for the
// table's space.
export function isRight(answer, value) {
  const given = answer.trim().replace(/^(["'\u2018\u201c])(.*)[\u2019\u201d"']$/,
      '$2');
  if (given === String(value)) return true;
  if (value >= facts.alphabet.length) return false;
  if (facts.alphabet[value] === ' ') {
    return given === '_' || (given === '' && answer.length > 0);
  }
  return given === positionName(value);
}

// The tally of a round: how many answered, how many right.
export function tally(answers) {
  const given = answers.filter((a) => a !== undefined);
  return {asked: given.length, right: given.filter((a) => a.right).length};
}
