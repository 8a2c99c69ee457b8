// Fuzzes the reader of the record area: an area of a few slots whose every
// byte, header included, comes from the input, read twice as the view reads
// it while the relay runs. The reader trusts none of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recorder/record.h"
#include "view/record/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  constexpr std::uint32_t kCapacity = 32;
  std::vector<std::uint64_t> memory(AreaBytes(kCapacity) / 8 + 1, 0);
  auto* area = reinterpret_cast<AreaHeader*>(memory.data());
  std::memcpy(memory.data(), data, std::min(size, AreaBytes(kCapacity)));
  RecordReader reader;
  reader.capacity = kCapacity;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Call> calls;
    Unfinished unfinished;
    ReadCalls(area, &reader, &calls, &unfinished);
    // What a second pass finds: the first one's passed-over slots, done.
    for (std::uint32_t slot = 0; slot < kCapacity; ++slot) {
      RecordAt(area, slot)->state = kRecordDone;
    }
  }
  static_cast<void>(AreaFull(area));
  return 0;
}
