// What a view says of its run at its end: the lines said under the summary,
// as text, and the verdict that the picture carries, with the relay's own
// words.
#include "view/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/run_events.h"

namespace {

TEST(Report, TheVerdictCarriesWhatWasSaidAndTheRelaysWords) {
  Viewed viewed;
  viewed.base = "alphaturn";
  ModelRunInto(&viewed.reader, true, 90);
  viewed.kept.seconds = 2;
  viewed.kept.said = {"alphaview: alphaturn ended with status 1\n"};
  viewed.kept.relay_failed = true;
  viewed.out.words = {"chamada semop() falhou, impossivel fechar o semaforo!"};
  Summarize(&viewed, ViewOptions{});
  const Verdict verdict = VerdictOf(viewed);
  EXPECT_TRUE(verdict.broken);
  EXPECT_EQ(verdict.headline,
            "alphaturn, 2.0 s: a BROKEN run: the relay failed");
  ASSERT_EQ(verdict.said.size(), 2U);
  EXPECT_EQ(verdict.said[0], "alphaview: alphaturn ended with status 1");
  EXPECT_EQ(verdict.said[1],
            "alphaturn said: chamada semop() falhou, impossivel fechar o "
            "semaforo!");
  // The facts are the run's, counted once for all who show it.
  EXPECT_EQ(viewed.facts.characters, CharactersOf(viewed.reader.run));
}

// What is said under the summary reaches the terminal as text.
TEST(Report, WhatIsSaidUnderTheSummaryIsText) {
  Viewed viewed;
  viewed.kept.said = {"alphaview: \x1b]0;owned\x07 ended\n", "second\n"};
  EXPECT_EQ(SaidUnder(viewed), "alphaview: ^[]0;owned^G ended\nsecond\n");
}

}  // namespace
