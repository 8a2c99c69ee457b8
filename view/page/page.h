// The page of a relay run: one HTML file, with no network, that holds the
// run's facts as data, the words of each language the view speaks, and the
// script that draws them in a browser and plays them again: the verdict,
// the summary, every line at a glance, the mosaic and the timeline of any
// window, and the cursor's reads and stores turn by turn.
#ifndef VIEW_PAGE_PAGE_H_
#define VIEW_PAGE_PAGE_H_

#include <string>
#include <vector>

#include "view/picture/svg.h"

// The page's words in one language, as JSON: made while that language is
// spoken (SpeakIn).
struct PageWords {
  std::string code;  // the catalog's name of the language: en, pt_BR
  std::string json;
};
std::string WordsOfPage(const PicturedRun& pictured);

// The whole page; words[shown] is the language it opens in. Empty where
// its data could not be packed (no memory for it).
std::string RenderPage(const PicturedRun& pictured,
                       const std::vector<PageWords>& words, std::size_t shown);

// The languages a page carries: the code's own and each catalog's.
std::vector<std::string> PageLanguages();

#endif  // VIEW_PAGE_PAGE_H_
