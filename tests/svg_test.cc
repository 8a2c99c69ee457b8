// The picture as SVG: both panels, the children's colours, the waits, and
// names that are not plain text.
#include "view/picture/svg.h"

#include <gtest/gtest.h>

#include <string>

#include "relay/facts.h"
#include "tests/run_events.h"
#include "tests/well_formed.h"
#include "view/model/run_summary.h"
#include "view/palette.h"

namespace {

// The picture of a run with no verdict, from its own facts.
std::string Draw(const RelayRun& run, const std::string& program) {
  const RunSummary facts = SummarizeRun(run, 0);
  return RenderSvg({&run, &facts, program, {}, false});
}

TEST(Svg, SvgHoldsBothPanels) {
  for (const bool guarded : {true, false}) {
    const std::string program = guarded ? "alphaturn" : "alpharace";
    SCOPED_TRACE(program);
    const RelayRun run = ModelRun(guarded, 300);
    const std::string svg = Draw(run, program);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0U);
    EXPECT_TRUE(IsWellFormed(svg));
    EXPECT_NE(svg.find("<g id=\"mosaic\">"), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"timeline\">"), std::string::npos);
    EXPECT_NE(svg.find(program + ": which child"), std::string::npos);
    for (int n = 1; n <= kChildren; ++n) {
      EXPECT_NE(svg.find(std::string("fill=\"") + kChildSvgColor[n] + "\""),
                std::string::npos);
    }
    // Only alphaturn waits for a lock.
    EXPECT_EQ(svg.find("fill=\"url(#wait") != std::string::npos, guarded);
    // A space in a turn's label is marked, so that it shows; the first 30
    // turns under the lock reach the line's first space.
    if (guarded) {
      EXPECT_NE(svg.find("\xe2\x90\xa3"), std::string::npos);
    }
    EXPECT_EQ(svg.find("Nothing was printed"), std::string::npos);
  }
  // A name that is not plain text stays text.
  EXPECT_TRUE(IsWellFormed(Draw(RelayRun{}, "<a&b>")));
  // A run that printed nothing says so, and draws no empty axis.
  const std::string empty = Draw(RelayRun{}, "alphaturn");
  EXPECT_NE(empty.find("Nothing was printed"), std::string::npos);
  EXPECT_EQ(empty.find(" ms</text>"), std::string::npos);
}

}  // namespace
