// The mosaic and the timeline of a relay run, drawn as SVG.
#include "view/picture/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "analysis/relay_text.h"
#include "view/facts_words.h"
#include "view/model/cursor_story.h"
#include "view/palette.h"
#include "view/terminal/shown_text.h"
#include "view/terminal/summary.h"
#include "view/words.h"

namespace {

constexpr int kWidth = 960;
constexpr int kLeft = 50;  // room for the row and lane labels
constexpr int kCellWidth = 14;
constexpr int kCellHeight = 16;
// A lane: what each turn read above its box, what it stored under it.
constexpr int kLaneHeight = 70;
constexpr int kBoxTop = 14;
constexpr int kBoxHeight = 22;
// Room on the right for the last tick's label, however long.
constexpr int kTimelineWidth = kWidth - kLeft - 50;
// The text is sized to be read from the back of a room, on a projector
// of 1,024 pixels across: titles of 17 px, the summary of 15, the rest
// of 10 to 13.
constexpr int kVerdictLine = 18;
constexpr int kHeadlineLine = 21;
constexpr int kTitleLine = 21;
constexpr std::size_t kTitleChars = 88;
constexpr std::size_t kHeadlineChars = 84;
constexpr std::size_t kSaidChars = 96;
constexpr std::size_t kMostVerdictLines = 24;

template <typename... Args>
void Add(std::string* out, const char* format, Args... args) {
  char buffer[512];
  const int size = std::snprintf(buffer, sizeof buffer, format, args...);
  if (size > 0) {
    out->append(buffer,
                std::min(static_cast<std::size_t>(size), sizeof buffer - 1));
  }
}

// A text cut at spaces into lines of at most width characters.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  lines.emplace_back(rest);
  return lines;
}

// A title, cut into lines that fit the panel at a projector's size; the
// baseline of its last line.
int AddTitle(std::string* svg, int top, const std::string& text) {
  const std::vector<std::string> lines = Wrapped(text, kTitleChars);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    Add(svg, "<text x=\"%d\" y=\"%d\" class=\"title\">", kLeft,
        top + static_cast<int>(k) * kTitleLine);
    svg->append(ForSvg(lines[k]));
    svg->append("</text>\n");
  }
  return top + static_cast<int>(lines.size() - 1) * kTitleLine;
}

void AddLegend(std::string* svg, int y) {
  for (int child = 1; child <= kChildren; ++child) {
    const int x = kLeft + (child - 1) * 90;
    Add(svg, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/>",
        x, y - 10, kChildSvgColor[child]);
    Add(svg, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 16, y,
        ForSvg(Say(_("child %d"), child)).c_str());
  }
}

// What made a cell of the mosaic print twice or not at all, in words: the
// lost updates of the turns behind it, a few of them.
std::string CauseWords(const RelayRun& run, const CursorStory& story,
                       const CellCause& cause) {
  std::string words = cause.twice ? _("printed twice or more") : _("skipped");
  if (cause.turns.empty() && !cause.other_program) {
    return words + _(": no lost update recorded accounts for it");
  }
  if (cause.other_program) {
    words +=
        std::string(": ") + _("a store of another program at the same keys");
  }
  for (std::size_t k = 0; k < cause.turns.size() && k < kMostCauses; ++k) {
    const int turn = cause.turns[k];
    // Those that printed it read the cursor; the others stored it.
    const bool printed = std::find(cause.printers.begin(), cause.printers.end(),
                                   turn) != cause.printers.end();
    words += k == 0 && !cause.other_program ? ": " : "; ";
    words +=
        printed ? ReadWords(run, story, turn) : StoreWords(run, story, turn);
  }
  return words;
}

int AddMosaic(std::string* svg, const RelayRun& run, const RunSummary& facts,
              int top) {
  const std::vector<MosaicRow>& rows = facts.mosaic;
  const Window& window = facts.window;
  svg->append("<g id=\"mosaic\">\n");
  if (rows.empty()) {
    const int end = AddTitle(svg, top,
                             _("Nothing was printed: the children wait a "
                               "second before their first character"));
    svg->append("</g>\n");
    return end + 12;
  }
  const int first_row =
      AddTitle(svg, top,
               Say(_("Lines %zu to %zu, %s; stripes: printed twice or more, "
                     "outline: skipped"),
                   window.first_line + 1, window.first_line + rows.size(),
                   WindowWords(window).c_str())) +
      12;
  const LinesCovered& covered = facts.timeline_lines;
  // Each broken cell's causes, by row and position.
  std::vector<const CellCause*> causes(rows.size() * kLineLength, nullptr);
  for (const CellCause& cause : facts.causes) {
    if (cause.line >= window.first_line &&
        cause.line - window.first_line < rows.size()) {
      causes[(cause.line - window.first_line) * kLineLength + cause.position] =
          &cause;
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = first_row + static_cast<int>(r) * kCellHeight;
    const std::size_t line = window.first_line + r;
    Add(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%zu</text>\n",
        kLeft - 6, y + 12, line + 1);
    // The lines that the timeline below shows the turns of.
    if (covered.any && line >= covered.first && line <= covered.last) {
      Add(svg,
          "<rect x=\"%d\" y=\"%d\" width=\"5\" height=\"%d\" "
          "class=\"covered\"/>\n",
          kLeft + static_cast<int>(kLineLength) * kCellWidth + 2, y,
          kCellHeight - 1);
    }
    for (std::size_t p = 0; p < kLineLength; ++p) {
      const int x = kLeft + static_cast<int>(p) * kCellWidth;
      const std::vector<int>& printers = rows[r][p];
      const CellCause* cause = causes[r * kLineLength + p];
      if (cause != nullptr) {
        svg->append("<g><title>");
        svg->append(ForSvg(CauseWords(run, facts.story, *cause)));
        svg->append("</title>");
      }
      if (printers.empty()) {
        Add(svg,
            "<rect x=\"%d.5\" y=\"%d.5\" width=\"%d\" height=\"%d\" "
            "class=\"skipped\"/>",
            x, y, kCellWidth - 2, kCellHeight - 2);
      }
      const double stripe =
          printers.empty()
              ? 0
              : (kCellWidth - 1.0) / static_cast<double>(printers.size());
      for (std::size_t k = 0; k < printers.size(); ++k) {
        Add(svg,
            "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
            "fill=\"%s\"/>",
            x + stripe * static_cast<double>(k), y, stripe, kCellHeight - 1,
            kChildSvgColor[printers[k]]);
      }
      if (g_alphabet[p] != ' ') {
        Add(svg, "<text x=\"%d\" y=\"%d\" class=\"%s\">%c</text>", x + 6,
            y + 11, printers.empty() ? "cell gone" : "cell", g_alphabet[p]);
      }
      if (cause != nullptr) svg->append("</g>");
    }
    svg->append("\n");
  }
  svg->append("</g>\n");
  return first_row + static_cast<int>(rows.size()) * kCellHeight;
}

// A step between ticks of 1, 2 or 5 times a power of ten, for about six.
double TickStep(double span) {
  const double rough = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  return 10 * power;
}

// The timeline's ticks, in milliseconds from its start (from), at y axis.
template <typename XOf>
void AddTimeAxis(std::string* svg, double from, double span, int axis,
                 const XOf& x_of) {
  const double step = TickStep(span * 1000);
  for (int tick = 0; tick * step <= span * 1000 + 1e-9; ++tick) {
    const double ms = tick * step;
    const double x = x_of(from + ms / 1000);
    Add(svg,
        "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\" class=\"lane\"/>"
        "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
        x, axis - 4, x, axis + 2, x, axis + 14, Say("%g ms", ms).c_str());
  }
}

// What the timeline shows: its turns, their span and start, how each box
// reads, and the lines they printed in.
std::string TimelineTitle(const RelayRun& run, const RunSummary& facts) {
  const Timeline& timeline = facts.timeline;
  const std::size_t turns = timeline.turns.size();
  std::string title = Say(
      run.guarded
          ? ngettext("%zu turn over %.3g ms from %.3f s into the run, a box "
                     "from the lock's return to the unlock, after its wait "
                     "for the lock (hatched)",
                     "%zu turns over %.3g ms from %.3f s into the run, each a "
                     "box from the lock's return to the unlock, after its "
                     "wait for the lock (hatched)",
                     turns)
      : run.accesses_recorded
          ? ngettext("%zu turn over %.3g ms from %.3f s into the run, a box "
                     "from its read of the cursor to its store; without the "
                     "lock they overlap",
                     "%zu turns over %.3g ms from %.3f s into the run, each a "
                     "box from its read of the cursor to its store; without "
                     "the lock they overlap",
                     turns)
          : ngettext("%zu turn over %.3g ms from %.3f s into the run, a box "
                     "from its first character to its last; without the lock "
                     "they overlap",
                     "%zu turns over %.3g ms from %.3f s into the run, each a "
                     "box from its first character to its last; without the "
                     "lock they overlap",
                     turns),
      turns,
      static_cast<double>(
          std::max(NanosecondsInRun(timeline.to, facts.start) -
                       NanosecondsInRun(timeline.from, facts.start),
                   1LL)) /
          1e6,
      SecondsInRun(timeline.from, facts.start));
  if (const LinesCovered& covered = facts.timeline_lines; covered.any) {
    title += covered.first == covered.last
                 ? Say(_("; they printed in line %zu, marked at the right of "
                         "the mosaic"),
                       covered.first + 1)
                 : Say(_("; they printed in lines %zu to %zu, marked at the "
                         "right of the mosaic"),
                       covered.first + 1, covered.last + 1);
  }
  return title;
}

// A lost update of the timeline's turns, numbered as the list under it
// names it.
struct LostUpdate {
  int turn = kNoTurn;
  bool read = false;  // its read, else its store
  std::string words;
};

// The timeline's turns' lost updates, in the order the turns began.
std::vector<LostUpdate> LostUpdatesOf(const RelayRun& run,
                                      const RunSummary& facts) {
  std::vector<LostUpdate> lost;
  const CursorStory& story = facts.story;
  if (!story.recorded) return lost;
  for (const int k : facts.timeline.indices) {
    const TurnStory& told = story.turns[static_cast<std::size_t>(k)];
    if (ReadLost(run, story, k)) {
      lost.push_back({k, true, ReadWords(run, story, k)});
    }
    if (told.stale || told.stale_wrap) {
      lost.push_back({k, false, StoreWords(run, story, k)});
    }
  }
  return lost;
}

// The number a lost update has in the list, from 1, or 0.
std::size_t LostNumber(const std::vector<LostUpdate>& lost, int turn,
                       bool read) {
  for (std::size_t k = 0; k < lost.size(); ++k) {
    if (lost[k].turn == turn && lost[k].read == read) return k + 1;
  }
  return 0;
}

// Under the timeline, each of its lost updates in words, by number; or
// that it has none, where the cursor was recorded.
int AddLostUpdates(std::string* svg, const RunSummary& facts,
                   const std::vector<LostUpdate>& lost, int top) {
  if (!facts.story.recorded) return top - 20;
  svg->append("<g id=\"lost\">\n");
  int y = AddTitle(
      svg, top,
      lost.empty()
          ? std::string(_("Above each box, the value its turn read from the "
                          "cursor; under it, what it stored. No lost update "
                          "in these turns: each read what the one before "
                          "stored"))
          : Say(ngettext("Above each box, the value its turn read from the "
                         "cursor; under it, what it stored. %zu lost update "
                         "in these turns, in red:",
                         "Above each box, the value its turn read from the "
                         "cursor; under it, what it stored. %zu lost updates "
                         "in these turns, in red:",
                         lost.size()),
                lost.size()));
  constexpr std::size_t kMostListed = 16;
  for (std::size_t k = 0; k < lost.size() && k < kMostListed; ++k) {
    y += kVerdictLine;
    Add(svg, "<text x=\"%d\" y=\"%d\" class=\"said lost\">", kLeft, y);
    svg->append(ForSvg(Say("[%zu] ", k + 1) + lost[k].words));
    svg->append("</text>\n");
  }
  if (lost.size() > kMostListed) {
    y += kVerdictLine;
    Add(svg, "<text x=\"%d\" y=\"%d\" class=\"said\">", kLeft, y);
    svg->append(ForSvg(Say(_("and %zu more"), lost.size() - kMostListed)));
    svg->append("</text>\n");
  }
  svg->append("</g>\n");
  return y;
}

// A mark of a turn's read (above its box) or store (under it): a tick
// where it was made, the value, and the turn's words as its title; red,
// with its number in the list, where it is a lost update.
void AddCursorMark(std::string* svg, double x, int tick_from, int label_y,
                   const std::string& value, const std::string& words,
                   std::size_t number) {
  std::string label = value;
  if (number > 0) label += Say(" [%zu]", number);
  Add(svg,
      "<g class=\"%s\"><title>%s</title><line x1=\"%.2f\" y1=\"%d\" "
      "x2=\"%.2f\" y2=\"%d\"/><text x=\"%.2f\" y=\"%d\">",
      number > 0 ? "mark lost" : "mark", ForSvg(words).c_str(), x, tick_from, x,
      tick_from + 4, x, label_y);
  svg->append(ForSvg(label));
  svg->append("</text></g>");
}

int AddTimeline(std::string* svg, const RelayRun& run, const RunSummary& facts,
                int top) {
  const Timeline& timeline = facts.timeline;
  svg->append("<g id=\"timeline\">\n");
  if (timeline.turns.empty()) {
    const int end = AddTitle(svg, top, _("No turns to show"));
    svg->append("</g>\n");
    return end + 12;
  }
  const double span = std::max(timeline.to - timeline.from, 1e-6);
  const auto x_of = [&](double t) {
    return kLeft + (t - timeline.from) / span * kTimelineWidth;
  };
  const int lanes = AddTitle(svg, top, TimelineTitle(run, facts)) + 12;
  for (int child = 1; child <= kChildren; ++child) {
    const int y = lanes + (child - 1) * kLaneHeight;
    Add(svg,
        "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"lane\"/>"
        "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n",
        kLeft, y + kLaneHeight - 4, kLeft + kTimelineWidth, y + kLaneHeight - 4,
        kLeft - 6, y + kBoxTop + 18, child);
  }
  const CursorStory& story = facts.story;
  const std::vector<LostUpdate> lost = LostUpdatesOf(run, facts);
  for (std::size_t k = 0; k < timeline.turns.size(); ++k) {
    const Turn& turn = timeline.turns[k];
    const int index = timeline.indices[k];
    const int lane = lanes + (turn.child - 1) * kLaneHeight;
    const int y = lane + kBoxTop;
    const LockTimes lock = LockOf(run, static_cast<std::size_t>(index));
    if (run.guarded && lock.held_from > lock.wait_start) {
      Add(svg,
          "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
          "fill=\"url(#wait%d)\"/>",
          x_of(lock.wait_start), y,
          std::max(x_of(lock.held_from) - x_of(lock.wait_start), 0.5),
          kBoxHeight, turn.child);
    }
    const double from = TurnStart(run, static_cast<std::size_t>(index));
    const double to = TurnEnd(run, static_cast<std::size_t>(index));
    const double x = x_of(from);
    const double width = std::max(x_of(to) - x, 2.0);
    Add(svg,
        "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\" "
        "fill-opacity=\"0.85\"/>",
        x, y, width, kBoxHeight, kChildSvgColor[turn.child]);
    if (story.recorded &&
        story.turns[static_cast<std::size_t>(index)].told == TurnStory::kTold) {
      const TurnStory& told = story.turns[static_cast<std::size_t>(index)];
      const CursorSpans spans = SpansOf(run, static_cast<std::size_t>(index));
      AddCursorMark(svg, x_of(spans.read_from.at), y - 4, y - 6,
                    PositionName(told.read), ReadWords(run, story, index),
                    LostNumber(lost, index, true));
      const double stored_at =
          told.wraps ? spans.wrap_from.at : spans.store_to.at;
      AddCursorMark(
          svg, x_of(stored_at), y + kBoxHeight, y + kBoxHeight + 13,
          told.wraps ? PositionName(told.stored) + "\u2192" + PositionName(0)
                     : PositionName(told.stored),
          StoreWords(run, story, index), LostNumber(lost, index, false));
    }
    if (turn.text_length == 0) continue;
    // Inside the box where it fits, else under it in the child's colour.
    const bool fits = width >= 6.5 * static_cast<double>(turn.text_length) + 4;
    Add(svg, "<text x=\"%.2f\" y=\"%d\" class=\"turn\"", x + width / 2,
        fits ? y + 15 : y + kBoxHeight + 24);
    if (!fits) Add(svg, " style=\"fill:%s\"", kChildSvgColor[turn.child]);
    Add(svg, ">%s</text>\n",
        ForSvg(std::string(TurnText(run, turn)), true).c_str());
  }
  const int axis = lanes + kChildren * kLaneHeight + 4;
  AddTimeAxis(svg, timeline.from, span, axis, x_of);
  svg->append("</g>\n");
  return AddLostUpdates(svg, facts, lost, axis + 34);
}

// The verdict: a headline, red where the run was broken, then what the
// summary and the view said of it, in a fixed-width font with its spaces.
int AddVerdict(std::string* svg, const PicturedRun& pictured, int top) {
  const Verdict& verdict = pictured.verdict;
  const std::vector<std::string> headline =
      Wrapped(verdict.headline, kHeadlineChars);
  std::vector<std::string> lines =
      SummaryLines(*pictured.run, *pictured.facts, nullptr, pictured.area_full);
  lines.insert(lines.end(), verdict.said.begin(), verdict.said.end());
  std::vector<std::string> said;
  for (const std::string& line : lines) {
    for (const std::string& part : Wrapped(line, kSaidChars)) {
      said.push_back(part);
    }
  }
  said.resize(std::min(said.size(), kMostVerdictLines));
  const int said_top =
      top + 4 + static_cast<int>(headline.size()) * kHeadlineLine;
  const int height =
      said_top - top + static_cast<int>(said.size()) * kVerdictLine + 8;
  Add(svg,
      "<g id=\"verdict\">\n<rect x=\"%d\" y=\"%d\" width=\"%d\" "
      "height=\"%d\" class=\"%s\"/>\n",
      kLeft - 8, top, kWidth - kLeft - 8, height,
      verdict.broken ? "broken" : "whole");
  for (std::size_t k = 0; k < headline.size(); ++k) {
    Add(svg, "<text x=\"%d\" y=\"%d\" class=\"title%s\">", kLeft,
        top + 20 + static_cast<int>(k) * kHeadlineLine,
        verdict.broken ? " alarm" : "");
    svg->append(ForSvg(headline[k]));
    svg->append("</text>\n");
  }
  for (std::size_t k = 0; k < said.size(); ++k) {
    Add(svg,
        "<text x=\"%d\" y=\"%d\" class=\"said\" "
        "xml:space=\"preserve\">",
        kLeft, said_top + 15 + static_cast<int>(k) * kVerdictLine);
    svg->append(ForSvg(said[k]));
    svg->append("</text>\n");
  }
  svg->append("</g>\n");
  return top + height;
}

// Every line of the run at a glance, left to right: who printed most of
// it, and under it, red where it is not whole; the window is boxed.
int AddOverview(std::string* svg, const RunSummary& facts, int top) {
  const std::vector<LineAtAGlance>& lines = facts.all_lines;
  const Window& window = facts.window;
  if (lines.empty()) return top;
  const int width = kWidth - kLeft - 20;
  const double per =
      static_cast<double>(width) / static_cast<double>(lines.size());
  std::size_t broken = 0;
  for (const LineAtAGlance& line : lines) broken += line.broken;
  svg->append("<g id=\"overview\">\n");
  // Counted as the summary counts them: the finished lines, and the last
  // one apart where the run ended in it.
  const std::size_t finished = facts.lines.lines;
  const std::string title =
      finished < lines.size()
          ? Say(_("All %zu lines and the unfinished last one: who printed "
                  "most of each; under it, red: not whole (%zu); boxed: the "
                  "lines below"),
                finished, broken)
          : Say(_("All %zu lines: who printed most of each; under it, red: "
                  "not whole (%zu); boxed: the lines below"),
                lines.size(), broken);
  const int y = AddTitle(svg, top, title) + 8;
  // Drawn in runs of equal columns, so that a long run stays small.
  const auto draw = [&](auto value, int row_y, int row_height, auto color_of) {
    std::size_t from = 0;
    for (std::size_t k = 1; k <= lines.size(); ++k) {
      if (k < lines.size() && value(lines[k]) == value(lines[from])) continue;
      Add(svg,
          "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
          "fill=\"%s\"/>",
          kLeft + per * static_cast<double>(from), row_y,
          std::max(per * static_cast<double>(k - from), 0.6), row_height,
          color_of(lines[from]));
      from = k;
    }
    svg->append("\n");
  };
  draw([](const LineAtAGlance& line) { return line.printer; }, y, 12,
       [](const LineAtAGlance& line) { return kChildSvgColor[line.printer]; });
  draw([](const LineAtAGlance& line) { return line.broken; }, y + 13, 5,
       [](const LineAtAGlance& line) { return line.broken ? "#d00" : "#ddd"; });
  const double box_from = per * static_cast<double>(window.first_line);
  const double box_width =
      std::max(per * static_cast<double>(std::min(
                         kWindowLines, lines.size() - window.first_line)),
               2.0);
  Add(svg,
      "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
      "class=\"window\"/>\n</g>\n",
      kLeft + box_from - 1, y - 2, box_width + 2, 22);
  return y + 22;
}

}  // namespace

namespace {

// One run's part of a picture, from its top; *height says how tall.
std::string PictureBody(const PicturedRun& pictured, int* height) {
  const RelayRun& run = *pictured.run;
  const RunSummary& facts = *pictured.facts;
  std::string body;
  int top = AddTitle(&body, 24,
                     Say(_("%s: which child printed each character, and when"),
                         pictured.program.c_str())) +
            14;
  if (!pictured.verdict.headline.empty()) {
    top = AddVerdict(&body, pictured, top) + 24;
  }
  AddLegend(&body, top);
  top = AddOverview(&body, facts, top + 30) + 24;
  const int mosaic_end = AddMosaic(&body, run, facts, top);
  *height = AddTimeline(&body, run, facts, mosaic_end + 34) + 16;
  return body;
}

// The document around the bodies: its size, the styles and the wait
// patterns that they share.
std::string PictureDocument(int width, int height, const std::string& body) {
  std::string svg;
  Add(&svg,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"13\">\n",
      width, height, width, height);
  svg.append(
      "<style>.title{font-size:17px;font-weight:bold}"
      ".cell{font-family:monospace;font-size:10px;fill:#fff;"
      "text-anchor:middle}.gone{fill:#999}"
      ".skipped{fill:#fff;stroke:#999}.lane{stroke:#ccc}"
      ".turn{font-family:monospace;font-size:10px;fill:#fff;"
      "text-anchor:middle}.said{font-family:monospace;font-size:15px}"
      ".broken{fill:#fde8e8;stroke:#d00}.whole{fill:#eef6ee;stroke:#6a6}"
      ".alarm{fill:#b00}.window{fill:none;stroke:#000;stroke-width:1.5}"
      ".covered{fill:#000}.mark line{stroke:#555}"
      ".mark text{font-family:monospace;font-size:10px;text-anchor:middle}"
      ".lost text,.lost line,text.lost{fill:#c00;stroke:none;font-weight:bold}"
      ".mark.lost line{stroke:#c00}"
      "</style>\n<defs>");
  for (int child = 1; child <= kChildren; ++child) {
    Add(&svg,
        "<pattern id=\"wait%d\" width=\"6\" height=\"6\" "
        "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
        "<rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"%s\" "
        "stroke-width=\"3\"/></pattern>",
        child, kChildSvgColor[child]);
  }
  svg.append("</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n");
  svg += body;
  svg.append("</svg>\n");
  return svg;
}

}  // namespace

std::string RenderSvg(const PicturedRun& pictured) {
  int height = 0;
  const std::string body = PictureBody(pictured, &height);
  return PictureDocument(kWidth, height, body);
}

std::string RenderBothSvg(const PicturedRun& left, const PicturedRun& right) {
  std::string body;
  int height = 0;
  const PicturedRun* both[] = {&left, &right};
  for (int k = 0; k < 2; ++k) {
    int each = 0;
    std::string part = PictureBody(*both[k], &each);
    height = std::max(height, each);
    // Each part's groups by the program's name and its side, so that no
    // two in the document share one.
    const std::string prefix = k == 0 ? "id=\"left-" : "id=\"right-";
    for (std::size_t at = 0;
         (at = part.find("<g id=\"", at)) != std::string::npos;) {
      part.replace(at + 3, 4, prefix);
      at += 3 + prefix.size();
    }
    Add(&body, "<g transform=\"translate(%d,0)\">\n", k * kWidth);
    body += part;
    body += "</g>\n";
  }
  return PictureDocument(2 * kWidth, height, body);
}
