// The page's script: reads the run that the page carries, then draws it
// and plays it again. Times are whole nanoseconds from the run's start;
// every word comes from the page's languages, as alphaview's catalog
// gave them. What the page shows at a moment is what the records say had
// happened by then; what came later is faded, never guessed.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const facts = JSON.parse($('facts').textContent);
  const pages = JSON.parse($('words').textContent);
  let words = pages.languages[pages.shown].words;
  const kLine = facts.alphabet.length;
  // A chunk whose end lies past this position ends the line.
  const kLastPosition = kLine + 1;
  const kChildren = facts.colors.length - 1;
  const kWindowLines = 24;
  const kWindowTurns = 30;
  const kCut = 1;
  const kTold = 3;
  // A turn whose read is told: a whole one, or one the run's end cut before
  // its store, where the children told their accesses.
  const readTold = (turn) => turn.told === kTold ||
      (turn.told === kCut && facts.accesses);
  const kSpeeds = [1, 0.1, 0.01, 0.001];
  // The data's times: whole nanoseconds from the run's start.
  const kPerSecond = 1e9;
  const kPerMillisecond = 1e6;

  // printf's conversions as the catalog's words use them.
  function stripZeros(text) {
    if (!text.includes('.') || text.includes('e')) return text;
    return text.replace(/0+$/, '').replace(/\.$/, '');
  }
  function formatG(x, precision) {
    if (x === 0) return '0';
    const [mantissa, power] = x.toExponential(precision - 1).split('e');
    const exponent = Number(power);
    if (exponent < -4 || exponent >= precision) {
      return stripZeros(mantissa) + 'e' + (exponent < 0 ? '-' : '+') +
          String(Math.abs(exponent)).padStart(2, '0');
    }
    return stripZeros(x.toFixed(Math.max(0, precision - 1 - exponent)));
  }
  function say(template, ...args) {
    let next = 0;
    const pattern = /%(\d+\$)?[-+ #0]*\d*(?:\.(\d+))?(?:hh|h|ll|l|z|j|t)?([diucsfg%])/g;
    return template.replace(pattern, (all, position, precision, kind) => {
      if (kind === '%') return '%';
      const value = position ? args[parseInt(position, 10) - 1] : args[next++];
      const decimal = (text) => text.replace('.', words.decimal);
      switch (kind) {
        case 'f':
          return decimal(Number(value).toFixed(
              precision === undefined ? 6 : Number(precision)));
        case 'g':
          return decimal(formatG(Number(value),
              precision === undefined ? 6 : Math.max(1, Number(precision))));
        case 'd': case 'i': case 'u':
          return String(Math.trunc(Number(value)));
        default:
          return String(value);
      }
    });
  }
  // The form of a plural for count, from its forms for 0, 1 and more.
  const plural = (forms, count) => forms[Math.min(count, 2)];

  // The run's columns, from base64, raw deflate and numbers of seven bits
  // a byte.
  async function unpack() {
    const binary = atob($('data').textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let k = 0; k < binary.length; ++k) bytes[k] = binary.charCodeAt(k);
    const stream = new Blob([bytes]).stream().pipeThrough(
        new DecompressionStream('deflate-raw'));
    const all = new Uint8Array(await new Response(stream).arrayBuffer());
    const columns = {};
    let at = 0;
    for (const name of facts.columns) {
      let size = 0;
      let scale = 1;
      let byte;
      do {
        if (at >= all.length) throw new Error('the data ends in ' + name);
        byte = all[at++];
        size += (byte & 127) * scale;
        scale *= 128;
      } while (byte & 128);
      if (at + size > all.length) throw new Error('the data ends in ' + name);
      columns[name] = all.subarray(at, at + size);
      at += size;
    }
    if (at !== all.length) throw new Error('the data runs on past its columns');
    return columns;
  }
  function numbers(column) {
    let count = 0;
    for (let k = 0; k < column.length; ++k) count += column[k] < 128;
    const out = new Float64Array(count);
    let value = 0;
    let scale = 1;
    let at = 0;
    for (let k = 0; k < column.length; ++k) {
      const byte = column[k];
      value += (byte & 127) * scale;
      if (byte & 128) {
        scale *= 128;
      } else {
        out[at++] = value;
        value = 0;
        scale = 1;
      }
    }
    return out;
  }
  const unfold = (v) => (v % 2 ? -(v + 1) / 2 : v / 2);
  const known = (t) => !Number.isNaN(t);

  // The run, as arrays a turn, a byte, a line.
  const run = {};
  const decoder = new TextDecoder();
  // The ends of a turn's spans where the recorder read the cursor.
  const kMoments = ['read_at', 'read_to', 'store_from', 'store_at',
    'wrap_from', 'wrap_to'];
  function readRun(columns) {
    const flags = numbers(columns.flags);
    const n = flags.length;
    const get = (name) => {
      const values = numbers(columns[name]);
      if (values.length !== n) throw new Error('column ' + name + ' is short');
      return values;
    };
    const begun = get('begun');
    // Each time from the one it follows most closely (-1: the clock read),
    // in an order that has each base first.
    const timeNames = ['wait', 'held_from', 'held_to', 'start', 'end',
      'read_at', 'store_at', 'wrap_from', 'wrap_to', 'read_to', 'store_from'];
    const kTimeBase = [-1, 0, 1, 1, 3, -1, 10, 6, 7, 3, 4];
    const kTimeOrder = [0, 1, 2, 3, 4, 5, 9, 10, 6, 7, 8];
    const times = timeNames.map(get);
    const value = new Float64Array(timeNames.length);
    const cursors = ['read_from_cursor', 'read_to_cursor', 'store_from_cursor',
      'store_to_cursor', 'wrap_from_cursor', 'wrap_to_cursor'].map(get);
    const read = get('read');
    const stored = get('stored');
    const shared = get('shared');
    const undid = get('undid');
    const wrapUndid = get('wrap_undid');
    const overwrote = get('overwrote');
    const wrapOverwrote = get('wrap_overwrote');
    const textLength = get('text_length');
    const turnText = columns.turn_text;
    const t = run.turn = new Array(n);
    // The cursor at each turn's moments, NaN where it was not read.
    const seenAt = run.seenAt = new Float64Array(n * kMoments.length);
    const seenCursor = run.seenCursor = new Float64Array(n * kMoments.length);
    let anchor = 0;
    let textAt = 0;
    const carried = new Uint8Array(n);
    const other = (k, v) => (v === 0 ? -1 : k - unfold(v - 1));
    for (let k = 0; k < n; ++k) {
      if (begun[k] !== 0) anchor += unfold(begun[k] - 1);
      const f = flags[k];
      carried[k] = textLength[k] > 0;
      for (const c of kTimeOrder) {
        const v = times[c][k];
        const base = kTimeBase[c] >= 0 && known(value[kTimeBase[c]]) ?
          value[kTimeBase[c]] : anchor;
        value[c] = v === 0 ? NaN : base + unfold(v - 1);
      }
      const turn = {
        child: f & 3,
        told: (f >> 2) & 7,
        wraps: (f >> 5) & 1,
        stale: (f >> 6) & 1,
        staleWrap: (f >> 7) & 1,
        pastEnd: (f >> 8) & 1,
        readOther: (f >> 9) & 1,
        undidOther: (f >> 10) & 1,
        wrapUndidOther: (f >> 11) & 1,
        sameValue: (f >> 12) & 1,
        wrapSameValue: (f >> 13) & 1,
        begun: begun[k] === 0 ? NaN : anchor,
        wait: value[0],
        held_from: value[1],
        held_to: value[2],
        start: value[3],
        end: value[4],
        read_at: value[5],
        store_at: value[6],
        wrap_from: value[7],
        wrap_to: value[8],
        read_to: value[9],
        store_from: value[10],
        read: read[k],
        stored: read[k] + unfold(stored[k]),
        shared: other(k, shared[k]),
        undid: other(k, undid[k]),
        wrapUndid: other(k, wrapUndid[k]),
        overwrote: read[k] + unfold(stored[k]) + unfold(overwrote[k]),
        wrapOverwrote: wrapOverwrote[k],
        text: carried[k] ? decoder.decode(
            turnText.subarray(textAt, textAt + textLength[k] - 1)) : '',
        lastSeen: -Infinity,  // its latest moment with the cursor
      };
      textAt += carried[k] ? textLength[k] - 1 : 0;
      for (let c = 0; c < kMoments.length; ++c) {
        const at = turn[kMoments[c]];
        const d = cursors[c][k];
        const j = k * kMoments.length + c;
        seenAt[j] = d !== 0 && known(at) ? at : NaN;
        seenCursor[j] = d !== 0 ? turn.read + unfold(d - 1) : NaN;
        if (known(seenAt[j])) turn.lastSeen = Math.max(turn.lastSeen, at);
      }
      t[k] = turn;
    }
    const owner = run.owner = columns.owner;
    const bytes = owner.length;
    const positions = numbers(columns.position);
    const at = numbers(columns.byte_at);
    const turnOf = numbers(columns.byte_turn);
    if (positions.length !== bytes || at.length !== bytes ||
        turnOf.length !== bytes) {
      throw new Error('the bytes\' columns disagree');
    }
    const text = run.text = new Uint8Array(bytes);
    const position = run.position = new Int16Array(bytes);
    const byteAt = run.at = new Float64Array(bytes);
    const byteTurn = run.turnOf = new Int32Array(bytes);
    const latest = run.byLatest = new Float64Array(bytes);  // latest write so far
    const others = columns.text;
    const table = new TextEncoder().encode(facts.alphabet);
    const lineBegins = run.lineBegins = [0];
    let otherAt = 0;
    let now = 0;
    const turnLast = new Float64Array(n).fill(NaN);  // each turn's last byte
    let last = 0;
    let most = -Infinity;
    for (let k = 0; k < bytes; ++k) {
      const place = positions[k] - 1;
      position[k] = place;
      if (place >= 0) {
        text[k] = table[place];
      } else {
        if (otherAt >= others.length) throw new Error('the text is short');
        text[k] = others[otherAt++];
      }
      const d = turnOf[k];
      if (d !== 0) last += unfold(d - 1);
      if (d !== 0 && (last < 0 || last >= n)) throw new Error('a byte has no turn');
      byteTurn[k] = d === 0 ? -1 : last;
      let from = now;
      if (d !== 0) {
        if (known(turnLast[last])) {
          from = turnLast[last];
        } else if (known(t[last].start)) {
          from = t[last].start;
        }
      }
      now = from + unfold(at[k]);
      if (d !== 0) turnLast[last] = now;
      byteAt[k] = now;
      most = Math.max(most, now);
      latest[k] = most;
      if (text[k] === 10) lineBegins.push(k + 1);
      // The turns' characters that were not carried: their bytes.
      if (d !== 0 && !carried[last]) t[last].text += String.fromCharCode(text[k]);
    }
    const glance = numbers(columns.line_glance);
    run.lines = Array.from(glance, (v) => ({broken: v & 1, printer: v >> 1}));
    let lineStart = 0;
    run.lineStart = Array.from(numbers(columns.line_start),
        (v) => (lineStart += unfold(v)));
    // The broken cells' causes, by line and place, and the turns each
    // names, in one array.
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
    derive();
  }

  const begunAt = (turn) => (known(turn.begun) ? turn.begun : turn.wait);
  const reached = (at, t) => !known(at) || t >= at;
  // Without the lock, where the children told their accesses, a turn's
  // box spans its read of the cursor to its last store.
  function turnStart(turn) {
    if (facts.guarded) return turn.held_from;
    return facts.accesses && known(turn.read_at) ? turn.read_at : turn.start;
  }
  function turnEnd(turn) {
    if (!facts.guarded) {
      if (!facts.accesses) return turn.end;
      const ends = [turn.end, turn.store_at, turn.wrap_to].filter(known);
      return ends.length ? Math.max(...ends) : NaN;
    }
    if (known(turn.held_to)) return turn.held_to;
    const ends = [turn.held_from, turn.end].filter(known);
    return ends.length ? Math.max(...ends) : NaN;
  }
  function storedBy(turn) {
    const ends = [turn.store_at, turn.wrap_to].filter(known);
    return ends.length ? Math.max(...ends) : NaN;
  }

  // What the page looks up again and again.
  function derive() {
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
      const end = turnEnd(turn);
      if (known(end)) latest = Math.max(latest, end);
      run.endSoFar.push(latest);
    }
    run.moments = run.turn.map(storedBy).filter(known).sort((a, b) => a - b);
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

  // A turn's lost updates, as the summary counts them: a read of a value
  // another child was still printing from, a stale store of its advance,
  // a stale store of 0 after its newline.
  function lostOf(k, into) {
    const turn = run.turn[k];
    if (readTold(turn) && turn.shared >= 0) into.push({turn: k, kind: 'read'});
    if (turn.stale) into.push({turn: k, kind: 'store'});
    if (turn.staleWrap) into.push({turn: k, kind: 'wrap'});
  }

  // The words of a value, a read and a store, as alphaview says them.
  function positionName(value) {
    if (value < kLine) {
      return facts.alphabet[value] === ' ' ? '_' : facts.alphabet[value];
    }
    return String(value);
  }
  function readWords(k) {
    const turn = run.turn[k];
    if (!readTold(turn)) return '';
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
  function movedBy(overwrote, stored) {
    if (overwrote > kLastPosition && (stored > kLastPosition || stored === 0)) {
      return 0;
    }
    return stored - overwrote;
  }
  function overWords(by, byOther, overwrote, stored) {
    const value = positionName(overwrote);
    let text = by >= 0 ? say(words.over_child, run.turn[by].child, value) :
      byOther ? say(words.over_other, value) : say(words.over, value);
    const moved = movedBy(overwrote, stored);
    if (moved < 0) text += say(words.moved_back, -moved);
    if (moved > 0) text += say(words.moved_ahead, moved);
    return text;
  }
  function storeWords(k) {
    const turn = run.turn[k];
    // A turn cut before its store of 0 tells its store of b + n all the same.
    const whole = turn.told === kTold;
    if (!whole && !(readTold(turn) && known(turn.store_at))) return '';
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
  function causeWords(cause) {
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

  // Where the play is: the moment shown, the window's first line, the
  // timeline's turns, and the lost update chosen.
  const state = {
    t: 0, line: 0, playing: false, speed: 0, lost: -1, timeline: null,
    atEnd: true, last: 0,
  };

  function upperBound(array, value, key = (x) => x) {
    let low = 0;
    let high = array.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (key(array[middle]) <= value) low = middle + 1; else high = middle;
    }
    return low;
  }
  // The bytes printed by t: those before the first that came later.
  const printedBy = (t) => upperBound(run.byLatest, t);
  // The line being printed at t: after a newline, the next one, where the
  // run goes on.
  const lineAt = (t) => (run.lines ? Math.min(
      upperBound(run.lineBegins, printedBy(t)) - 1,
      Math.max(run.lines.length - 1, 0)) : 0);

  function buildTimeline(opens) {
    const turns = [];
    for (let k = upperBound(run.endSoFar, opens - 0.5); k < run.turn.length; ++k) {
      if (turns.length === kWindowTurns) break;
      const turn = run.turn[k];
      if (!(turnEnd(turn) >= opens)) continue;
      if (!turn.text.length && !facts.guarded) continue;
      turns.push(k);
    }
    let from = 0;
    let to = 0;
    turns.forEach((k, j) => {
      const turn = run.turn[k];
      const f = facts.guarded ? turn.wait : turnStart(turn);
      const e = turnEnd(turn);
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
    for (const k of turns) {
      const turn = run.turn[k];
      if (facts.recorded) lostOf(k, lost);
    }
    return {turns, from, to, first, last: lastLine, opens, lost};
  }

  // A lost update's moment: by the end of its read, or of its store.
  function lostMoment(entry) {
    const turn = run.turn[entry.turn];
    const at = entry.kind === 'read' ? [turn.read_to, turn.read_at] :
        entry.kind === 'store' ? [turn.store_at] : [turn.wrap_to, turn.wrap_from];
    const first = at.find(known);
    return first === undefined ? begunAt(turn) : first;
  }

  // ---- drawing ----
  const kWidth = 960;
  const kLeft = 50;
  const kCellWidth = 14;
  const kCellHeight = 16;
  const kLaneHeight = 70;
  const kBoxTop = 14;
  const kBoxHeight = 22;
  const kTimelineWidth = kWidth - kLeft - 50;
  function canvas(id, height) {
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

  function drawOverview() {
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
    c.strokeRect(kLeft + per * state.line - 1, 4, Math.max(per * shown, 2) + 2, 22);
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
  function mosaicRows() {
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

  function cellCause(line, place, cell) {
    const key = line * kLine + place;
    const at = upperBound(run.causeKey, key) - 1;
    if (at < 0 || run.causeKey[at] !== key) return null;
    return {twice: run.causeTwice[at], other: run.causeOther[at],
      turns: Array.from(
        run.causeTurn.subarray(run.causeFrom[at], run.causeFrom[at + 1])),
    printers: cell.map((k) => run.turnOf[k])};
  }

  function drawMosaic() {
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
      row.cells.forEach((cell, p) => {
        const x = kLeft + p * kCellWidth;
        if (!cell.length) {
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
          c.fillStyle = !cell.length ? '#999' : later ? '#666' : '#fff';
          c.fillText(letter, x + 6, y + 11);
        }
      });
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
    // The same lines in words.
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
    $('mosaic').setAttribute('aria-label', words.mosaic_label);
    state.rows = rows;
  }

  function tickStep(span) {
    const rough = span / 6;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    for (const m of [1, 2, 5]) if (m * power >= rough) return m * power;
    return 10 * power;
  }

  function drawTimeline() {
    const timeline = state.timeline;
    const height = kChildren * kLaneHeight + 40;
    const c = canvas('timeline', height);
    const list = $('lost-list');
    list.textContent = '';
    if (!timeline.turns.length) {
      $('timeline-title').textContent = words.no_turns;
      $('lost-title').textContent = '';
      return;
    }
    const span = Math.max(timeline.to - timeline.from, 1);
    const xOf = (t) => kLeft + (t - timeline.from) / span * kTimelineWidth;
    const n = timeline.turns.length;
    let title = say(plural(words.timeline, n), n, span / kPerMillisecond,
        timeline.from / kPerSecond);
    if (timeline.first >= 0) {
      title += timeline.first === timeline.last ?
          say(words.in_line, timeline.first + 1) :
          say(words.in_lines, timeline.first + 1, timeline.last + 1);
    }
    $('timeline-title').textContent = title;
    c.font = '12px sans-serif';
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
    const number = (k, read) => timeline.lost.findIndex(
        (entry) => entry.turn === k && (entry.kind === 'read') === read) + 1;
    const chosen = state.lost >= 0 ? run.lost[state.lost] : null;
    for (const k of timeline.turns) {
      const turn = run.turn[k];
      const y = (turn.child - 1) * kLaneHeight + 8 + kBoxTop;
      const color = facts.colors[turn.child];
      if (facts.guarded && turn.held_from > turn.wait) {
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
      const x = xOf(turnStart(turn));
      const width = Math.max(xOf(turnEnd(turn)) - x, 2);
      c.globalAlpha = 0.85;
      c.fillStyle = color;
      c.fillRect(x, y, width, kBoxHeight);
      c.globalAlpha = 1;
      if ((chosen && chosen.turn === k) || state.pointed === k) {
        c.strokeStyle = '#000';
        c.lineWidth = 2.5;
        c.strokeRect(x - 2, y - 2, width + 4, kBoxHeight + 4);
      }
      c.font = '10px monospace';
      c.textAlign = 'center';
      if (facts.recorded && turn.told === kTold) {
        const mark = (at, tickFrom, labelY, label, count) => {
          if (!known(at)) return;
          const red = count > 0;
          c.strokeStyle = red ? '#c00' : '#555';
          c.lineWidth = 1;
          c.beginPath();
          c.moveTo(xOf(at), tickFrom);
          c.lineTo(xOf(at), tickFrom + 4);
          c.stroke();
          c.fillStyle = red ? '#c00' : '#000';
          c.font = (red ? 'bold ' : '') + '10px monospace';
          c.fillText(label + (red ? ' [' + count + ']' : ''), xOf(at), labelY);
        };
        mark(turn.read_at, y - 4, y - 6, positionName(turn.read), number(k, true));
        mark(turn.wraps ? turn.wrap_from : turn.store_at, y + kBoxHeight,
            y + kBoxHeight + 13, turn.wraps ?
              positionName(turn.stored) + '\u2192' + positionName(0) :
              positionName(turn.stored), number(k, false));
      }
      let text = turn.text.replace(/\n/g, '\u21b5').replace(/ /g, '\u2423');
      if (!text) continue;
      const fits = width >= 6.5 * text.length + 4;
      c.font = '10px monospace';
      c.fillStyle = fits ? '#fff' : color;
      c.fillText(text, x + width / 2, fits ? y + 15 : y + kBoxHeight + 24);
    }
    // The axis, in milliseconds from the timeline's start.
    const axis = kChildren * kLaneHeight + 12;
    const step = tickStep(span / kPerMillisecond);
    c.font = '12px sans-serif';
    c.textAlign = 'center';
    for (let tick = 0; tick * step <= span / kPerMillisecond + 1e-9; ++tick) {
      const x = xOf(timeline.from + tick * step * kPerMillisecond);
      c.strokeStyle = '#ccc';
      c.beginPath();
      c.moveTo(x, axis - 4);
      c.lineTo(x, axis + 2);
      c.stroke();
      c.fillStyle = '#000';
      c.fillText(say(words.ms, tick * step), x, axis + 14);
    }
    // What came after the moment shown, faded; the moment, a line.
    if (!state.atEnd && state.t >= timeline.from && state.t <= timeline.to) {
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
    $('timeline').setAttribute('aria-label', words.timeline_label);
    // Its lost updates, each a way to where it happened.
    if (!facts.recorded) {
      $('lost-title').textContent = '';
      return;
    }
    $('lost-title').textContent = timeline.lost.length ?
        say(plural(words.lost, timeline.lost.length), timeline.lost.length) :
        words.no_lost;
    timeline.lost.forEach((entry, j) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = '[' + (j + 1) + '] ' +
          (entry.kind === 'read' ? readWords(entry.turn) : storeWords(entry.turn));
      const index = lostIndexOf(entry);
      if (index === state.lost) item.className = 'here';
      button.addEventListener('click', () => goToLost(index));
      item.appendChild(button);
      list.appendChild(item);
    });
    // On paper, where the list is cut, how many it leaves out.
    const kPrinted = 4;
    if (timeline.lost.length > kPrinted) {
      const more = document.createElement('li');
      more.className = 'more';
      more.textContent = say(words.and_more, timeline.lost.length - kPrinted);
      list.appendChild(more);
    }
  }

  function lostIndexOf(entry) {
    const at = upperBound(run.lost, entry.turn, (e) => e.turn);
    for (let k = at - 1; k >= 0 && run.lost[k].turn === entry.turn; --k) {
      if (run.lost[k].kind === entry.kind) return k;
    }
    return -1;
  }

  // A child's line at t, as the terminal's slow motion says it.
  function childLine(child, t) {
    const turns = run.turnsOf[child];
    const after = upperBound(turns, t, (k) => begunAt(run.turn[k]));
    if (after === 0) return say(words.not_begun, child);
    const index = turns[after - 1];
    const turn = run.turn[index];
    if (facts.guarded && (!known(turn.held_from) || t < turn.held_from)) {
      return say(words.waiting, child);
    }
    const parts = [];
    const told = turn.told === kTold;
    if (!readTold(turn)) {
      parts.push(say(words.not_told, child));
    } else if (reached(turn.read_at, t)) {
      parts.push(readWords(index));
    }
    const chunk = turn.text.replace(/\n$/, '');
    let done = 0;
    for (let at = run.firstByte[index] < 0 ? run.text.length : run.firstByte[index],
      seen = 0; at < run.text.length && seen < chunk.length; ++at) {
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
    if (readTold(turn) && !told) {
      parts.push(words.cut_store);
    } else if (told) {
      // Between its last character and its store, it is about to store.
      parts.push(reached(turn.store_at, t) ? storeWords(index) :
          say(done === chunk.length ? words.about_to_store : words.will_store,
              positionName(turn.stored)));
    }
    return parts.join('; ');
  }

  // The cursor as the recorder last saw it by t: among the turns begun by
  // then, from the latest back, until none before could have seen it later.
  function cursorAt(t) {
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

  function cursorLine(t) {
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

  function drawFrame() {
    const t = state.t;
    const line = lineAt(t);
    $('where').textContent = state.atEnd ? say(words.at_end, line + 1) :
        say(words.at, t / kPerSecond, line + 1);
    $('cursor').textContent = cursorLine(t);
    const children = $('children');
    children.textContent = '';
    for (let child = 1; child <= kChildren; ++child) {
      const item = document.createElement('li');
      item.style.color = facts.colors[child];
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
      letter.style.color = facts.colors[run.owner[k]];
      letter.textContent = String.fromCharCode(run.text[k]);
      now.appendChild(letter);
    }
    const slider = $('moment');
    const span = Math.max(run.end - run.start, 1);
    slider.value = String(Math.round((t - run.start) / span * 1e6));
    slider.setAttribute('aria-valuetext', $('where').textContent);
    $('lost-count').textContent = state.lost >= 0 ?
        say(words.lost_at, state.lost + 1, run.lost.length) :
        say(plural(words.lost_count, run.lost.length), run.lost.length);
    $('play').textContent = state.playing ? words.pause : words.play;
    $('play').setAttribute('aria-pressed', state.playing ? 'true' : 'false');
  }

  function draw() {
    drawOverview();
    drawMosaic();
    drawTimeline();
    drawFrame();
  }

  // Tells a screen reader where the play now is.
  function announce() {
    const parts = [$('where').textContent, $('cursor').textContent];
    for (const item of $('children').children) parts.push(item.textContent);
    $('status').textContent = parts.join('. ');
  }

  // ---- moving ----
  // Shows moment t; the timeline and the mosaic follow it where it left
  // them.
  function show(t, follow) {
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

  function moveToLine(line) {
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

  function goToLost(index) {
    if (index < 0 || index >= run.lost.length) return;
    pause();
    state.lost = index;
    const entry = run.lost[index];
    const turn = run.turn[entry.turn];
    const other = entry.kind === 'read' ? turn.shared :
        entry.kind === 'store' ? turn.undid : turn.wrapUndid;
    const first = run.turn[other >= 0 ? Math.min(other, entry.turn) : entry.turn];
    const opens = Math.min(begunAt(first), turnEnd(first));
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

  function nextLost(direction) {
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
  }

  // Where a play or a step from the end starts: the window's start.
  function startOfWindow() {
    return state.line < run.lineStart.length ? run.lineStart[state.line] :
        run.start;
  }

  function step(direction) {
    pause();
    state.lost = -1;
    let t;
    if (state.atEnd && direction > 0) {
      const from = startOfWindow();
      const at = upperBound(run.moments, from - 0.5);
      t = at < run.moments.length ? run.moments[at] : run.end;
    } else if (direction > 0) {
      const at = upperBound(run.moments, state.t);
      t = at < run.moments.length ? run.moments[at] : run.end;
    } else {
      let at = upperBound(run.moments, state.t) - 1;
      while (at >= 0 && run.moments[at] >= state.t) --at;
      t = at >= 0 ? run.moments[at] : run.start;
    }
    show(t, true);
    announce();
  }

  function frameLoop(now) {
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

  function play() {
    if (state.playing) return;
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

  function pause() {
    if (!state.playing) return;
    state.playing = false;
    drawFrame();
  }

  function setSpeed(index) {
    state.speed = Math.min(Math.max(index, 0), kSpeeds.length - 1);
    $('speed').value = String(state.speed);
  }

  function setLanguage(index) {
    pages.shown = (index + pages.languages.length) % pages.languages.length;
    words = pages.languages[pages.shown].words;
    document.documentElement.lang = pages.languages[pages.shown].name;
    $('language').value = String(pages.shown);
    label();
    draw();
  }

  // Every fixed word of the page, in the language shown.
  function label() {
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
          say(words.fraction, Math.round(1 / speed));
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
    $('moment').setAttribute('aria-label', words.at.replace(/, .*/, ''));
    $('keys').textContent = words.keys;
    $('keys-help').textContent = words.keys_help;
  }

  // ---- the controls ----
  function listen() {
    $('play').addEventListener('click', () => (state.playing ? pause() : play()));
    $('back').addEventListener('click', () => step(-1));
    $('forward').addEventListener('click', () => step(1));
    $('speed').addEventListener('change', (e) => setSpeed(Number(e.target.value)));
    $('language').addEventListener('change',
        (e) => setLanguage(Number(e.target.value)));
    $('print').addEventListener('click', () => window.print());
    $('go').addEventListener('click', () => moveToLine(Number($('line').value) - 1));
    $('line').addEventListener('keydown', (e) => {
      if (e.key === 'Enter') moveToLine(Number($('line').value) - 1);
    });
    $('previous-lost').addEventListener('click', () => nextLost(-1));
    $('next-lost').addEventListener('click', () => nextLost(1));
    $('moment').addEventListener('input', (e) => {
      pause();
      state.lost = -1;
      const span = Math.max(run.end - run.start, 1);
      show(run.start + Number(e.target.value) / 1e6 * span, true);
    });
    $('moment').addEventListener('change', announce);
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
    const tip = $('tip');
    const showTip = (event, text) => {
      if (!text) {
        tip.hidden = true;
        return;
      }
      tip.textContent = text;
      tip.hidden = false;
      tip.style.left = (event.clientX + 12) + 'px';
      tip.style.top = (event.clientY + 12) + 'px';
    };
    const where = (element, event) => {
      const box = element.getBoundingClientRect();
      const scale = kWidth / box.width;
      return [(event.clientX - box.left) * scale, (event.clientY - box.top) * scale];
    };
    // What a cell or a turn says when pointed at, by the mouse or by the
    // arrow keys.
    const cellWords = (r, p) => {
      const row = state.rows && state.rows[r];
      if (!row || p < 0 || p >= kLine) return '';
      const cell = row.cells[p];
      const cause = cellCause(row.line, p, cell);
      return cause ? causeWords(cause) : cell.length ? say(words.printed_by,
          row.line + 1, facts.alphabet[p],
          cell.map((k) => run.owner[k]).join(', ')) : '';
    };
    const turnWords = (k) => (k === undefined ? '' :
      [readWords(k), storeWords(k)].filter(Boolean).join('; '));
    $('mosaic').addEventListener('mousemove', (e) => {
      const [x, y] = where($('mosaic'), e);
      showTip(e, cellWords(Math.floor((y - 4) / kCellHeight),
          Math.floor((x - kLeft) / kCellWidth)));
    });
    // The keys' pointer: the cell or turn chosen, told to a screen reader
    // and shown beside it.
    const pointAt = (element, x, y, text) => {
      const box = element.getBoundingClientRect();
      const scale = box.width / kWidth;
      showTip({clientX: box.left + x * scale, clientY: box.top + y * scale}, text);
      $('status').textContent = text;
    };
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
      pointAt($('timeline'), kLeft + (turnEnd(turn) - state.timeline.from) /
          span * kTimelineWidth, (turn.child - 1) * kLaneHeight + 8 + kBoxTop +
          kBoxHeight, say(words.legend, turn.child) + ': ' +
          (turn.text.replace(/\n$/, '') || words.prints_nothing) +
          (turnWords(state.pointed) ? '; ' + turnWords(state.pointed) : ''));
      e.preventDefault();
      e.stopPropagation();
    });
    for (const id of ['mosaic', 'timeline']) {
      $(id).addEventListener('blur', () => {
        tip.hidden = true;
        state.cell = null;
        state.pointed = undefined;
        draw();
      });
    }
    $('timeline').addEventListener('mousemove', (e) => {
      const [x, y] = where($('timeline'), e);
      const timeline = state.timeline;
      const child = Math.floor((y - 8) / kLaneHeight) + 1;
      const span = Math.max(timeline.to - timeline.from, 1);
      const t = timeline.from + (x - kLeft) / kTimelineWidth * span;
      const k = timeline.turns.find((j) => {
        const turn = run.turn[j];
        const from = turnStart(turn);
        return turn.child === child && t >= from - span / 200 &&
            t <= turnEnd(turn) + span / 200;
      });
      showTip(e, turnWords(k));
    });
    for (const id of ['mosaic', 'timeline']) {
      $(id).addEventListener('mouseleave', () => (tip.hidden = true));
    }
    document.addEventListener('keydown', (e) => {
      const target = e.target;
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (target.tagName === 'INPUT' || target.tagName === 'SELECT') return;
      const typing = target.tagName === 'BUTTON' &&
          (e.key === ' ' || e.key === 'Enter');
      if (typing) return;
      switch (e.key) {
        case ' ': state.playing ? pause() : play(); break;
        case 'ArrowRight': step(1); break;
        case 'ArrowLeft': step(-1); break;
        case '+': case '=': setSpeed(state.speed - 1); break;
        case '-': setSpeed(state.speed + 1); break;
        case 'Home': pause(); state.lost = -1; show(run.start, true); announce(); break;
        case 'End': pause(); state.lost = -1; show(run.end, true); announce(); break;
        case 'PageDown': moveToLine(state.line + kWindowLines); break;
        case 'PageUp': moveToLine(state.line - kWindowLines); break;
        case 'n': case 'N': nextLost(1); break;
        case 'p': case 'P': nextLost(-1); break;
        case 'g': case 'G': $('line').focus(); $('line').select(); break;
        case 'l': case 'L': setLanguage(pages.shown + 1); break;
        default: return;
      }
      e.preventDefault();
    });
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
    }),
    turn: (k) => run.turn[k],
    readWords: (k) => readWords(k),
    storeWords: (k) => storeWords(k),
  };

  // The run read and shown; a page that cannot read it says so, in place
  // of the parts it cannot show.
  async function start() {
    try {
      label();
      readRun(await unpack());
      state.line = Math.min(facts.window_line, Math.max(run.lines.length - 1, 0));
      state.timeline = buildTimeline(facts.window_from);
      state.t = run.end;
      label();
      listen();
      draw();
    } catch (error) {
      const failure = $('failure');
      failure.textContent = say(words.broken_page, String(error.message || error));
      failure.hidden = false;
      for (const id of ['player', 'frame', 'overview-part', 'mosaic-part',
        'timeline-part']) {
        $(id).hidden = true;
      }
      document.body.dataset.ready = 'broken';
      return;
    }
    $('status').textContent = words.ready;
    // How long the page took to be ready, from its navigation's start.
    document.body.dataset.readyAfter = String(Math.round(performance.now()));
    document.body.dataset.ready = 'yes';
  }
  start();
})();
