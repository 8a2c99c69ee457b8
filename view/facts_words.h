// The model's facts in words, the same for every presenter: how the
// window was chosen, and what a turn's records disagree with.
#ifndef VIEW_FACTS_WORDS_H_
#define VIEW_FACTS_WORDS_H_

#include <string>

#include "view/model/cursor_story.h"
#include "view/model/window.h"
#include "view/record/run.h"

std::string WindowWords(const Window& window);

// Empty where the turn's story agrees with what it printed.
std::string DisagreementWords(const Turn& turn, const TurnStory& told);

#endif  // VIEW_FACTS_WORDS_H_
