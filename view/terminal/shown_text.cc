// Text from the relay or from a kept file, made safe to show.
#include "view/terminal/shown_text.h"

#include <cstdio>

// Decodes UTF-8 strictly and rewrites text for two places, a terminal and an SVG picture.
// ForTerminal and ForSvg walk the bytes the same way: Utf8CharacterAt gives the length at the
// current place, and 0 marks a byte that belongs to no character, which is replaced alone before
// the walk goes on. It reads text[at] at once, so at must be below text.size(), as both loops
// ensure.
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[at + k]);
  };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned long code = 0;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
    code = first & 0x1fU;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    code = first & 0x0fU;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    code = first & 0x07U;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
    // Each following byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
    code = code << 6 | (byte(k) & 0x3fU);
  }
  // No longer form than the character needs, no surrogate, nothing past
  // U+10FFFF.
  const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  // e0 80 80 decodes to 0, below the 0x800 that three bytes require, and ed a0 80 to the surrogate
  // 0xd800; both are refused.
  if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) ||
      code > 0x10ffff) {
    return 0;
  }
  return length;
}

std::string ForTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8CharacterAt(text, at);
    char hex[8];
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f)) {
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      shown += '^';
      // Flipping bit 0x40 gives the caret letter: 0x1b becomes 0x5b, '[', and 0x7f becomes 0x3f,
      // '?'.
      shown += static_cast<char>(c ^ 0x40);
    } else if (length == 0 ||
               (length == 2 && c == 0xc2 &&
                static_cast<unsigned char>(text[at + 1]) < 0xa0)) {
      // A stray byte, or a C1 control (U+0080 to U+009F), which some
      // terminals obey.
      const std::size_t bytes = length == 0 ? 1 : 2;
      // A C1 control is written as both its bytes, so c2 9b shows as \xc2\x9b.
      for (std::size_t k = 0; k < bytes; ++k) {
        std::snprintf(hex, sizeof hex, "\\x%02x",
                      static_cast<unsigned char>(text[at + k]));
        shown += hex;
      }
      at += bytes;
      continue;
    } else {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    ++at;
  }
  return shown;
}

std::string ForSvg(std::string_view text, bool mark_spaces) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    const std::size_t length = Utf8CharacterAt(text, at);
    if (length == 0) {
      escaped += "\xef\xbf\xbd";  // U+FFFD
      // Moves by one byte only, so a good character after a broken start survives: e2 82 41 gives
      // two U+FFFD and then A.
      ++at;
      continue;
    }
    if (length > 1) {
      // XML has no U+FFFE or U+FFFF.
      const std::string_view character = text.substr(at, length);
      escaped += character == "\xef\xbf\xbe" || character == "\xef\xbf\xbf"
                     ? std::string_view("\xef\xbf\xbd")
                     : character;
      at += length;
      continue;
    }
    switch (c) {
      case ' ':
        escaped += mark_spaces ? "\xe2\x90\xa3" : " ";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\n':
        escaped += "\xe2\x86\xb5";  // a return arrow
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // Its control picture: U+2400 + byte, U+2421 for delete.
          const unsigned picture = byte == 0x7f ? 0x2421 : 0x2400 + byte;
          // Encodes the picture as three UTF-8 bytes, which suits this whole range: escape, 0x1b,
          // becomes 0x241b and is written e2 90 9b. A tab comes this way too, unlike in
          // ForTerminal.
          escaped += static_cast<char>(0xe0 | (picture >> 12));
          escaped += static_cast<char>(0x80 | ((picture >> 6) & 0x3f));
          escaped += static_cast<char>(0x80 | (picture & 0x3f));
        } else {
          escaped += c;
        }
    }
    ++at;
  }
  return escaped;
}
