// Showing a kept run again.
#include "view/kept/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "relay/facts.h"
#include "view/kept/keep.h"
#include "view/record/launch.h"
#include "view/terminal/end_words.h"
#include "view/terminal/show.h"
#include "view/terminal/shown_text.h"
#include "view/words.h"

namespace {

// Reads the whole of a file that may be a kept run, or as much of another
// as shows that it is not; false with errno where it cannot.
bool ReadKeptFile(const std::string& path, std::string* bytes) {
  const int fd = AboveStandard(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd == -1) return false;
  // Room for the whole file at once: grown by doubling, the string held
  // as much again as the file, and at its last step the copy beside.
  // A file larger than any kept one is refused as it is read.
  constexpr off_t kMostReserved = off_t{256} << 20;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      info.st_size <= kMostReserved) {
    bytes->reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return got == 0;
    }
    bytes->append(buffer, static_cast<std::size_t>(got));
    // A file of another kind is refused from its first bytes, and one
    // larger than any run makes once it is read that far.
    if (!MayBeKept(*bytes) || bytes->size() > MostKeptBytes(*bytes)) {
      close(fd);
      return true;
    }
  }
}

// Room for a kept run's turns at once, from its file's size: a turn takes
// 11 to 17 bytes of a whole run's file, and room never touched is only
// address space. Grown by doubling, the array was cleared and copied again
// at each step: half a replay's time went to clearing pages. A run with
// more turns than this still grows; room not given is only not reserved.
// So too for the characters, each a write of its own, and their owners
// and times: a character takes 7 to 17 bytes of a whole run's file, and
// room is kept for one every 4.
void ReserveTurns(std::size_t file_bytes, RelayRun* run) {
  constexpr std::size_t kFewestBytesATurn = 8;
  constexpr std::size_t kFewestBytesACharacter = 4;
  constexpr std::size_t kMostReserved = std::size_t{1} << 22;
  try {
    run->turns.reserve(std::min(file_bytes / kFewestBytesATurn, kMostReserved));
    const std::size_t characters =
        std::min(file_bytes / kFewestBytesACharacter, kMostReserved);
    run->text.reserve(characters);
    run->owner.reserve(characters);
    run->byte_at.reserve(characters);
  } catch (const std::bad_alloc&) {
  }
}

// The view set up from what the header says, before the first reading
// is taken.
void SetUpView(const ViewOptions& options, KeptHeader* header, Viewed* viewed) {
  // What the file says of itself is shown as text, never as control
  // sequences.
  header->arch = ForTerminal(header->arch);
  header->started = ForTerminal(header->started);
  viewed->base = header->program;
  viewed->program = header->program;
  // A run played slowly is shown by the play, not line by line.
  viewed->out.lines =
      !OutputTaken(options) && options.speed == 0 && !options.step;
  viewed->out.relay = header->program;
  ChooseColors(options, viewed);
  viewed->reader.run.guarded = PrintsUnderTheLock(header->program);
  viewed->reader.run.parent = header->parent;
}

// What the view says once the kept run is shown, and how it ends: well,
// or by its own output, unless it is not the run that was kept, or not
// one that the live rules let pass as recorded.
void EndKeptView(const KeptHeader& header, KeptTotals shown, Viewed* viewed) {
  if (header.version < kCursorKeptVersion) {
    viewed->kept.said.push_back(
        "alphaview: " +
        Say(_("kept in format %d, before alphaview recorded the cursor: no "
              "turn's read or store of it is shown"),
            header.version) +
        "\n");
  }
  const RelayRun& run = viewed->reader.run;
  shown.characters = CharactersOf(run);
  shown.unrecorded = run.unrecorded;
  viewed->end.output_failed = viewed->out.failed;
  viewed->end.output_error = viewed->out.error;
  if (viewed->reader.overrun && !viewed->kept.not_recorded) {
    viewed->kept.said.push_back("alphaview: " + OverrunWords(viewed->program) +
                                "\n");
    viewed->kept.not_recorded = true;
    viewed->end.not_recorded = true;
  }
  if (const std::string why = Contradiction(viewed->kept, shown);
      !why.empty()) {
    viewed->kept.said.push_back(
        "alphaview: " +
        Say(_("this kept run contradicts itself: %s"), why.c_str()) + "\n");
    viewed->kept.not_recorded = true;
    viewed->end.not_recorded = true;
  }
}

}  // namespace

// Shows a kept run as the live view showed it. False, with the words said,
// where the file cannot be read or is no whole kept run.
bool ViewKept(const ViewOptions& options, Viewed* viewed) {
  const std::string& path = options.replay_path;
  std::string file;
  if (!ReadKeptFile(path, &file)) {
    Complain(_("cannot read %s: %s"), path.c_str(), std::strerror(errno));
    return false;
  }
  ReserveTurns(file.size(), &viewed->reader.run);
  KeptHeader header;
  bool set_up = false;
  const auto set_up_view = [&] {
    if (!set_up) SetUpView(options, &header, viewed);
    set_up = true;
  };
  // The readings are taken as they are read, once: what they show is
  // held until the whole file is seen to be whole, and shown only then.
  std::vector<HeldWrite> held;
  viewed->out.held = &held;
  KeptTotals shown;
  const std::string damage =
      ReadKept(file, &header, &viewed->kept,
               [viewed, &shown, &set_up_view](const Reading& reading) {
                 set_up_view();
                 ++shown.readings;
                 shown.calls += reading.calls.size();
                 shown.bytes += reading.bytes.size();
                 TakeReading(reading, &viewed->reader, &viewed->out);
               });
  viewed->out.held = nullptr;
  if (!damage.empty()) {
    Complain("%s %s", path.c_str(), damage.c_str());
    return false;
  }
  set_up_view();
  WriteOwnLine(&viewed->out,
               "alphaview: " +
                   Say(_("a run of %s kept on %s at %s, in format %d"),
                       header.program.c_str(), header.arch.c_str(),
                       header.started.c_str(), header.version) +
                   "\n");
  WriteHeld(&viewed->out, held);
  EndLines(&viewed->out);
  EndKeptView(header, shown, viewed);
  return true;
}
