// The model's facts in words.
#include "view/facts_words.h"

#include <cmath>

#include "view/words.h"

// Turns values of the model into phrases for the reader. WindowWords and DisagreementWords each
// switch on a recorded reason, while PaceWords chooses between a fraction, its denominator spaced
// by Grouped, and a plain factor.
std::string WindowWords(const Window& window) {
  switch (window.chosen) {
    case Window::kAsked:
      return _("as asked");
    case Window::kTwoHolders:
      return _("from the first time two children held the lock");
    case Window::kNotWhole:
      return _("from the first line that is not whole");
    case Window::kAllWhole:
      return _("from the start: every line whole");
    case Window::kStart:
      break;
  }
  return _("from the start");
}

std::string Grouped(unsigned long long number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 5) return digits;
  std::string grouped;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A space goes in wherever a multiple of three digits is left: 10000 has three left at k = 2,
    // which gives 10 000. k > 0 keeps 100000 from starting with one.
    if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ' ';
    grouped += digits[k];
  }
  return grouped;
}

std::string PaceWords(double speed) {
  if (speed < 1) {
    const double below = std::round(1 / speed);
    // The rounded denominator must give the speed back: 0.0001 makes 10000 and passes, 0.3 makes
    // 3, whose product is 0.9, and is told as a factor. A speed of 0 makes a NaN here, which fails
    // the test too.
    if (std::fabs(below * speed - 1) < 1e-9) {
      return Say(_("1/%s of its pace"),
                 Grouped(static_cast<unsigned long long>(below)).c_str());
    }
  }
  return Say(_("%g times its pace"), speed);
}

std::string DisagreementWords(const RelayRun& run, const Turn& turn,
                              const TurnStory& told) {
  const std::string printed(TurnPrinted(run, turn));
  const char* newline = TurnWraps(run, turn) ? _(" and a newline") : "";
  switch (told.disagreement) {
    // Leaves the switch for the empty string at the end, which callers can test for agreement.
    case TurnStory::kAgrees:
      break;
    case TurnStory::kNoValueGives:
      return Say(_("child %d printed \"%s\"%s in a chunk of %d, which no "
                   "value of the cursor gives"),
                 turn.child, printed.c_str(), newline, turn.length);
    case TurnStory::kNotHeld:
      return Say(_("child %d read %s, a value the cursor did not hold "
                   "between its clock read and its first character"),
                 turn.child, PositionName(told.read).c_str());
    case TurnStory::kNotPrinted:
      return Say(_("child %d read %s and stored %s, but printed \"%s\"%s in "
                   "a chunk of %d"),
                 turn.child, PositionName(told.read).c_str(),
                 PositionName(told.stored).c_str(), printed.c_str(), newline,
                 turn.length);
  }
  return "";
}
