// The view's stops and the relay's, merged and said.
#include "view/record/stops.h"

#include <cstddef>

#include "view/words.h"

// The view's stops come first, in their order, then the relay's unmatched ones, so the result is
// not sorted by time.
std::vector<Stop> MergeStops(const std::vector<Stop>& view,
                             const std::vector<Stop>& relay) {
  std::vector<Stop> stops;
  std::vector<bool> taken(relay.size(), false);
  for (Stop stop : view) {
    stop.whose = Stop::kView;
    for (std::size_t k = 0; k < relay.size(); ++k) {
      // Strict comparisons: stops that only touch do not overlap. A view stop of 2 to 5 and a
      // relay stop of 4 to 7 become one kBoth stop of 2 to 5, with the view's times.
      if (relay[k].from < stop.to && stop.from < relay[k].to) {
        stop.whose = Stop::kBoth;
        // The search goes on after a match, since one view stop can span several relay stops, and
        // one left unmarked would be listed again as the relay's alone.
        taken[k] = true;
      }
    }
    stops.push_back(stop);
  }
  for (std::size_t k = 0; k < relay.size(); ++k) {
    if (!taken[k]) stops.push_back({relay[k].from, relay[k].to, Stop::kRelay});
  }
  return stops;
}

std::vector<std::string> StopLines(const RelayRun& run,
                                   const std::vector<Stop>& stops) {
  std::vector<std::string> lines;
  for (const Stop& stop : stops) {
    // Indexed by Stop::Whose, so the order must follow that enum.
    static const char* const kWhose[] = {N_("the view, and the relay with it"),
                                         N_("the view alone; the relay ran on"),
                                         N_("the relay alone")};
    std::string line = Say(_("stopped for %.1f s (%s)"), stop.to - stop.from,
                           _(kWhose[stop.whose]));
    if (run.guarded) {
      // The holder is whoever had the lock at the stop's midpoint.
      const double middle = (stop.from + stop.to) / 2;
      int holder = 0;
      for (std::size_t k = 0; k < run.locks.size(); ++k) {
        const LockTimes& lock = run.locks[k];
        if (lock.held_from != 0 && lock.held_from <= middle &&
            (lock.held_to == 0 || lock.held_to >= middle)) {
          holder = run.turns[k].child;
        }
      }
      line += holder != 0
                  ? Say(_("; child %d held the lock meanwhile"), holder)
                  : std::string(_("; no child held the lock meanwhile"));
    }
    lines.push_back(line);
  }
  return lines;
}
