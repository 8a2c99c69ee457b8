// The mosaic and the timeline of a relay run, drawn as SVG.
#include "view/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "analysis/relay_text.h"
#include "view/palette.h"

namespace {

// Draws the run by appending SVG text to one string, from the top down: each drawing function
// takes the y where it starts, and the mosaic and the timeline return the y where they end.
// RenderSvg therefore draws the body first, as the document's height is known only then, and puts
// the header, styles and patterns before it afterwards. BuildMosaic and BuildTimeline work out
// what is to be shown; AddMosaic and AddTimeline only place it.
constexpr int kWidth = 960;
constexpr int kLeft = 50;  // room for the row and lane labels
constexpr int kCellWidth = 14;
constexpr int kCellHeight = 16;
constexpr int kLaneHeight = 46;
constexpr int kBoxHeight = 22;
// Room on the right for the last tick's label, however long.
constexpr int kTimelineWidth = kWidth - kLeft - 50;

// Formats through a fixed buffer. snprintf returns the length the whole text would have had, so
// the min limits the append to the 511 bytes really written. Text of no known length, such as the
// program's name, is appended directly instead.
template <typename... Args>
void Add(std::string* out, const char* format, Args... args) {
  char buffer[512];
  const int size = std::snprintf(buffer, sizeof buffer, format, args...);
  if (size > 0) {
    out->append(buffer,
                std::min(static_cast<std::size_t>(size), sizeof buffer - 1));
  }
}

// The text for SVG; with mark_spaces, a space shows as an open box, as
// in a turn's label, where a bare space would show nothing.
std::string Escaped(std::string_view text, bool mark_spaces = false) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case ' ':
        escaped += mark_spaces ? "\xe2\x90\xa3" : " ";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\n':
        escaped += "\xe2\x86\xb5";
        break;  // a return arrow
      default:
        escaped += c;
    }
  }
  return escaped;
}

void AddLegend(std::string* svg, int y) {
  for (int child = 1; child <= kChildren; ++child) {
    // Entries stand 90 units apart: child 1 at x = 50, child 2 at 140.
    const int x = kLeft + (child - 1) * 90;
    Add(svg, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/>",
        x, y - 10, kChildSvgColor[child]);
    Add(svg, "<text x=\"%d\" y=\"%d\">child %d</text>\n", x + 16, y, child);
  }
}

// Returns the y just below the last row, or a little under the title when there are no rows, so
// that the timeline can follow at either height.
int AddMosaic(std::string* svg, const RelayRun& run, int top) {
  const std::vector<MosaicRow> rows = BuildMosaic(run);
  Add(svg, "<g id=\"mosaic\">\n<text x=\"%d\" y=\"%d\" class=\"title\">", kLeft,
      top);
  if (rows.empty()) {
    svg->append(
        "Nothing was printed: the children wait a second before their first "
        "character</text>\n</g>\n");
    return top + 12;
  }
  Add(svg,
      "The first %zu %s, each position in the colour of the child that "
      "printed it; stripes: printed more than once, outline: skipped</text>\n",
      rows.size(), rows.size() == 1 ? "line" : "lines");
  const int first_row = top + 12;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int y = first_row + static_cast<int>(r) * kCellHeight;
    Add(svg, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%zu</text>\n",
        kLeft - 6, y + 12, r + 1);
    for (std::size_t p = 0; p < kLineLength; ++p) {
      const int x = kLeft + static_cast<int>(p) * kCellWidth;
      const std::vector<int>& printers = rows[r][p];
      if (printers.empty()) {
        // The .5 is literal text after the whole number, so x = 50 gives 50.5: an outline one unit
        // wide then falls on whole pixels instead of blurring over two.
        Add(svg,
            "<rect x=\"%d.5\" y=\"%d.5\" width=\"%d\" height=\"%d\" "
            "class=\"skipped\"/>",
            x, y, kCellWidth - 2, kCellHeight - 2);
      }
      // The printers share the cell's 13 units equally: two get 6.5 each, the second starting at x
      // + 6.5. A child that printed the position twice has two stripes. The test for empty avoids
      // a division by zero.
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
    }
    svg->append("\n");
  }
  svg->append("</g>\n");
  return first_row + static_cast<int>(rows.size()) * kCellHeight;
}

// A step between ticks of 1, 2 or 5 times a power of ten, for about six.
double TickStep(double span) {
  // The span must be above 0 for the logarithm. For 100 ms, rough is 16.7 and power 10; 10 is too
  // small, so the step is 20 and the ticks run from 0 to 100.
  const double rough = span / 6;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) return m * power;
  }
  // Reached when rough is more than 5 times the power: a span of 40 gives 6.7, and so a step of
  // 10.
  return 10 * power;
}

int AddTimeline(std::string* svg, const RelayRun& run, int top) {
  const Timeline timeline = BuildTimeline(run);
  Add(svg, "<g id=\"timeline\">\n<text x=\"%d\" y=\"%d\" class=\"title\">",
      kLeft, top);
  if (timeline.turns.empty()) {
    svg->append("No turns to show</text>\n</g>\n");
    return top + 12;
  }
  // At least a microsecond, so that turns that all fall on one instant neither divide by zero in
  // x_of nor give TickStep a span of 0.
  const double span = std::max(timeline.to - timeline.from, 1e-6);
  const auto x_of = [&](double t) {
    // Linear: timeline.from lands on x = 50 and timeline.to on 910.
    return kLeft + (t - timeline.from) / span * kTimelineWidth;
  };
  Add(svg, "%zu %s over %.3g ms, ", timeline.turns.size(),
      timeline.turns.size() == 1 ? "turn" : "turns", span * 1000);
  svg->append(run.guarded
                  ? "each a box from the lock's return to the unlock, after "
                    "its wait for the lock (hatched)</text>\n"
                  : "each a box from its first character to its last; "
                    "without the lock they overlap</text>\n");
  const int lanes = top + 12;
  for (int child = 1; child <= kChildren; ++child) {
    const int y = lanes + (child - 1) * kLaneHeight;
    Add(svg,
        "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"lane\"/>"
        "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n",
        kLeft, y + kLaneHeight - 4, kLeft + kTimelineWidth, y + kLaneHeight - 4,
        kLeft - 6, y + 22, child);
  }
  for (const Turn& turn : timeline.turns) {
    const int y = lanes + (turn.child - 1) * kLaneHeight + 2;
    // A lock that returned at once has no wait to hatch.
    if (run.guarded && turn.held_from > turn.wait_start) {
      Add(svg,
          "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" "
          "fill=\"url(#wait%d)\"/>",
          x_of(turn.wait_start), y,
          std::max(x_of(turn.held_from) - x_of(turn.wait_start), 0.5),
          kBoxHeight, turn.child);
    }
    const double from = run.guarded ? turn.held_from : turn.start;
    const double to = TurnEnd(run, turn);
    const double x = x_of(from);
    // A very short turn still gets 2 units, enough to be seen.
    const double width = std::max(x_of(to) - x, 2.0);
    Add(svg,
        "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\" "
        "fill-opacity=\"0.85\"/>",
        x, y, width, kBoxHeight, kChildSvgColor[turn.child]);
    if (turn.text.empty()) continue;
    // Inside the box where it fits, else under it in the child's colour.
    const bool fits = width >= 6.5 * static_cast<double>(turn.text.size()) + 4;
    Add(svg, "<text x=\"%.2f\" y=\"%d\" class=\"turn\"", x + width / 2,
        fits ? y + 15 : y + kBoxHeight + 10);
    if (!fits) Add(svg, " style=\"fill:%s\"", kChildSvgColor[turn.child]);
    Add(svg, ">%s</text>\n", Escaped(turn.text, true).c_str());
  }
  const int axis = lanes + kChildren * kLaneHeight + 4;
  const double step = TickStep(span * 1000);
  // Each tick is a multiple of the step, so rounding errors do not add up, and the small allowance
  // keeps a last tick that falls right on the end. The labels count from the start of the
  // timeline, not of the run.
  for (int tick = 0; tick * step <= span * 1000 + 1e-9; ++tick) {
    const double ms = tick * step;
    const double x = x_of(timeline.from + ms / 1000);
    Add(svg,
        "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\" class=\"lane\"/>"
        "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\">%g ms</text>\n",
        x, axis - 4, x, axis + 2, x, axis + 14, ms);
  }
  svg->append("</g>\n");
  return axis + 14;
}

}  // namespace

double TurnEnd(const RelayRun& run, const Turn& turn) {
  if (!run.guarded) return turn.end;
  if (turn.held_to != 0) return turn.held_to;
  // Still held when the run ended: as far as it got.
  return std::max(turn.held_from, turn.end);
}

// Cuts the text at its newlines and lets PlaceLine give each character its table position. owner
// runs parallel to run.text, so a character at k in the line belongs to owner[begin + k]. An empty
// line still makes a row, with every position skipped.
std::vector<MosaicRow> BuildMosaic(const RelayRun& run, std::size_t lines) {
  std::vector<MosaicRow> rows;
  std::size_t begin = 0;
  while (begin < run.text.size() && rows.size() < lines) {
    std::size_t end = run.text.find('\n', begin);
    // An unfinished last line ends with the text; begin then passes the size and the loop stops.
    if (end == std::string::npos) end = run.text.size();
    const std::string_view line(run.text.data() + begin, end - begin);
    const std::vector<int> positions = PlaceLine(line);
    MosaicRow row;
    for (std::size_t k = 0; k < positions.size(); ++k) {
      // A negative position means the character has no place in the row.
      if (positions[k] < 0) continue;
      row[static_cast<std::size_t>(positions[k])].push_back(
          run.owner[begin + k]);
    }
    rows.push_back(row);
    begin = end + 1;
  }
  return rows;
}

Timeline BuildTimeline(const RelayRun& run, std::size_t count) {
  Timeline timeline;
  for (const Turn& turn : run.turns) {
    // Only turns that were kept count towards the limit, not those passed over below.
    if (timeline.turns.size() == count) break;
    // One that printed nothing (the line's end, past its last character)
    // is a wait only where there is a lock.
    if (turn.text.empty() && !run.guarded) continue;
    timeline.turns.push_back(turn);
  }
  // The first turn sets both ends, since the initial 0 would win every min against a positive
  // clock time. Without turns both stay 0.
  bool first = true;
  for (const Turn& turn : timeline.turns) {
    const double from = run.guarded ? turn.wait_start : turn.start;
    const double to = TurnEnd(run, turn);
    timeline.from = first ? from : std::min(timeline.from, from);
    timeline.to = first ? to : std::max(timeline.to, to);
    first = false;
  }
  return timeline;
}

std::string RenderSvg(const RelayRun& run, const std::string& program) {
  std::string body;
  AddLegend(&body, 46);
  const int mosaic_end = AddMosaic(&body, run, 76);
  const int height = AddTimeline(&body, run, mosaic_end + 34) + 16;

  std::string svg;
  Add(&svg,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"11\">\n",
      kWidth, height, kWidth, height);
  svg.append(
      "<style>.title{font-size:12px;font-weight:bold}"
      ".cell{font-family:monospace;font-size:10px;fill:#fff;"
      "text-anchor:middle}.gone{fill:#999}"
      ".skipped{fill:#fff;stroke:#999}.lane{stroke:#ccc}"
      ".turn{font-family:monospace;font-size:10px;fill:#fff;"
      "text-anchor:middle}</style>\n<defs>");
  // One hatching for each child, under the id that AddTimeline's url(#wait%d) fills refer to; the
  // two must be kept the same.
  for (int child = 1; child <= kChildren; ++child) {
    Add(&svg,
        "<pattern id=\"wait%d\" width=\"6\" height=\"6\" "
        "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
        "<rect width=\"6\" height=\"6\" fill=\"#fff\"/>"
        "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"%s\" "
        "stroke-width=\"3\"/></pattern>",
        child, kChildSvgColor[child]);
  }
  // Appended as it stands: in Add's format the percent signs would be read as conversions.
  svg.append("</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n");
  Add(&svg, "<text x=\"%d\" y=\"22\" class=\"title\">", kLeft);
  // The name comes from outside, and a bare & or < in it would break the XML.
  svg += Escaped(program);
  svg.append(": which child printed each character, and when</text>\n");
  svg += body;
  svg.append("</svg>\n");
  return svg;
}
