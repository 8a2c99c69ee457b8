// The model's facts in words, the same for every presenter: how the
// window was chosen, and what a turn's records disagree with.
#ifndef VIEW_FACTS_WORDS_H_
#define VIEW_FACTS_WORDS_H_

#include <string>

#include "view/model/cursor_story.h"
#include "view/model/window.h"
#include "view/record/run.h"

std::string WindowWords(const Window& window);

// A play's pace, against the run's own: "1/10 000 of its pace" where
// it is a whole fraction of it, else "0.5 times its pace".
std::string PaceWords(double speed);

// A whole number with its digits in groups of three, a space between,
// from 10 000 on: 1000, 10 000, 100 000.
std::string Grouped(unsigned long long number);

// Empty where the turn's story agrees with what it printed.
std::string DisagreementWords(const RelayRun& run, const Turn& turn,
                              const TurnStory& told);

#endif  // VIEW_FACTS_WORDS_H_
