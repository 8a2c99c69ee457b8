// Reading the recorder's area as the relay's calls, as they come. A record
// whose writer has not finished it yet is passed over and taken once it is
// finished, so that a stopped or killed process never holds the reader up;
// one never finished (its process was killed in the middle) stays unread,
// and is said as unfinished. Nothing the relay can write to the area is
// trusted: the reader bounds every slot by the capacity it made the area
// with.
#ifndef VIEW_RECORD_RECORDS_H_
#define VIEW_RECORD_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder/record.h"
#include "view/record/call.h"

struct RecordReader {
  std::uint32_t capacity = kAreaCapacity;  // the area's, as it was made
  std::uint32_t next = 0;                  // the first slot not yet looked at
  std::vector<std::uint32_t> pending;      // slots claimed but not finished
  // More slots claimed and not begun than the relay's processes can leave
  // at once: no calls claimed them, and nothing after them is read, so
  // that the reader touches no more of the area than honest calls claim.
  bool flooded = false;
};

// The most slots claimed and not yet begun that a relay leaves: a
// process's record and its extra slots, a few processes at a time.
inline constexpr std::size_t kMostUnbegun = 64;

// Appends to *calls the calls finished since the last reading, in the
// order of their slots, a process's never before one it made earlier, and,
// if asked, says what is claimed and not yet taken.
void ReadCalls(AreaHeader* area, RecordReader* reader, std::vector<Call>* calls,
               Unfinished* unfinished = nullptr);

// Whether a record did not fit and the recording ended there.
bool AreaFull(AreaHeader* area);

#endif  // VIEW_RECORD_RECORDS_H_
