// Reading the relay's standard error back as lines of the alphabet table:
// where each character stands in the table, and what a run's lines show of
// the lock's work. Shared by the benchmark comparison and alphaview.
#ifndef ANALYSIS_RELAY_TEXT_H_
#define ANALYSIS_RELAY_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The table position a character that should stand at `expected` most
// likely came from: there if it can, else the nearest position ahead, else
// the nearest behind; -1 for a character that is not in the table.
int PlaceCharacter(char c, int expected);

// The table position each character of one line most likely came from,
// read in order: where the line's run so far expects it if it can stand
// there, else the nearest position ahead, else the nearest behind; -1 for a
// character that is not in the table.
std::vector<int> PlaceLine(std::string_view line);

// Each character is placed at its position in the table; a step to a
// position other than the next one is a jump: back when a chunk printed
// positions again, forward when positions were skipped (a line that ends
// early skips the rest). An unfinished last line is left out.
struct RelaySummary {
  std::size_t lines = 0;
  std::size_t whole_lines = 0;  // exactly the table's 64 characters
  std::size_t characters = 0;   // of the finished lines, newlines left out
  std::size_t repeats = 0;      // jumps back
  std::size_t skips = 0;        // jumps forward
  double whole_percent = 0;     // the whole lines' share of the lines
};

RelaySummary AnalyseRelay(std::string_view text);

// The line that child n (1 to kChildren) announces itself with.
std::string StartLine(int n);

// The text without the children's start lines, wherever they stand: a
// view's output holds them among the relay's characters, where a child
// that started late put its own.
std::string WithoutStartLines(std::string_view text);

#endif  // ANALYSIS_RELAY_TEXT_H_
