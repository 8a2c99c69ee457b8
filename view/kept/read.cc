// Reading a kept run: its header, then its body by the form its version
// names; and what a replay showed held against what the file says.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "relay/facts.h"
#include "view/kept/form.h"
#include "view/kept/keep.h"
#include "view/words.h"

namespace {

// "key value" from the header's lines, in the order written.
bool HeaderField(std::istringstream* lines, const char* key,
                 std::string* value) {
  std::string line;
  // Takes a line whether or not it matches, so the fields must be asked for in the order they were
  // written, and a failed call can't be retried with another key.
  if (!std::getline(*lines, line)) return false;
  const std::size_t key_size = std::strlen(key);
  // The length is tested before line[key_size] is read. For the key "version", "version 3" gives
  // "3" and "versions 3" is refused, while "version " passes with an empty value, left to the
  // caller to judge.
  if (line.compare(0, key_size, key) != 0 || line.size() <= key_size ||
      line[key_size] != ' ') {
    return false;
  }
  *value = line.substr(key_size + 1);
  return true;
}

}  // namespace

// Works on the raw first bytes, so the limit is known before the header is parsed. The newlines on
// both sides keep "version 12" from passing for version 1, whose uncompressed body gets the larger
// limit.
std::size_t MostKeptBytes(std::string_view start) {
  constexpr std::size_t kMostOld = std::size_t{256} << 20;
  constexpr std::size_t kMostCompressed = std::size_t{64} << 20;
  return start.substr(0, kMostKeptHeader).find("\nversion 1\n") !=
                 std::string_view::npos
             ? kMostOld
             : kMostCompressed;
}

// A prefix too short to decide is accepted, even an empty one. Once kMostKeptHeader bytes are
// there, the blank line that ends the header must be among them.
bool MayBeKept(std::string_view start) {
  const std::size_t size = std::min(start.size(), kMark.size());
  return start.substr(0, size) == kMark.substr(0, size) &&
         (start.size() < kMostKeptHeader ||
          start.substr(0, kMostKeptHeader).find("\n\n") !=
              std::string_view::npos);
}

// Returns an empty string on success, or a phrase that lacks its subject. Readings go to visit
// while the body is read, so some may have been visited before an error is returned.
std::string ReadKept(std::string_view file, KeptHeader* header, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit) {
  if (file.substr(0, kMark.size()) != kMark) {
    return _("is not a run kept by alphaview --save");
  }
  if (file.size() > MostKeptBytes(file)) {
    return _("is larger than any run that alphaview keeps");
  }
  const std::size_t body = file.substr(0, kMostKeptHeader).find("\n\n");
  if (body == std::string_view::npos) {
    return file.size() < kMostKeptHeader
               ? _("is cut short: it ends inside its header")
               : _("is not a run kept by alphaview --save: its header is "
                   "damaged");
  }
  // From the mark's end through the last field's newline: with a mark of 20 bytes and body at 70,
  // that is 51 bytes.
  std::istringstream lines(
      std::string(file.substr(kMark.size(), body + 1 - kMark.size())));
  std::string version;
  std::string parent;
  if (!HeaderField(&lines, "version", &version)) {
    return _("is not a run kept by alphaview --save");
  }
  // A version is written in digits alone, with no sign, space or leading
  // zero.
  if (version.empty() || version.size() > 9 || version[0] < '1' ||
      version[0] > '9' ||
      version.find_first_not_of("0123456789") != std::string::npos) {
    return _("is not a run kept by alphaview --save");
  }
  // At most nine digits, so 999999999 is the largest value, and it fits both long and the int
  // below.
  const long number = std::strtol(version.c_str(), nullptr, 10);
  if (number < kOldestKeptVersion) {
    return _("is not a run kept by alphaview --save");
  }
  // Judged before the other fields are read, so a newer form may change them and still get this
  // answer.
  if (number > kKeptVersion) {
    return Say(_("was kept by a newer alphaview (format %s; this one reads "
                 "format %d): show it with that one"),
               version.c_str(), kKeptVersion);
  }
  header->version = static_cast<int>(number);
  if (!HeaderField(&lines, "program", &header->program) ||
      !IsRelayProgram(header->program) ||
      !HeaderField(&lines, "arch", &header->arch) ||
      !HeaderField(&lines, "started", &header->started) ||
      !HeaderField(&lines, "parent", &parent)) {
    return _("is not a run kept by alphaview --save: its header is damaged");
  }
  header->parent = static_cast<pid_t>(std::strtol(parent.c_str(), nullptr, 10));
  if (header->version == 1) {
    // body is at the first of two newlines; the parts start 2 bytes on.
    return ReadFirstForm(file.substr(body + 2), end, visit);
  }
  return ReadColumnsForm(file.substr(body + 2), header->version, end, visit);
}

// What a replay shows against what was kept: empty where they agree, or
// what differs, in words.
std::string Contradiction(const KeptEnd& kept, const KeptTotals& shown) {
  const KeptTotals& totals = kept.totals;
  const auto differ = [](const char* what, std::uint64_t was,
                         std::uint64_t is) {
    return Say(_("it kept %llu %s, and shows %llu"),
               static_cast<unsigned long long>(was), what,
               static_cast<unsigned long long>(is));
  };
  // The columns form's end sets known; the first form's reader has no totals to read. Only the
  // first difference is told.
  if (totals.known) {
    if (totals.readings != shown.readings) {
      return differ(_("readings"), totals.readings, shown.readings);
    }
    if (totals.calls != shown.calls) {
      return differ(_("calls"), totals.calls, shown.calls);
    }
    if (totals.bytes != shown.bytes) {
      return differ(_("bytes of output"), totals.bytes, shown.bytes);
    }
    if (totals.characters != shown.characters) {
      return differ(_("characters"), totals.characters, shown.characters);
    }
    if (totals.unrecorded != shown.unrecorded) {
      return differ(_("bytes that no record accounts for"), totals.unrecorded,
                    shown.unrecorded);
    }
  }
  // As a live view judges them: bytes that no record made are a run not
  // recorded in full.
  if (shown.unrecorded > 0 && !kept.not_recorded) {
    // Equal totals can still end here: 5 such bytes both kept and shown pass the comparison above,
    // but contradict a run said to be complete.
    return Say(_("it shows %llu bytes that no record accounts for, yet says "
                 "that it was recorded in full"),
               static_cast<unsigned long long>(shown.unrecorded));
  }
  return "";
}
