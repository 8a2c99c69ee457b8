// The relay's loads and stores of the shared cursor, each a plain whole-word
// access. A recorder preloaded into the relay may define the two hooks
// below to make each access itself and number it, so that a viewer learns
// every child's reads and stores in their true order. Without one, the
// hooks are null and the relay pays one branch that is never taken.
#ifndef RELAY_CURSOR_H_
#define RELAY_CURSOR_H_

#include <atomic>
#include <cstdint>

extern "C" {
// Each loads or stores *cursor exactly as the relay would, and returns or
// takes the value; weak, so that they are null unless something defines
// them.
__attribute__((weak)) std::uint32_t relay_cursor_load(std::uint32_t* cursor);
__attribute__((weak)) void relay_cursor_store(std::uint32_t* cursor,
                                              std::uint32_t value);
}

inline std::uint32_t LoadCursor(std::uint32_t* cursor) {
  if (relay_cursor_load != nullptr) return relay_cursor_load(cursor);
  return std::atomic_ref<std::uint32_t>(*cursor).load(
      std::memory_order_relaxed);
}

inline void StoreCursor(std::uint32_t* cursor, std::uint32_t value) {
  if (relay_cursor_store != nullptr) {
    relay_cursor_store(cursor, value);
    return;
  }
  std::atomic_ref<std::uint32_t>(*cursor).store(value,
                                                std::memory_order_relaxed);
}

#endif  // RELAY_CURSOR_H_
