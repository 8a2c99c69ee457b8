// The page as a file: one document that needs nothing beside it, whose
// words cannot end its scripts, and whose data inflates to the columns it
// names, a number a turn and a byte a byte of the run.
#include "view/page/page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/run_events.h"
#include "view/model/run_summary.h"

namespace {

std::string Page(const RelayRun& run, const std::string& program) {
  const RunSummary facts = SummarizeRun(run, 0, {true, true});
  const PicturedRun pictured{&run, &facts, program, {}, false};
  return RenderPage(pictured, {{"en", WordsOfPage(pictured)}}, 0);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The text between after and the next until.
std::string Between(const std::string& text, const std::string& after,
                    const std::string& until) {
  const std::size_t from = text.find(after);
  if (from == std::string::npos) return "";
  const std::size_t begin = from + after.size();
  return text.substr(begin, text.find(until, begin) - begin);
}

// The bytes of the page's data: seven bits a character of UTF-8, those
// of one byte as they are; those of two, 110sss1n 10nnnnnn, an unsafe
// seven (NUL, CR or '<', by sss) and the next seven (or, sss 7, the last
// seven, unsafe, by n).
std::string FromSevenBits(const std::string& text) {
  const unsigned unsafe[] = {0, 13, 60};
  std::string out;
  unsigned held = 0;
  int bits = 0;
  const auto take = [&](unsigned seven) {
    held = held << 7 | seven;
    bits += 7;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(held >> bits);
      held &= (1U << bits) - 1;
    }
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x80) {
      take(c);
      continue;
    }
    EXPECT_EQ(c & 0xe2, 0xc2) << "not 110sss1n at " << k;
    EXPECT_LT(k + 1, text.size());
    if (k + 1 >= text.size()) break;
    const unsigned code =
        (c & 0x1fU) << 6 | (static_cast<unsigned char>(text[++k]) & 0x3fU);
    const unsigned sss = code >> 8;
    const unsigned next = code & 0x7f;
    if (sss == 7) {
      EXPECT_LT(next, 3U);
      take(unsafe[next % 3]);
    } else {
      EXPECT_LT(sss, 3U);
      take(unsafe[sss % 3]);
      take(next);
    }
  }
  return out;
}

std::string Inflated(const std::string& packed) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out(1 << 20, '\0');
  std::string all;
  std::string in = packed;
  stream.next_in = reinterpret_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  int done = Z_OK;
  while (done == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    done = inflate(&stream, Z_NO_FLUSH);
    all.append(out.data(), out.size() - stream.avail_out);
  }
  EXPECT_EQ(done, Z_STREAM_END);
  inflateEnd(&stream);
  return all;
}

// Reads a number of seven bits a byte from text at *at.
std::size_t Number(const std::string& text, std::size_t* at) {
  std::size_t value = 0;
  for (int shift = 0; *at < text.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(text[(*at)++]);
    value |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

std::size_t Numbers(const std::string& column) {
  std::size_t count = 0;
  for (const char c : column)
    count += (static_cast<unsigned char>(c) & 0x80) == 0;
  return count;
}

TEST(Page, IsOneFileThatHoldsItsRun) {
  struct Case {
    const char* name;
    RelayRun run;
    std::string program;
  };
  const Case cases[] = {
      {"under the lock", ModelRun(true, 300), "alphaturn"},
      {"without it", ModelRun(false, 300), "alpharace"},
      {"nothing printed", RelayRun{}, "alphaturn"},
      // A name that would end a script, were it not written as data.
      {"a hostile name", ModelRun(false, 40),
       "</script><script>alert(1)</script><!--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = Page(c.run, c.program);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0U);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
    // Nothing it would fetch: no address, no file beside it.
    for (const char* outside : {"http:", "https:", "src=", "href=", "<link",
                                "@import", "url(", "fetch("}) {
      EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // Its four scripts, each ended once: no word of the run ends one.
    EXPECT_EQ(Count(page, "<script"), 4U);
    EXPECT_EQ(Count(page, "</script>"), 4U);
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    // The data holds the columns it names: a number a turn in the
    // turns' flags, a byte a byte of the run in its printers.
    const std::string facts =
        Between(page, "<script type=\"application/json\" id=\"facts\">", "<");
    const std::string names = Between(facts, "\"columns\":[", "]");
    const std::string data = Inflated(FromSevenBits(Between(
        page, "<script type=\"application/octet-stream\" id=\"data\">", "<")));
    std::vector<std::string> columns;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t size = Number(data, &at);
      ASSERT_LE(at + size, data.size());
      columns.push_back(data.substr(at, size));
      at += size;
    }
    EXPECT_EQ(columns.size(), Count(names, "\"") / 2);
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(Numbers(columns[0]), c.run.turns.size());
    const std::size_t owner =
        Count(names.substr(0, names.find("\"owner\"")), "\"") / 2;
    ASSERT_LT(owner, columns.size());
    EXPECT_EQ(columns[owner].size(), c.run.text.size());
  }
}

}  // namespace
