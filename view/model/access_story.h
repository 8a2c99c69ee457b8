// The cursor's story told from the children's own loads and stores of it.
#ifndef VIEW_MODEL_ACCESS_STORY_H_
#define VIEW_MODEL_ACCESS_STORY_H_

#include <cstddef>
#include <functional>

#include "view/model/cursor_story.h"
#include "view/record/run.h"

// The story of a run whose children recorded their accesses.
CursorStory TellAccessStory(const RelayRun& run, const CellsAsked& asked);

// Visits the broken cells of lines first to first + count - 1 (from 0; the
// unfinished last one left out), each with the turns whose reads and
// stores made it so.
void AccessCells(const RelayRun& run, const CursorStory& story,
                 std::size_t first, std::size_t count,
                 const std::function<void(const CellCause&)>& visit);

#endif  // VIEW_MODEL_ACCESS_STORY_H_
