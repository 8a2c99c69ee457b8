// Text that came from the relay or from a kept file, made safe to show: on
// a terminal, no byte of it may act as a control sequence; in a picture,
// it must be well-formed XML, whatever its bytes.
#ifndef VIEW_TERMINAL_SHOWN_TEXT_H_
#define VIEW_TERMINAL_SHOWN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// The length of the UTF-8 character that starts at text[at], or 0 where
// none does (a stray byte, a sequence cut short or too long, a surrogate).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at);

// For a terminal: each control byte but newline and tab as ^X (^[ for
// escape, ^? for delete), each control character of the C1 range and each
// byte of no character as \xNN; everything else as it is.
std::string ForTerminal(std::string_view text);

// For an SVG text: the markup's characters as entities, each control byte
// as its picture (U+2400 on), each byte of no character as U+FFFD; a
// newline as a return arrow, and with mark_spaces a space as an open box.
std::string ForSvg(std::string_view text, bool mark_spaces = false);

#endif  // VIEW_TERMINAL_SHOWN_TEXT_H_
