// Regular expressions for the tests, compiled once per pattern.
#include "tests/text_match.h"

#include <map>
#include <regex>

namespace {

// Each pattern is compiled at its first use in a thread and looked up afterwards by its text;
// matching, searching and replacing all go through this cache. Being thread-local, it needs no
// lock, and the returned reference outlives later insertions because a map's nodes do not move. A
// malformed pattern throws std::regex_error before anything is stored.
const std::regex& Compiled(const std::string& pattern) {
  thread_local std::map<std::string, std::regex> compiled;
  auto found = compiled.find(pattern);
  if (found == compiled.end()) {
    found = compiled.emplace(pattern, std::regex(pattern)).first;
  }
  return found->second;
}

// After a failed match the smatch is empty, so groups ends up empty and keeps nothing from an
// earlier call.
void KeepGroups(const std::smatch& match, std::vector<std::string>* groups) {
  if (groups == nullptr) return;
  groups->clear();
  for (const auto& group : match) groups->push_back(group.str());
}

}  // namespace

bool MatchesWhole(const std::string& text, const std::string& pattern,
                  std::vector<std::string>* groups) {
  std::smatch match;
  const bool matched = std::regex_match(text, match, Compiled(pattern));
  KeepGroups(match, groups);
  return matched;
}

bool Finds(const std::string& text, const std::string& pattern,
           std::vector<std::string>* groups) {
  std::smatch match;
  const bool found = std::regex_search(text, match, Compiled(pattern));
  KeepGroups(match, groups);
  return found;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& with) {
  // A $1 or $& in with is expanded to the matched text, not copied literally.
  return std::regex_replace(text, Compiled(pattern), with);
}

std::string PictureText(const std::string& svg) {
  std::string text;
  for (std::size_t at = 0; (at = svg.find("<text", at)) != std::string::npos;) {
    const std::size_t open = svg.find('>', at);
    // If open is npos, this search finds nothing either, and the check below ends the loop.
    const std::size_t close = svg.find("</text>", open);
    if (open == std::string::npos || close == std::string::npos) break;
    if (!text.empty()) text += ' ';
    text += svg.substr(open + 1, close - open - 1);
    at = close;
  }
  return text;
}
