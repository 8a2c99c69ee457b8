// The summary of a run in words.
#include "view/terminal/summary.h"

#include <algorithm>
#include <cstddef>

#include "view/facts_words.h"
#include "view/palette.h"
#include "view/terminal/columns.h"
#include "view/words.h"

namespace {

// Sums the whole array, entry 0 included, though the children are numbered from 1. Whatever a
// tally keeps at 0 therefore counts in the cursor lines, while the table has no row for it.
std::size_t Total(const std::array<std::size_t, kChildren + 1>& counts) {
  std::size_t total = 0;
  for (const std::size_t count : counts) total += count;
  return total;
}

// What the cursor's story says of the run as a whole, and where the
// records contradict it.
std::vector<std::string> CursorLines(const RelayRun& run,
                                     const CursorStory& story) {
  std::vector<std::string> lines;
  // With no cursor recorded the list is empty, and the summary says nothing of the cursor rather
  // than claiming that no update was lost.
  if (!story.recorded) return lines;
  const std::size_t readers = Total(story.two_readers);
  const std::size_t stale = Total(story.stale_stores);
  const std::size_t broken = story.twice + story.skipped;
  // Both conditions are needed: a run with no lost update but with a cell printed twice or skipped
  // must not be called free of trouble. It gets the line of counts instead, here with zeros, and
  // the line on cells further down.
  if (readers + stale == 0 && broken == 0) {
    lines.emplace_back(
        _("cursor: no lost update: each turn read what the one before it "
          "stored"));
  } else {
    lines.push_back(Say(_("cursor: %zu lost updates: %zu by two readers, %zu "
                          "by stale stores"),
                        readers + stale, readers, stale));
    // The split into back and ahead is given only when the story comes from recorded stores, not
    // when it was inferred from calls.
    if (stale > 0 && !story.inferred) {
      lines.push_back(Say(_("stale stores: %zu moved the cursor back, %zu "
                            "ahead"),
                          story.moved_back, story.moved_ahead));
    }
  }
  if (story.same_value > 0) {
    // The count is passed twice: ngettext picks the singular or plural form by it, then Say puts
    // it in the chosen text.
    lines.push_back(Say(ngettext("cursor: %zu store wrote the value already "
                                 "there, and lost nothing",
                                 "cursor: %zu stores wrote the value already "
                                 "there, and lost nothing",
                                 story.same_value),
                        story.same_value));
  }
  if (story.other_stores > 0) {
    lines.push_back(Say(ngettext("cursor: another program at the same keys "
                                 "changed it %zu time",
                                 "cursor: another program at the same keys "
                                 "changed it %zu times",
                                 story.other_stores),
                        story.other_stores));
  }
  if (story.inferred) {
    lines.emplace_back(
        _("cursor: kept before the children told their own reads and stores: "
          "this story is inferred from their calls"));
  }
  if (broken > 0) {
    lines.push_back(
        story.unaccounted == 0
            ? Say(_("cells printed twice: %zu, skipped: %zu, each traced to a "
                    "lost update"),
                  story.twice, story.skipped)
            : Say(_("cells printed twice: %zu, skipped: %zu, %zu traced to no "
                    "lost update"),
                  story.twice, story.skipped, story.unaccounted));
  }
  if (story.open > 0) {
    lines.push_back(Say(ngettext("recording: %zu turn's read of the cursor is "
                                 "left open by its records",
                                 "recording: %zu turns' reads of the cursor "
                                 "are left open by their records",
                                 story.open),
                        story.open));
  }
  if (story.disagreements > 0) {
    // One index serves both story.turns and run.turns, so the two must stay parallel. It is read
    // only once a disagreement has been counted.
    const TurnStory& first =
        story.turns[static_cast<std::size_t>(story.first_disagreement)];
    // The string from DisagreementWords is a temporary that lives until the end of this whole
    // statement, so its c_str() holds while Say formats the line.
    lines.push_back(Say(
        ngettext("recording: %zu turn's records contradict "
                 "the printer's rule: %s",
                 "recording: %zu turns' records contradict "
                 "the printer's rule, the first: %s",
                 story.disagreements),
        story.disagreements,
        DisagreementWords(
            run, run.turns[static_cast<std::size_t>(story.first_disagreement)],
            first)
            .c_str()));
  }
  return lines;
}

// The children's table: a heading, then a row a child, each column as
// wide as its heading or its figures. The lock's columns under the lock;
// the lost updates where the cursor was recorded.
void AddChildTable(const RelayRun& run, const CursorStory& story,
                   const char* const* colors, std::vector<std::string>* lines) {
  // Short, so that all seven stand in 80 columns in every language.
  // TRANSLATORS: a heading may be broken in two lines by a \n, where its
  // words would not stand in 80 columns on one.
  const char* const headings[] = {
      _("child"),     _("turns"),       _("characters"),  _("waiting %"),
      _("holding %"), _("two readers"), _("stale stores")};
  // The least width of each column, in the order of headings. A longer heading widens its column:
  // "two readers" takes 11 where 5 is the least, or 7 if a translation broke it before "readers".
  const std::size_t least[] = {5, 5, 10, 9, 9, 5, 5};
  // Column numbers, kept in ascending order. The rows below add their cells in this same order,
  // and the last entry tells whether the lost updates are shown.
  std::vector<std::size_t> shown = {0, 1, 2};
  if (run.guarded) shown.insert(shown.end(), {3, 4});
  // Under a lock that works there are none: a line says so.
  const bool lost = Total(story.two_readers) + Total(story.stale_stores) > 0;
  // Without the lock the two columns appear even when they hold only zeros; under it they appear
  // only if some update was lost.
  if (story.recorded && (!run.guarded || lost)) {
    shown.insert(shown.end(), {5, 6});
  }
  // A heading may stand on two lines, where a language breaks it so that
  // its words fit whole: the line above, then the line the figures are
  // under.
  std::string above[7];
  // Indexed by column number, not by place in shown, so the entries of columns left out stay
  // empty.
  std::string under[7];
  std::size_t width[7] = {};
  bool two_lines = false;
  for (const std::size_t k : shown) {
    const std::string text = headings[k];
    const std::size_t broken = text.find('\n');
    above[k] = broken == std::string::npos ? "" : text.substr(0, broken);
    under[k] = broken == std::string::npos ? text : text.substr(broken + 1);
    two_lines = two_lines || !above[k].empty();
    // Measured in terminal columns, not bytes, since a translated heading may differ in the two.
    // Taking the largest also keeps the unsigned subtraction for pad below from wrapping.
    width[k] =
        std::max({least[k], DisplayWidth(above[k]), DisplayWidth(under[k])});
  }
  // Sets out one heading line: the child column flush left, the others flush right after two
  // spaces, as the figures are.
  const auto heading_line = [&](const std::string* parts) {
    std::string heading;
    for (const std::size_t k : shown) {
      const std::size_t pad = width[k] - DisplayWidth(parts[k]);
      if (k > 0) heading += "  ";
      heading += k == 0 ? parts[k] + std::string(pad, ' ')
                        : std::string(pad, ' ') + parts[k];
    }
    return heading;
  };
  if (two_lines) {
    std::string top = heading_line(above);
    // Columns whose heading is not broken leave only padding in the upper line; what trails at its
    // end is cut.
    top.erase(top.find_last_not_of(' ') + 1);
    lines->push_back(top);
  }
  lines->push_back(heading_line(under));
  // A figure wider than its column is not cut: min makes the padding zero, where the unsigned
  // subtraction would wrap, and the rest of the row moves right.
  const auto cell = [&](std::size_t k, const std::string& figure) {
    return "  " +
           std::string(width[k] - std::min(width[k], figure.size()), ' ') +
           figure;
  };
  for (int n = 1; n <= kChildren; ++n) {
    const ChildAccount& child = run.child[n];
    const double life = child.last - child.first;
    // Percent per second of the child's life: over 4 s it is 25, so 1.5 s of waiting shows as
    // 37.5. A child with no measured life gets 0 instead of a division by zero.
    const double share = life > 0 ? 100 / life : 0;
    const std::string number = std::to_string(n);
    std::string row;
    // Indexed by child number, so the table needs entries 1 to 3. The colour codes take no room on
    // screen and are left out of the padding.
    if (colors != nullptr) row += colors[n];
    row += number + std::string(width[0] - number.size(), ' ');
    if (colors != nullptr) row += kAnsiReset;
    row += cell(1, std::to_string(child.turns));
    row += cell(2, std::to_string(child.characters));
    if (run.guarded) {
      row += cell(3, Say("%.1f", child.waiting * share));
      row += cell(4, Say("%.1f", child.holding * share));
    }
    // Column 6 is last exactly when the lost updates were chosen above; otherwise the last is 2 or
    // 4.
    if (shown.back() == 6) {
      const auto at = static_cast<std::size_t>(n);
      row += cell(5, std::to_string(story.two_readers[at]));
      row += cell(6, std::to_string(story.stale_stores[at]));
    }
    lines->push_back(row);
  }
}

}  // namespace

std::vector<std::string> SummaryLines(const RelayRun& run,
                                      const RunSummary& facts,
                                      const char* const* colors,
                                      bool area_full) {
  std::vector<std::string> lines;
  AddChildTable(run, facts.story, colors, &lines);
  // These are the counts made of the printed lines, not the run's text itself.
  const RelaySummary& text = facts.lines;
  lines.push_back(
      Say(_("lines: %zu, whole: %.1f %%, jumps back: %zu, forward: %zu"),
          text.lines, text.whole_percent, text.repeats, text.skips));
  const double span = facts.span;
  // 300 characters over 2.5 s give 120 a second. A span of zero, as when nothing was printed,
  // gives 0 rather than a division by zero.
  const double pace =
      span > 0 ? static_cast<double>(facts.characters) / span : 0.0;
  // From the first character to the last: a run's time less the second
  // its children wait before they print, which is said beside it.
  lines.push_back(
      facts.characters > 0
          ? Say(_("characters: %zu in %.2f s after the children's 1-s wait, "
                  "%.0f a second"),
                facts.characters, span, pace)
          : Say(_("characters: %zu in %.2f s, %.0f a second"), facts.characters,
                span, pace));
  if (facts.characters == 0) {
    lines.emplace_back(
        _("nothing printed yet: the children wait a second before their first "
          "character"));
  }
  // Only once a child has held it.
  if (run.guarded && facts.holders.most > 0) {
    // Above zero here, so the cast to the unsigned type ngettext takes keeps its value; the int
    // itself goes to %d.
    const int most = facts.holders.most;
    lines.push_back(Say(ngettext("lock: held by at most %d child at once",
                                 "lock: held by at most %d children at once",
                                 static_cast<unsigned long>(most)),
                        most));
  }
  for (const std::string& line : CursorLines(run, facts.story)) {
    lines.push_back(line);
  }
  if (area_full) {
    lines.emplace_back(
        _("recording: the record area filled up; the rest of the run is not "
          "shown"));
  }
  return lines;
}

// The last line gets its newline too, so a caller can print the result as it is.
std::string Summary(const RelayRun& run, const RunSummary& facts,
                    const char* const* colors, bool area_full) {
  std::string text;
  for (const std::string& line : SummaryLines(run, facts, colors, area_full)) {
    text += line + "\n";
  }
  return text;
}
