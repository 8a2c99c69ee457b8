// What every part of the page shares: the run's facts and words as the
// page carries them, the run once read, and where the play is.
import {format} from './format.mjs';

export const $ = (id) => document.getElementById(id);

// The facts and the words, set once the page is read (setFacts), and the
// language shown (setWords).
export let facts = null;
export let pages = null;
export let words = null;
// The table's length, the last position a chunk may end at before it
// ends the line, and the children's number, from the facts.
export let kLine = 0;
export let kLastPosition = 0;
export let kChildren = 0;
export function setFacts(pageFacts, pageWords) {
  facts = pageFacts;
  pages = pageWords;
  words = pages.languages[pages.shown].words;
  kLine = facts.alphabet.length;
  // A chunk whose end lies past this position ends the line.
  kLastPosition = kLine + 1;
  kChildren = facts.colors.length - 1;
}
export function setWords(shown) {
  words = shown;
}
// The catalog's words with their arguments, in the language shown.
export const say = (template, ...args) =>
  format(template, words.decimal, ...args);

export const kWindowLines = 24;
export const kWindowTurns = 30;
export const kCut = 1;
export const kTold = 3;
// Down to 1/100 000, where a class follows the race a turn at a time.
export const kSpeeds = [1, 0.1, 0.01, 0.001, 1e-4, 1e-5];
// The data's times: whole nanoseconds from the run's start.
export const kPerSecond = 1e9;
export const kPerMillisecond = 1e6;

// The run, as arrays a turn, a byte, a line.
export const run = {};
// The ends of a turn's spans where the recorder read the cursor.
export const kMoments = ['read_at', 'read_to', 'store_from', 'store_at',
  'wrap_from', 'wrap_to'];

// What the page keeps for the next one it opens (localStorage); null, and
// nothing kept, where the browser keeps nothing for a file.
export function kept(name) {
  try {
    return window.localStorage.getItem(name);
  } catch {
    return null;
  }
}
export function keep(name, value) {
  try {
    window.localStorage.setItem(name, value);
  } catch {
    // Kept for this page alone.
  }
}

// Where the play is: the moment shown, the window's first line, the
// timeline's turns, and the lost update chosen.
export const state = {
  t: 0, line: 0, playing: false, speed: 0, lost: -1, timeline: null,
  atEnd: true, last: 0,
};
