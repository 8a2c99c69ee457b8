// Whether an SVG document is well formed, as the tests of the picture
// check it: tags open and close in order, and text holds no bare '<' or
// '&'.
#ifndef TESTS_WELL_FORMED_H_
#define TESTS_WELL_FORMED_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Scans from the first "<svg", ignoring what precedes it, and keeps a stack of open tag names that
// a closing tag must match and pop; the first problem met ends the scan as a failure with its
// reason.
inline ::testing::AssertionResult IsWellFormed(const std::string& svg) {
  std::vector<std::string> open;
  std::size_t i = svg.find("<svg");
  if (i == std::string::npos) return ::testing::AssertionFailure() << "no svg";
  while (i < svg.size()) {
    const std::size_t lt = svg.find('<', i);
    const std::size_t amp = svg.find('&', i);
    // npos is the largest value, so with no '&' left this is skipped, and with no '<' left an '&'
    // in the tail is still tested before the loop ends.
    if (amp < lt && svg.compare(amp, 4, "&lt;") != 0 &&
        svg.compare(amp, 4, "&gt;") != 0 && svg.compare(amp, 5, "&amp;") != 0 &&
        svg.compare(amp, 6, "&quot;") != 0) {
      return ::testing::AssertionFailure() << "bare & at " << amp;
    }
    if (lt == std::string::npos) break;
    const std::size_t gt = svg.find('>', lt);
    if (gt == std::string::npos) return ::testing::AssertionFailure() << "cut";
    const std::string tag = svg.substr(lt + 1, gt - lt - 1);
    if (tag.find('<') != std::string::npos) {
      return ::testing::AssertionFailure() << "'<' inside " << tag;
    }
    // For "rect x='1'/" this gives "rect"; for "/g" it is empty, so the closing branch reads the
    // tag itself.
    const std::string name = tag.substr(0, tag.find_first_of(" />"));
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) {
        return ::testing::AssertionFailure() << "stray </" << tag.substr(1);
      }
      open.pop_back();
    } else if (tag.back() != '/') {
      open.push_back(name);
    }
    i = gt + 1;
  }
  // Names left on the stack were never closed; the innermost is reported.
  if (!open.empty())
    return ::testing::AssertionFailure() << "unclosed " << open.back();
  return ::testing::AssertionSuccess();
}

#endif  // TESTS_WELL_FORMED_H_
