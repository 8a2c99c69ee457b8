// A run's facts, each computed once.
#include "view/model/run_summary.h"

RunSummary SummarizeRun(const RelayRun& run, long window_line,
                        FactsAsked asked) {
  RunSummary facts;
  facts.lines = AnalyseRelay(run.text);
  facts.characters = CharactersOf(run);
  facts.span = run.last_character - run.first_character;
  if (run.guarded) facts.holders = CountHolders(run);
  facts.all_lines = AllLines(run);
  facts.start = RunStart(run);
  facts.window = ChooseWindow(run, facts.all_lines, facts.holders, window_line);
  // The window's cells, and every cell where the page asks, are found in
  // the one pass that counts them.
  facts.story = TellCursorStory(
      run, {facts.window.first_line, kWindowLines, asked.all_cells});
  facts.mosaic = BuildMosaic(run, kWindowLines, facts.window.first_line,
                             &facts.story.places);
  // The timeline's turns print in the mosaic's lines, and say which.
  const TurnLines lines = LinesOfTurns(run, facts.story.turn_of);
  facts.timeline = BuildTimeline(run, kWindowTurns, facts.window.from, &lines,
                                 facts.window.first_line);
  facts.timeline_lines = LinesOfTimeline(run, facts.timeline, &lines);
  facts.causes = std::move(facts.story.cells);
  facts.story.cells.clear();
  if (asked.steps) facts.steps = StepMoments(run);
  return facts;
}
