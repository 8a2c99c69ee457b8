// Fuzzes the reader of kept runs, of both forms: whatever the bytes, it
// refuses them in words or reads them as readings, within bounded time
// and memory, and never misreads memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/kept/keep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (!MayBeKept(file.substr(0, 4096))) return 0;
  KeptHeader header;
  KeptEnd end;
  std::size_t calls = 0;
  ReadKept(file, &header, &end,
           [&calls](const Reading& reading) { calls += reading.calls.size(); });
  return 0;
}
