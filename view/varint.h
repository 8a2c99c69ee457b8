// Numbers in the fewest bytes, as the kept form and the page's data write
// them: seven bits a byte, the lowest first, the high bit set on every
// byte but the last; a signed one zigzagged first, so that a small
// difference either way is small.
#ifndef VIEW_VARINT_H_
#define VIEW_VARINT_H_

#include <cstdint>
#include <string>

inline void PutVarint(std::string* out, std::uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

inline std::uint64_t Zigzag(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return value < 0 ? ~(bits << 1) : bits << 1;
}

#endif  // VIEW_VARINT_H_
