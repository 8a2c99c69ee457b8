// What the relay's streams may hold, for the tests that run it.
#ifndef TESTS_RELAY_OUTPUT_H_
#define TESTS_RELAY_OUTPUT_H_

#include <gtest/gtest.h>

#include <string>

inline const std::string kLine =
    "abcdefghijklmnopqrstuvwxyz 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Whole lines of the table, at least min_lines of them, then at most the
// start of one more: what the guarded relay writes.
::testing::AssertionResult IsWholeLines(const std::string& text,
                                        std::size_t min_lines);

// Only characters of the table and newlines, and at least one whole line
// that is not the table: the unguarded relay's interference.
::testing::AssertionResult IsGarbled(const std::string& text);

// Start lines, each child's at most once; all three when all is true.
::testing::AssertionResult AreStartLines(const std::string& text, bool all);

// Ends of the processes in an strace -f log ("exit0", "SIGTERM", ...),
// sorted.
std::vector<std::string> ProcessEnds(const std::string& trace);

#endif  // TESTS_RELAY_OUTPUT_H_
