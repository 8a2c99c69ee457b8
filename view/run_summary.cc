// A run's facts, each computed once.
#include "view/run_summary.h"

// Gathers a run's derived facts in one value, in the order that each step feeds the next: the
// window is chosen from the lines and the holders, and the mosaic, the timeline and the causes are
// then cut to it. Without the lock, facts.holders keeps its initial value.
RunSummary SummarizeRun(const RelayRun& run, long window_line) {
  RunSummary facts;
  facts.lines = AnalyseRelay(run.text);
  facts.characters = CharactersOf(run);
  facts.span = run.last_character - run.first_character;
  if (run.guarded) facts.holders = CountHolders(run);
  facts.story = TellCursorStory(run);
  facts.all_lines = AllLines(run);
  facts.start = RunStart(run);
  facts.window = ChooseWindow(run, facts.all_lines, facts.holders, window_line);
  const std::vector<int> turn_of = TurnOfEachByte(run);
  const std::vector<int> places = PlaceEachByte(run, facts.story, turn_of);
  facts.mosaic =
      BuildMosaic(run, kWindowLines, facts.window.first_line, &places);
  // The timeline's turns print in the mosaic's lines, and say which.
  const TurnLines lines = LinesOfTurns(run, turn_of);
  facts.timeline = BuildTimeline(run, kWindowTurns, facts.window.from, &lines,
                                 facts.window.first_line);
  facts.timeline_lines = LinesOfTimeline(run, facts.timeline, &lines);
  // The mosaic has to be built by now, as its size says how many lines need causes.
  facts.causes = CellCauses(run, facts.story, facts.window.first_line,
                            facts.mosaic.size());
  return facts;
}
