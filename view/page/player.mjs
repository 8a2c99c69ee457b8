// Moving through the run: to a moment, a line, a lost update, a step;
// playing at a speed; the language, and every fixed word of the page.
import {known} from './columns.mjs';
import {$, facts, kChildren, kPerMillisecond, kSpeeds,
  kWindowLines, keep, kept, pages, run, say, setWords,
  state, words} from './context.mjs';
import {announce, draw, drawFrame} from './draw.mjs';
import {grouped} from './format.mjs';
import {labelQuiz, leaveRound} from './quiz.mjs';
import {begunAt, buildTimeline, lineAt, lostMoment,
  stepMoment, upperBound} from './turns.mjs';

// Shows moment t; the timeline and the mosaic follow it where it left
// them.
export function show(t, follow) {
  state.t = Math.min(Math.max(t, run.start), run.end);
  state.atEnd = state.t >= run.end;
  if (follow) {
    const timeline = state.timeline;
    if (!timeline.turns.length || state.t < timeline.from ||
        state.t > timeline.to) {
      state.timeline = buildTimeline(state.t);
    }
    const line = lineAt(state.t);
    if (line < state.line || line >= state.line + kWindowLines) {
      state.line = Math.max(0, line);
      state.chosen = true;
    }
  }
  draw();
}

export function moveToLine(line) {
  leaveRound();
  pause();
  const count = Math.max(run.lines.length, 1);
  state.line = Math.min(Math.max(0, line), count - 1);
  state.chosen = true;
  state.lost = -1;
  const t = state.line < run.lineStart.length ? run.lineStart[state.line] :
      run.end;
  state.timeline = buildTimeline(t);
  show(t, false);
  announce();
}

export function goToLost(index) {
  if (index < 0 || index >= run.lost.length) return;
  leaveRound();
  pause();
  state.lost = index;
  const entry = run.lost[index];
  const turn = run.turn[entry.turn];
  const other = entry.kind === 'read' ? turn.shared :
      entry.kind === 'store' ? turn.undid : turn.wrapUndid;
  const first = run.turn[other >= 0 ? Math.min(other, entry.turn) : entry.turn];
  const opens = Math.min(begunAt(first), first.boxTo);
  state.timeline = buildTimeline(known(opens) ? opens : lostMoment(entry));
  show(lostMoment(entry), false);
  const line = lineAt(state.t);
  if (line < state.line || line >= state.line + kWindowLines) {
    state.line = Math.max(0, line);
    state.chosen = true;
    draw();
  }
  announce();
}

// The player, the turn shown and the timeline around it stay on the
// screen, as a key moves the play: the page scrolls to them where they
// are not all in view.
export function keepInView() {
  const top = $('player').getBoundingClientRect().top;
  const bottom = $('timeline').getBoundingClientRect().bottom;
  if (top >= 0 && bottom <= window.innerHeight) return;
  window.scrollBy(0, top - 4);
}

export function nextLost(direction) {
  if (!run.lost.length) return;
  let index;
  if (state.lost >= 0) {
    index = state.lost + direction;
  } else {
    const after = upperBound(run.lost, state.atEnd ? -Infinity : state.t,
        (entry) => lostMoment(entry));
    index = direction > 0 ? after : after - 1;
  }
  goToLost(Math.min(Math.max(index, 0), run.lost.length - 1));
  keepInView();
}

// Where a play or a step from the end starts: the window's start.
export function startOfWindow() {
  return state.line < run.lineStart.length ? run.lineStart[state.line] :
      run.start;
}

export function step(direction) {
  leaveRound();
  pause();
  state.lost = -1;
  const from = state.atEnd && direction > 0 ? startOfWindow() - 0.5 : state.t;
  show(stepMoment(run, from, direction), true);
  announce();
  keepInView();
}

export function frameLoop(now) {
  if (!state.playing) return;
  const elapsed = Math.min(now - state.last, 250);
  state.last = now;
  const t = state.t + elapsed * kPerMillisecond * kSpeeds[state.speed];
  show(t, true);
  if (state.atEnd) {
    pause();
    announce();
    return;
  }
  requestAnimationFrame(frameLoop);
}

export function play() {
  if (state.playing) return;
  leaveRound();
  state.lost = -1;
  if (state.atEnd) {
    state.timeline = buildTimeline(startOfWindow());
    show(startOfWindow(), false);
  }
  state.playing = true;
  state.last = performance.now();
  drawFrame();
  requestAnimationFrame(frameLoop);
}

export function pause() {
  if (!state.playing) return;
  state.playing = false;
  drawFrame();
}

export function setSpeed(index) {
  state.speed = Math.min(Math.max(index, 0), kSpeeds.length - 1);
  $('speed').value = String(state.speed);
}

// The language kept from one page to the next, once chosen.
const kKeptLanguage = 'alphaview.language';
export const keptLanguage = () => kept(kKeptLanguage);

// Speaks language index from now on.
export function useLanguage(index) {
  pages.shown = (index + pages.languages.length) % pages.languages.length;
  setWords(pages.languages[pages.shown].words);
  document.documentElement.lang = pages.languages[pages.shown].name;
}

// Shows the page in language index; a choice (keep) is kept for the next.
export function setLanguage(index, keepIt = false) {
  useLanguage(index);
  if (keepIt) keep(kKeptLanguage, pages.languages[pages.shown].name);
  label();
  draw();
}

// Every fixed word of the page, in the language shown.
export function label() {
  document.title = words.title;
  $('title').textContent = words.title;
  $('headline').textContent = words.headline;
  $('verdict').hidden = !words.headline;
  $('verdict').className = facts.broken ? 'verdict broken' : 'verdict';
  $('said').textContent = words.said.join('\n');
  const legend = $('legend');
  legend.textContent = '';
  for (let child = 1; child <= kChildren; ++child) {
    const item = document.createElement('span');
    item.style.setProperty('--c', facts.colors[child]);
    item.textContent = say(words.legend, child);
    legend.appendChild(item);
  }
  $('overview-title').textContent = words.overview;
  $('overview').setAttribute('aria-label', words.overview_label);
  $('language-label').textContent = words.language;
  const languages = $('language');
  languages.textContent = '';
  pages.languages.forEach((each, k) => {
    const option = document.createElement('option');
    option.value = String(k);
    option.lang = each.name;
    option.textContent = each.words.self;
    languages.appendChild(option);
  });
  languages.value = String(pages.shown);
  $('print').textContent = words.print;
  $('back').textContent = words.back;
  $('forward').textContent = words.forward;
  $('speed-label').textContent = words.speed;
  const speeds = $('speed');
  speeds.textContent = '';
  kSpeeds.forEach((speed, k) => {
    const option = document.createElement('option');
    option.value = String(k);
    option.textContent = speed === 1 ? words.real_pace :
        say(words.fraction, grouped(Math.round(1 / speed)));
    speeds.appendChild(option);
  });
  speeds.value = String(state.speed);
  $('line-label').textContent = words.go_line;
  $('line').max = String(Math.max(run.lines ? run.lines.length : 0, 1));
  $('go').textContent = words.go;
  $('previous-lost').textContent = words.previous_lost;
  $('next-lost').textContent = words.next_lost;
  $('previous-lost').disabled = $('next-lost').disabled =
      !(run.lost && run.lost.length);
  $('moment').setAttribute('aria-label', words.moment_label);
  $('keys').textContent = words.keys;
  $('keys-on-label').textContent = words.keys_on;
  $('keys-help').textContent = words.keys_help;
  labelQuiz();
}
