// The predict mode and its worksheet: the page stops before each read and
// store of a round, takes the student's answer, says whether it was right
// and shows what happened; the round prints with empty boxes, its answers
// on a page of their own.
import {known} from './columns.mjs';
import {$, facts, kChildren, kPerSecond, run, say, state,
  words} from './context.mjs';
import {announce, draw} from './draw.mjs';
import {plural} from './format.mjs';
import {keepInView, pause, show} from './player.mjs';
import {isRight, roundAround, roundFrom, tally} from './predict.mjs';
import {lineAt} from './turns.mjs';
import {childLine, cursorLine, readWords, storeWords} from './words.mjs';

const element = (tag, text, className) => {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
};

const question = () => state.round.questions[state.round.at];
const happened = (q) => (q.kind === 'read' ? readWords(q.turn) :
  storeWords(q.turn));
const askWords = (q) => say(q.kind === 'read' ? words.predict_read :
  words.predict_store, q.turn + 1, run.turn[q.turn].child);
// A read is shown once its span has ended; a store at its moment.
function revealAt(q) {
  const turn = run.turn[q.turn];
  return q.kind === 'read' && known(turn.read_to) ? Math.max(turn.read_to,
      q.at) : q.at;
}

function showTally() {
  const {asked, right} = tally(state.round.answers);
  $('tally').textContent = say(words.tally, right, asked);
}

// Stops right before question at, its value not shown yet.
function ask(at) {
  state.round.at = at;
  state.round.answered = false;
  const q = question();
  show(q.at - 1, true);
  $('predict-question').textContent = askWords(q);
  $('answer').value = '';
  $('answer').disabled = false;
  $('check').disabled = false;
  $('next-question').disabled = true;
  $('predict-result').textContent = '';
  $('predict-result').className = '';
  $('answer').focus({preventScroll: true});
  keepInView();
  announce();
}

export function check() {
  const round = state.round;
  if (!round || round.answered || !round.questions.length) return;
  const q = question();
  const given = $('answer').value;
  const right = isRight(given, q.value);
  round.answers[round.at] = {given, right};
  round.answered = true;
  show(revealAt(q), true);
  const result = $('predict-result');
  result.textContent = (right ? words.right :
    say(words.wrong, given.trim() || '\u2014')) + ': ' + happened(q);
  result.className = right ? 'right' : 'wrong';
  showTally();
  $('check').disabled = true;
  $('next-question').disabled = false;
  $('next-question').focus();
}

export function nextQuestion() {
  const round = state.round;
  if (!round || !round.answered) return;
  if (round.at + 1 < round.questions.length) {
    ask(round.at + 1);
    return;
  }
  const {asked, right} = tally(round.answers);
  $('predict-question').textContent = say(words.round_over, right, asked);
  $('answer').disabled = true;
  $('next-question').disabled = true;
}

// A round around the lost update chosen, or from the moment shown.
export function startRound() {
  pause();
  const lost = state.lost;
  const questions = lost >= 0 ? roundAround(lost) : roundFrom(state.t);
  state.round = {questions, at: 0, answers: [], answered: false, lost,
    from: state.t, window: []};
  state.predicting = true;
  $('predict').hidden = false;
  $('predict-on').setAttribute('aria-pressed', 'true');
  $('predict-round').textContent = !questions.length ? words.no_questions :
    lost >= 0 ? say(plural(words.round_lost, questions.length),
        questions.length, lost + 1) :
    say(plural(words.round_from, questions.length), questions.length);
  showTally();
  if (questions.length) {
    ask(0);
    state.round.window = state.timeline.lost.slice();
  } else {
    $('predict-question').textContent = '';
    $('answer').disabled = $('check').disabled = true;
    $('next-question').disabled = true;
    draw();
  }
}

// The round left, as the play moves on its own way.
export function leaveRound() {
  if (!state.predicting) return;
  state.predicting = false;
  $('predict').hidden = true;
  $('predict-on').setAttribute('aria-pressed', 'false');
}

export function endRound() {
  leaveRound();
  draw();
  $('predict-on').focus();
}

// The run as the round finds it: the moment, the cursor, each child.
function startLines(t) {
  const lines = [say(words.at, t / kPerSecond, lineAt(t) + 1),
    cursorLine(t)];
  for (let child = 1; child <= kChildren; ++child) {
    lines.push(childLine(child, t));
  }
  return lines;
}

// The questions' rows, each with its empty boxes.
function sheetTable(questions) {
  const table = element('table');
  const head = element('tr');
  for (const text of ['', words.sheet_access, words.sheet_predict,
    words.sheet_explain]) {
    head.appendChild(element('th', text));
  }
  table.appendChild(head);
  questions.forEach((q, j) => {
    const row = element('tr');
    row.appendChild(element('td', String(j + 1)));
    row.appendChild(element('td', askWords(q)));
    row.appendChild(element('td', '', 'box predict-box'));
    row.appendChild(element('td', '', 'box explain-box'));
    table.appendChild(row);
  });
  return table;
}

// The answers, and every lost update of the timeline's turns as the
// round began: the window's whole list.
function sheetAnswers(questions) {
  const part = element('section', undefined, 'answers');
  part.appendChild(element('h2', words.answers));
  const list = element('ol');
  for (const q of questions) list.appendChild(element('li', happened(q)));
  part.appendChild(list);
  const lost = state.round.window;
  part.appendChild(element('h3', lost.length ?
    say(plural(words.sheet_lost, lost.length), lost.length) :
    words.sheet_no_lost));
  const all = element('ul', undefined, 'lost-all');
  for (const entry of lost) {
    all.appendChild(element('li', entry.kind === 'read' ?
      readWords(entry.turn) : storeWords(entry.turn)));
  }
  part.appendChild(all);
  return part;
}

// The worksheet of the round: what a class fills in, then the answers.
export function buildSheet() {
  const round = state.round;
  const sheet = $('sheet');
  sheet.textContent = '';
  if (!round || !round.questions.length) return false;
  const first = round.questions[0];
  sheet.appendChild(element('h2', round.lost >= 0 ?
    say(words.sheet_title_lost, facts.program, round.lost + 1) :
    say(words.sheet_title_from, facts.program, first.at / kPerSecond)));
  sheet.appendChild(element('p', words.sheet_help));
  const predicting = state.predicting;
  state.predicting = true;
  sheet.appendChild(element('pre', startLines(first.at - 1).join('\n')));
  state.predicting = predicting;
  sheet.appendChild(sheetTable(round.questions));
  sheet.appendChild(sheetAnswers(round.questions));
  return true;
}

export function printSheet() {
  if (!buildSheet()) return;
  document.body.classList.add('worksheet');
  window.print();
}

// The predict mode's fixed words, in the language shown.
export function labelQuiz() {
  $('predict-on').textContent = words.predict;
  $('answer-label').textContent = words.answer_label;
  $('check').textContent = words.check;
  $('next-question').textContent = words.next_question;
  $('worksheet').textContent = words.worksheet;
  $('predict-end').textContent = words.predict_end;
  if (state.round && state.predicting && state.round.questions.length &&
      !state.round.answered) {
    $('predict-question').textContent = askWords(question());
  }
}

export function listenQuiz() {
  $('predict-on').addEventListener('click',
      () => (state.predicting ? endRound() : startRound()));
  $('predict-end').addEventListener('click', endRound);
  $('check').addEventListener('click', check);
  $('next-question').addEventListener('click', nextQuestion);
  $('answer').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    check();
  });
  $('worksheet').addEventListener('click', printSheet);
  window.addEventListener('afterprint',
      () => document.body.classList.remove('worksheet'));
}
