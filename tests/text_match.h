// Regular expressions for the tests, in one file of their own: <regex> is
// slow to compile, and every test file that included it paid for it again.
#ifndef TESTS_TEXT_MATCH_H_
#define TESTS_TEXT_MATCH_H_

#include <string>
#include <vector>

// Whether the whole of text matches pattern (ECMAScript). Where groups is
// given, it gets the match and then each group, empty where unmatched.
bool MatchesWhole(const std::string& text, const std::string& pattern,
                  std::vector<std::string>* groups = nullptr);

// Whether pattern matches somewhere in text; groups as above, of the first.
bool Finds(const std::string& text, const std::string& pattern,
           std::vector<std::string>* groups = nullptr);

// text with every match of pattern replaced by with.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& with);

// What a picture says: the text of each of its text elements, joined by
// spaces, so that a sentence the picture wraps onto two lines reads whole.
std::string PictureText(const std::string& svg);

#endif  // TESTS_TEXT_MATCH_H_
