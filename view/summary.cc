// The summary of a run in words.
#include "view/summary.h"

#include <algorithm>
#include <cstddef>

#include "view/columns.h"
#include "view/palette.h"
#include "view/words.h"

// Puts a run's facts into words: a table with a row for each child, then the figures for the whole
// run, then notes that appear only where their condition holds. The column widths are settled with
// the heading, before any row is padded to them. Summary joins the lines, ending each with a
// newline.
std::vector<std::string> SummaryLines(const RelayRun& run,
                                      const RunSummary& facts,
                                      const char* const* colors,
                                      bool area_full) {
  std::vector<std::string> lines;
  // The table's columns, each as wide as its heading or its figures.
  const char* const headings[] = {_("child"), _("turns"), _("characters"),
                                  _("waiting %"), _("holding %")};
  const std::size_t least[] = {5, 5, 10, 9, 9};
  // The rows test run.guarded again for the last two columns and must agree with this count: a
  // column left out here keeps a width of 0.
  const std::size_t columns = run.guarded ? 5 : 3;
  std::size_t width[5] = {};
  std::string heading;
  for (std::size_t k = 0; k < columns; ++k) {
    width[k] = std::max(least[k], DisplayWidth(headings[k]));
    // Measured in terminal columns, since a translated heading can have more bytes than columns.
    // The width is at least the heading's, so the unsigned difference cannot wrap.
    const std::size_t pad = width[k] - DisplayWidth(headings[k]);
    if (k > 0) heading += "  ";
    heading += k == 0 ? headings[k] + std::string(pad, ' ')
                      : std::string(pad, ' ') + headings[k];
  }
  lines.push_back(heading);
  const auto cell = [&](std::size_t k, const std::string& figure) {
    // The min keeps the unsigned subtraction from wrapping: an 11-digit figure in a column 10 wide
    // gets no padding and pushes the row out by one.
    return "  " +
           std::string(width[k] - std::min(width[k], figure.size()), ' ') +
           figure;
  };
  for (int n = 1; n <= kChildren; ++n) {
    const ChildAccount& child = run.child[n];
    const double life = child.last - child.first;
    // Turns seconds into percent of the child's life: 0.5 s of waiting in a life of 2 s is 0.5 *
    // 50 = 25.0. A child without calls has a life of 0 and shows 0.0.
    const double share = life > 0 ? 100 / life : 0;
    const std::string number = std::to_string(n);
    std::string row;
    if (colors != nullptr) row += colors[n];
    // Padded by the number's own length, as the colour code already in the row takes no columns.
    row += number + std::string(width[0] - number.size(), ' ');
    if (colors != nullptr) row += kAnsiReset;
    row += cell(1, std::to_string(child.turns));
    row += cell(2, std::to_string(child.characters));
    if (run.guarded) {
      row += cell(3, Say("%.1f", child.waiting * share));
      row += cell(4, Say("%.1f", child.holding * share));
    }
    lines.push_back(row);
  }
  const RelaySummary& text = facts.lines;
  lines.push_back(
      Say(_("lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu"),
          text.lines, text.whole_percent, text.repeats, text.skips));
  const double span = facts.span;
  lines.push_back(
      Say(_("characters: %zu in %.2f s, %.0f a second"), facts.characters, span,
          span > 0 ? static_cast<double>(facts.characters) / span : 0.0));
  if (facts.characters == 0) {
    lines.emplace_back(
        _("nothing printed yet: the children wait a second before their first "
          "character"));
  }
  // Only once a child has held it.
  if (run.guarded && facts.holders.most > 0) {
    const int most = facts.holders.most;
    lines.push_back(Say(ngettext("lock: held by at most %d child at once",
                                 "lock: held by at most %d children at once",
                                 static_cast<unsigned long>(most)),
                        most));
  }
  if (area_full) {
    lines.emplace_back(
        _("recording: the record area filled up; the rest of the run is not "
          "shown"));
  }
  return lines;
}

std::string Summary(const RelayRun& run, const RunSummary& facts,
                    const char* const* colors, bool area_full) {
  std::string text;
  for (const std::string& line : SummaryLines(run, facts, colors, area_full)) {
    text += line + "\n";
  }
  return text;
}
