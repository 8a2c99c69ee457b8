// Numbers in the fewest bytes, as the kept form and the page's data write
// them: seven bits a byte, the lowest first, the high bit set on every
// byte but the last; a signed one zigzagged first, so that a small
// difference either way is small.
#ifndef VIEW_KEPT_VARINT_H_
#define VIEW_KEPT_VARINT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
inline std::int64_t Unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1 ^ (~(value & 1) + 1));
}

// The number at the start of *in, taken off it: the one decoder of what
// PutVarint writes. False, with *in as it was, where the bytes end first
// or go on past 64 bits.
inline bool TakeVarint(std::string_view* in, std::uint64_t* value) {
  std::uint64_t number = 0;
  for (std::size_t k = 0; k < in->size() && k < 10; ++k) {
    const auto byte = static_cast<unsigned char>((*in)[k]);
    number |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * k);
    if ((byte & 0x80) == 0) {
      in->remove_prefix(k + 1);
      *value = number;
      return true;
    }
  }
  return false;
}

#endif  // VIEW_KEPT_VARINT_H_
