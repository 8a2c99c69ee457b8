// The view's test runs, built from calls.
#include "tests/run_events.h"

#include <cerrno>
#include <cstdint>

#include "relay/facts.h"
#include "relay/turn.h"

// With a one-digit n the line is 20 bytes long, newline included, and Starts gives that number as
// its write's result, so the two must change together.
std::string ExpectedStartLine(int n) {
  return "Filho " + std::to_string(n) + " comecou ...\n";
}

// Lays the events on a made-up clock, passes each one to AddCall in order, and hands the gathered
// standard error to PlaceOutput once, after the last call.
EventsRead ReadEvents(const std::vector<Event>& events, bool guarded) {
  RunReader reader;
  reader.run.guarded = guarded;
  reader.run.parent = kParent;
  std::string output;
  double now = 1;
  std::vector<Shown> all;
  std::uint32_t cursor = 0;  // as the cursor accesses leave it
  long accesses = 0;
  for (const Event& e : events) {
    // A store by OtherProgramStores changes only the cursor: no call is added and no time passes,
    // so the next access is the first to show the new value.
    if (e.kind == Call::kCursor && e.pid < 0) {
      cursor = static_cast<std::uint32_t>(e.target);
      continue;
    }
    Call call;
    call.pid = e.pid;
    call.kind = e.kind;
    call.target = e.target;
    call.data = e.data;
    call.result = e.result;
    call.cursor_before = e.cursor_before;
    call.cursor_after = e.cursor_after;
    call.error = e.result == -1 ? ENOSPC : 0;
    call.start = now;
    call.end = now + 1e-6;
    now += 2e-6;
    // A cursor event carries its access kind in result. It moves to error here, replacing the
    // errno set above, and result becomes the access's number from 0. After Stores(1, 5) on a
    // fresh cursor (before 0, after 5, number 0), Loads(2) gets target 5, before and after 5,
    // number 1.
    if (e.kind == Call::kCursor) {
      call.error = static_cast<int>(e.result);
      call.result = accesses++;
      call.cursor_before = cursor;
      if (call.error == kStoreAccess) {
        cursor = static_cast<std::uint32_t>(e.target);
      } else {
        call.target = static_cast<int>(cursor);
      }
      call.cursor_after = cursor;
      call.end = call.start;
    }
    // Only the bytes the write reports as taken reach the output, so a short write adds its
    // beginning and a failed one nothing.
    if (e.kind == Call::kWrite && e.target == 2 && e.result > 0) {
      output += e.data.substr(0, static_cast<std::size_t>(e.result));
    }
    all.push_back(AddCall(&reader, call));
  }
  PlaceOutput(&reader, output, Unfinished{}, true, &all);
  return {reader, all};
}

// Matters for calls other than cursor accesses, whose two values ReadEvents overwrites with its
// own.
Event Seeing(Event event, std::uint32_t before, std::uint32_t after) {
  event.cursor_before = before;
  event.cursor_after = after;
  return event;
}

Event Starts(int n) {
  return {kParent + n, Call::kWrite, 1, ExpectedStartLine(n), 20};
}
// A clock read whose microseconds make a chunk of n; -1 for one that fails.
Event Clock(int n, int length) {
  // A length of 3 gives 94 microseconds. The result is -1 for any length below 1, which ReadEvents
  // turns into a failed call.
  return {kParent + n, Call::kClock, (length - 1) * 47, "",
          length > 0 ? 0L : -1L};
}
Event Prints(int n, const std::string& c) {
  return {kParent + n, Call::kWrite, 2, c, static_cast<long>(c.size())};
}
Event Semop(int n, int op, long result) {
  return {kParent + n, Call::kSemop, op, "", result};
}

Event Loads(int n) { return {kParent + n, Call::kCursor, 0, "", kLoadAccess}; }
Event Stores(int n, std::uint32_t value) {
  return {kParent + n, Call::kCursor, static_cast<int>(value), "",
          kStoreAccess};
}
Event ParentStores(std::uint32_t value) {
  return {kParent, Call::kCursor, static_cast<int>(value), "", kStoreAccess};
}
Event OtherProgramStores(std::uint32_t value) {
  return {-1, Call::kCursor, static_cast<int>(value), "", kStoreAccess};
}

// Calls follow one another without gaps on a clock kept in whole nanoseconds, so rounding does not
// build up. holders must be at least 1, or the guarded loop never advances.
void ModelRunInto(RunReader* into, bool guarded, int turns, int holders) {
  RunReader& reader = *into;
  reader.run.guarded = guarded;
  reader.run.parent = kParent;
  std::string output;
  std::int64_t now = 1'000'000'000;
  const auto call = [&](pid_t pid, Call::Kind kind, int target,
                        const std::string& data, std::int64_t length_ns) {
    Call c;
    c.pid = pid;
    c.kind = kind;
    c.target = target;
    c.data = data;
    c.start = static_cast<double>(now) * 1e-9;
    now += length_ns;
    c.end = static_cast<double>(now) * 1e-9;
    c.result = kind == Call::kWrite ? static_cast<long>(data.size()) : 0;
    if (kind == Call::kWrite && target == 2) output += data;
    AddCall(&reader, c);
  };
  for (int n = 1; n <= kChildren; ++n) {
    call(kParent + n, Call::kWrite, 1, ExpectedStartLine(n), 1000);
  }
  const auto clock = [&](pid_t pid, unsigned n) {
    call(pid, Call::kClock, static_cast<int>(n - 1) * 47, "", 100);
  };
  std::uint32_t cursor = 0;
  // Positions past the end of the line make no call at all, so a chunk that overruns the line is
  // cut short.
  const auto print = [&](pid_t pid, std::uint32_t p) {
    if (p < kLineLength) call(pid, Call::kWrite, 2, {g_alphabet[p]}, 2000);
  };
  if (guarded) {
    // Turns come in whole groups: 4 turns with 3 holders makes 6.
    for (int t = 0; t < turns; t += holders) {
      // holders children get the lock at once: their turns overlap.
      std::vector<pid_t> in;
      for (int h = 0; h < holders; ++h) {
        in.push_back(kParent + 1 + (t + h) % kChildren);
        clock(in.back(), static_cast<unsigned>(in.back()) % 3 + 1);
        call(in.back(), Call::kSemop, -1, "", 3000);
      }
      for (const pid_t pid : in) {
        // Must match the length given to clock above. With kParent at 7, children 1, 2 and 3 print
        // 3, 1 and 2 characters.
        const unsigned n = static_cast<unsigned>(pid) % 3 + 1;
        for (unsigned k = 0; k < n; ++k) print(pid, cursor + k);
        cursor += n;
        if (cursor > kLastPosition) {
          call(pid, Call::kWrite, 2, "\n", 1000);
          cursor = 0;
        }
      }
      for (const pid_t pid : in) call(pid, Call::kSemop, 1, "", 500);
    }
  } else {
    for (int t = 0; t < turns; t += kChildren) {
      const std::uint32_t read = cursor;  // all three read the same cursor
      for (int n = 1; n <= kChildren; ++n) {
        clock(kParent + n, static_cast<unsigned>(n));
      }
      // Child n prints n characters from the shared start, so the first position comes out three
      // times, the second twice and the third once. The cursor then moves on by 1 to 4: 1 repeats
      // two positions, 4 skips one.
      for (unsigned k = 0; k < 3; ++k) {
        for (int n = 1; n <= kChildren; ++n) {
          if (k < static_cast<unsigned>(n)) print(kParent + n, read + k);
        }
      }
      // The last store wins, undoing the others; where it is a child that
      // read the cursor later, positions are skipped.
      cursor = read + 1 + static_cast<std::uint32_t>(t / kChildren % 4);
      if (cursor > kLastPosition) {
        call(kParent + 1, Call::kWrite, 2, "\n", 1000);
        cursor = 0;
      }
    }
  }
  std::vector<Shown> shown;
  PlaceOutput(&reader, output, Unfinished{}, true, &shown);
}

RelayRun ModelRun(bool guarded, int turns, int holders) {
  RunReader reader;
  ModelRunInto(&reader, guarded, turns, holders);
  return reader.run;
}
