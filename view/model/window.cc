// The picture's model: every line at a glance, where it looks closely,
// and the lines and turns it shows there.
#include "view/model/window.h"

#include <algorithm>
#include <string_view>

#include "analysis/relay_text.h"
#include "view/words.h"

// Finds what the picture shows of a run, each function reading the run and returning a new value.
// AllLines marks the broken lines, ChooseWindow picks a line and a time from them and from the
// lock's holders, and BuildMosaic and BuildTimeline fill the window from that line and that time.
// LinesOfTurns ties turns to lines, so that the timeline can keep to the mosaic's lines. Lines
// count from 0 here, save the one asked for, and a child's first time of 0 means it has none.
double RunStart(const RelayRun& run) {
  double start = 0;
  for (int n = 1; n <= kChildren; ++n) {
    if (run.child[n].first != 0 && (start == 0 || run.child[n].first < start)) {
      start = run.child[n].first;
    }
  }
  return start;
}

std::vector<LineAtAGlance> AllLines(const RelayRun& run) {
  std::vector<LineAtAGlance> lines;
  const std::string_view table(g_alphabet, kLineLength);
  std::size_t begin = 0;
  while (begin < run.text.size()) {
    std::size_t end = run.text.find('\n', begin);
    if (end == std::string::npos) end = run.text.size();
    LineAtAGlance line;
    // Only a line that stopped at a newline has its end inside the text, so the unfinished last
    // line is never marked broken.
    line.broken = end < run.text.size() && std::string_view(run.text).substr(
                                               begin, end - begin) != table;
    int count[kChildren + 1] = {};
    for (std::size_t k = begin; k < end; ++k) ++count[run.owner[k]];
    for (int n = 1; n <= kChildren; ++n) {
      // Only a larger count replaces the printer, so of two children with 30 characters each the
      // lower number stays.
      if (count[n] > count[line.printer]) line.printer = n;
    }
    lines.push_back(line);
    // After an unfinished last line this lands one past the text's size, and after a closing
    // newline exactly on it. Either way the loop ends, with no empty line added.
    begin = end + 1;
  }
  return lines;
}

Window ChooseWindow(const RelayRun& run,
                    const std::vector<LineAtAGlance>& lines,
                    const Holders& holders, long asked) {
  Window window;
  // A line with no recorded start gives 0, which as the window's time leaves out no turn that
  // ended at 0 or later.
  const auto from_line = [&](std::size_t line) {
    return line < run.line_starts.size() ? run.line_starts[line] : 0.0;
  };
  if (asked > 0) {
    window.first_line = std::min(static_cast<std::size_t>(asked - 1),
                                 lines.empty() ? 0 : lines.size() - 1);
    window.from = from_line(window.first_line);
    window.chosen = Window::kAsked;
    return window;
  }
  // The count of lines stands for "none broken", and compares as later than any real line.
  std::size_t broken = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].broken) {
      broken = k;
      break;
    }
  }
  const double two = run.guarded ? holders.first_two : 0;
  std::size_t two_line = lines.size();
  if (two != 0) {
    // The line being printed then: the last one begun by that time.
    const auto after =
        std::upper_bound(run.line_starts.begin(), run.line_starts.end(), two);
    two_line =
        after == run.line_starts.begin()
            ? 0
            : static_cast<std::size_t>(after - run.line_starts.begin()) - 1;
  }
  // In one and the same line the broken line wins, unless the two holders came before that line
  // began, which can only be ahead of the first line.
  const bool two_first =
      two != 0 &&
      (two_line < broken || (two_line == broken && two < from_line(broken)));
  if (two_first) {
    window.first_line = two_line;
    window.from = two;
    window.chosen = Window::kTwoHolders;
  } else if (broken < lines.size() && (run.guarded || broken > 0)) {
    window.first_line = broken;
    window.from = from_line(broken);
    window.chosen = Window::kNotWhole;
  } else {
    // The first line and the time keep their 0. A run without the lock whose first line is already
    // broken comes here too, so its earliest turns stay in the timeline.
    window.chosen = run.guarded ? Window::kAllWhole : Window::kStart;
  }
  return window;
}

TurnMoment TurnStartMoment(const RelayRun& run, std::size_t k) {
  if (run.guarded) return TurnMoment::kHeldFrom;
  return run.accesses_recorded && run.turns[k].read.Recorded()
             ? TurnMoment::kRead
             : TurnMoment::kStart;
}

TurnMoment TurnEndMoment(const RelayRun& run, std::size_t k) {
  const Turn& turn = run.turns[k];
  if (!run.guarded) {
    if (!run.accesses_recorded) return TurnMoment::kEnd;
    // The latest of the three, the first of those as late.
    TurnMoment latest = TurnMoment::kEnd;
    double at = turn.end;
    if (turn.store.at > at) {
      latest = TurnMoment::kStore;
      at = turn.store.at;
    }
    // Only a later time replaces the one found: with the end at 5.0 and both store and wrap at
    // 5.2, the answer is the store.
    return turn.wrap.at > at ? TurnMoment::kWrap : latest;
  }
  const LockTimes lock = LockOf(run, k);
  if (lock.held_to != 0) return TurnMoment::kHeldTo;
  // Still held when the run ended: as far as it got.
  return turn.end > lock.held_from ? TurnMoment::kEnd : TurnMoment::kHeldFrom;
}

double TurnStart(const RelayRun& run, std::size_t k) {
  return MomentOf(run, k, TurnStartMoment(run, k));
}

double TurnEnd(const RelayRun& run, std::size_t k) {
  return MomentOf(run, k, TurnEndMoment(run, k));
}

std::vector<MosaicRow> BuildMosaic(const RelayRun& run, std::size_t lines,
                                   std::size_t first,
                                   const std::vector<int>* places) {
  std::vector<MosaicRow> rows;
  std::size_t begin = 0;
  // Steps over whole lines by their newlines. If there are fewer than first, begin reaches the
  // text's end and no row is built.
  for (std::size_t skipped = 0; skipped < first && begin < run.text.size();
       ++skipped) {
    const std::size_t end = run.text.find('\n', begin);
    begin = end == std::string::npos ? run.text.size() : end + 1;
  }
  while (begin < run.text.size() && rows.size() < lines) {
    std::size_t end = run.text.find('\n', begin);
    if (end == std::string::npos) end = run.text.size();
    const std::string_view line(run.text.data() + begin, end - begin);
    // The places are indexed by byte of the whole text, so they must reach at least to this line's
    // end. The slice then matches the line's characters one for one.
    const std::vector<int> positions =
        places != nullptr
            ? std::vector<int>(
                  places->begin() + static_cast<std::ptrdiff_t>(begin),
                  places->begin() + static_cast<std::ptrdiff_t>(end))
            : PlaceLine(line);
    MosaicRow row;
    for (std::size_t k = 0; k < positions.size(); ++k) {
      // A negative position means the byte has no place in the table. Any other must be below
      // kLineLength, as it indexes the row.
      if (positions[k] < 0) continue;
      row[static_cast<std::size_t>(positions[k])].push_back(
          run.owner[begin + k]);
    }
    rows.push_back(row);
    begin = end + 1;
  }
  return rows;
}

TurnLines LinesOfTurns(const RelayRun& run, const std::vector<int>& turn_of) {
  TurnLines lines;
  lines.first.assign(run.turns.size(), std::string::npos);
  lines.last.assign(run.turns.size(), std::string::npos);
  std::size_t line = 0;
  for (std::size_t k = 0; k < run.text.size(); ++k) {
    if (k < turn_of.size() && turn_of[k] >= 0) {
      const auto t = static_cast<std::size_t>(turn_of[k]);
      if (lines.first[t] == std::string::npos) lines.first[t] = line;
      lines.last[t] = line;
    }
    if (run.text[k] == '\n') ++line;
  }
  return lines;
}

Timeline BuildTimeline(const RelayRun& run, std::size_t count, double opens,
                       const TurnLines* lines, std::size_t from_line) {
  Timeline timeline;
  for (std::size_t k = 0; k < run.turns.size(); ++k) {
    const Turn& turn = run.turns[k];
    if (timeline.turns.size() == count) break;
    // Turns held, or printing, when the window opens are in it.
    if (TurnEnd(run, k) < opens) continue;
    if (lines != nullptr && lines->first[k] != std::string::npos &&
        lines->first[k] < from_line) {
      continue;
    }
    // One that printed nothing (the line's end, past its last character)
    // is a wait only where there is a lock.
    if (turn.text_length == 0 && !run.guarded) continue;
    timeline.turns.push_back(turn);
    timeline.indices.push_back(static_cast<int>(k));
  }
  bool first = true;
  for (const int index : timeline.indices) {
    const auto k = static_cast<std::size_t>(index);
    // Under the lock the span opens at the wait, which comes before the hold that TurnStart gives.
    const double from =
        run.guarded ? LockOf(run, k).wait_start : TurnStart(run, k);
    const double to = TurnEnd(run, k);
    // The first turn sets both ends outright, since a minimum taken against the initial 0 would
    // stay at 0.
    timeline.from = first ? from : std::min(timeline.from, from);
    timeline.to = first ? to : std::max(timeline.to, to);
    first = false;
  }
  return timeline;
}

LinesCovered LinesOfTimeline(const RelayRun& run, const Timeline& timeline,
                             const TurnLines* lines) {
  LinesCovered covered;
  if (timeline.turns.empty()) return covered;
  if (lines != nullptr) {
    for (const int k : timeline.indices) {
      const auto t = static_cast<std::size_t>(k);
      if (lines->first[t] == std::string::npos) continue;
      covered.first = covered.any ? std::min(covered.first, lines->first[t])
                                  : lines->first[t];
      covered.last =
          covered.any ? std::max(covered.last, lines->last[t]) : lines->last[t];
      covered.any = true;
    }
    // Returned even if no turn here printed: any is then false, and the line starts are not tried
    // instead.
    return covered;
  }
  const std::vector<double>& starts = run.line_starts;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const bool begun_by_its_end = starts[k] <= timeline.to;
    const bool on_at_its_start =
        k + 1 == starts.size() || starts[k + 1] >= timeline.from;
    if (!begun_by_its_end || !on_at_its_start) continue;
    if (!covered.any) covered.first = k;
    covered.any = true;
    covered.last = k;
  }
  return covered;
}
