// The kept form of a view's run.
#include "view/keep.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "view/words.h"

namespace {

constexpr std::string_view kMark = "alphaview kept run\n";

// The body's parts, each behind a byte that says which.
constexpr char kReadingTag = 'R';
constexpr char kEndTag = 'E';

// value's low size bytes, the lowest first.
void PutLittle(std::string* out, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    out->push_back(static_cast<char>(value >> (8 * k) & 0xff));
  }
}
void PutU64(std::string* out, std::uint64_t value) { PutLittle(out, value, 8); }
void PutU32(std::string* out, std::uint32_t value) { PutLittle(out, value, 4); }
void PutI64(std::string* out, long long value) {
  PutU64(out, static_cast<std::uint64_t>(value));
}
void PutDouble(std::string* out, double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  PutU64(out, bits);
}
void PutBytes(std::string* out, std::string_view bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out->append(bytes);
}

void PutCall(std::string* out, const Call& call) {
  out->push_back(static_cast<char>(call.kind));
  PutI64(out, call.pid);
  PutI64(out, call.target);
  PutDouble(out, call.start);
  PutDouble(out, call.end);
  PutI64(out, call.result);
  PutI64(out, call.error);
  if (call.kind == Call::kStart) {
    PutU64(out, call.program_device);
    PutU64(out, call.program_inode);
    out->push_back(call.forked ? 1 : 0);
  } else {
    PutBytes(out, call.data);
  }
}

// Reads the body from its start; every read is checked against what is
// left, and a failed one leaves the cursor failed for good.
struct Cursor {
  std::string_view rest;
  bool short_read = false;

  bool Take(std::size_t size, std::string_view* part) {
    if (short_read || rest.size() < size) {
      short_read = true;
      return false;
    }
    *part = rest.substr(0, size);
    rest.remove_prefix(size);
    return true;
  }
  // size bytes, the lowest first; 0 where fewer are left.
  std::uint64_t Little(std::size_t size) {
    std::string_view part;
    if (!Take(size, &part)) return 0;
    std::uint64_t value = 0;
    for (std::size_t k = size; k-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(part[k]);
    }
    return value;
  }
  std::uint64_t U64() { return Little(8); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
  long long I64() { return static_cast<long long>(U64()); }
  double Double() {
    const std::uint64_t bits = U64();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  int Byte() {
    std::string_view part;
    return Take(1, &part) ? static_cast<unsigned char>(part[0]) : -1;
  }
  std::string Bytes() {
    std::string_view part;
    return Take(U32(), &part) ? std::string(part) : std::string();
  }
};

// A call, or false where the file cannot hold one here.
bool GetCall(Cursor* in, Call* call) {
  const int kind = in->Byte();
  if (kind < Call::kWrite || kind > Call::kStart) return false;
  call->kind = static_cast<Call::Kind>(kind);
  call->pid = static_cast<pid_t>(in->I64());
  call->target = static_cast<int>(in->I64());
  call->start = in->Double();
  call->end = in->Double();
  call->result = static_cast<long>(in->I64());
  call->error = static_cast<int>(in->I64());
  if (call->kind == Call::kStart) {
    call->program_device = in->U64();
    call->program_inode = in->U64();
    call->forked = in->Byte() == 1;
  } else {
    call->data = in->Bytes();
  }
  return !in->short_read;
}

// A count of things at least least bytes each that the rest can hold.
bool Fits(const Cursor& in, std::uint32_t count, std::size_t least) {
  return count <= in.rest.size() / least;
}

constexpr std::size_t kLeastCall = 1 + 6 * 8 + 4;

bool GetCalls(Cursor* in, std::vector<Call>* calls) {
  const std::uint32_t count = in->U32();
  if (!Fits(*in, count, kLeastCall)) return false;
  calls->assign(count, Call{});
  for (Call& call : *calls) {
    if (!GetCall(in, &call)) return false;
  }
  return true;
}

// "key value" from the header's lines, in the order written.
bool HeaderField(std::istringstream* lines, const char* key,
                 std::string* value) {
  std::string line;
  if (!std::getline(*lines, line)) return false;
  const std::size_t key_size = std::strlen(key);
  if (line.compare(0, key_size, key) != 0 || line.size() <= key_size ||
      line[key_size] != ' ') {
    return false;
  }
  *value = line.substr(key_size + 1);
  return true;
}

}  // namespace

bool MayBeKept(std::string_view start) {
  const std::size_t size = std::min(start.size(), kMark.size());
  return start.substr(0, size) == kMark.substr(0, size);
}

std::string KeptHeaderBytes(const KeptHeader& header) {
  std::string bytes(kMark);
  bytes += "version " + std::to_string(header.version) + "\n";
  bytes += "program " + header.program + "\n";
  bytes += "arch " + header.arch + "\n";
  bytes += "started " + header.started + "\n";
  bytes += "parent " + std::to_string(header.parent) + "\n\n";
  return bytes;
}

std::string KeptReadingBytes(const Reading& reading) {
  std::string out(1, kReadingTag);
  out.push_back(reading.final ? 1 : 0);
  PutU32(&out, static_cast<std::uint32_t>(reading.calls.size()));
  for (const Call& call : reading.calls) PutCall(&out, call);
  PutBytes(&out, reading.bytes);
  PutU32(&out, static_cast<std::uint32_t>(reading.unfinished.calls.size()));
  for (const Call& call : reading.unfinished.calls) PutCall(&out, call);
  PutU64(&out, reading.unfinished.unknown);
  out.push_back(reading.unfinished.full ? 1 : 0);
  return out;
}

std::string KeptEndBytes(const KeptEnd& end) {
  std::string out(1, kEndTag);
  out.push_back(static_cast<char>(end.area_full | end.relay_failed << 1 |
                                  end.not_recorded << 2 | end.keys_taken << 3 |
                                  end.printed << 4));
  PutDouble(&out, end.seconds);
  PutU32(&out, static_cast<std::uint32_t>(end.said.size()));
  for (const std::string& line : end.said) PutBytes(&out, line);
  return out;
}

std::string ReadKept(std::string_view file, KeptHeader* header, KeptEnd* end,
                     const std::function<void(const Reading&)>& visit) {
  if (file.substr(0, kMark.size()) != kMark) {
    return _("is not a run kept by alphaview --save");
  }
  const std::size_t body = file.find("\n\n");
  if (body == std::string_view::npos) {
    return _("is cut short: it ends inside its header");
  }
  std::istringstream lines(
      std::string(file.substr(kMark.size(), body + 1 - kMark.size())));
  std::string version;
  std::string parent;
  if (!HeaderField(&lines, "version", &version)) {
    return _("is not a run kept by alphaview --save");
  }
  char* version_end = nullptr;
  const long number = std::strtol(version.c_str(), &version_end, 10);
  if (version_end == version.c_str() || *version_end != '\0' || number < 1) {
    return _("is not a run kept by alphaview --save");
  }
  if (number > kKeptVersion) {
    return Say(_("was kept by a newer alphaview (format %s; this one reads "
                 "format %d): show it with that one"),
               version.c_str(), kKeptVersion);
  }
  header->version = static_cast<int>(number);
  if (!HeaderField(&lines, "program", &header->program) ||
      (header->program != "alphaturn" && header->program != "alpharace") ||
      !HeaderField(&lines, "arch", &header->arch) ||
      !HeaderField(&lines, "started", &header->started) ||
      !HeaderField(&lines, "parent", &parent)) {
    return _("is not a run kept by alphaview --save: its header is damaged");
  }
  header->parent = static_cast<pid_t>(std::strtol(parent.c_str(), nullptr, 10));
  Cursor in{file.substr(body + 2)};
  Reading reading;
  for (;;) {
    const int tag = in.Byte();
    if (tag == -1) return _("is cut short: it ends before the run does");
    if (tag == kEndTag) break;
    if (tag != kReadingTag) {
      return _("is damaged: a part of it is of no kind that alphaview keeps");
    }
    reading.final = in.Byte() == 1;
    bool whole = GetCalls(&in, &reading.calls);
    reading.bytes = in.Bytes();
    whole = whole && GetCalls(&in, &reading.unfinished.calls);
    reading.unfinished.unknown = static_cast<std::size_t>(in.U64());
    reading.unfinished.full = in.Byte() == 1;
    if (!whole || in.short_read) {
      return _("is cut short: it ends before the run does");
    }
    if (visit) visit(reading);
  }
  const int flags = in.Byte();
  end->area_full = (flags & 1) != 0;
  end->relay_failed = (flags & 2) != 0;
  end->not_recorded = (flags & 4) != 0;
  end->keys_taken = (flags & 8) != 0;
  end->printed = (flags & 16) != 0;
  end->seconds = in.Double();
  const std::uint32_t said = in.U32();
  if (!Fits(in, said, 4)) return _("is cut short: it ends before the run does");
  end->said.clear();
  for (std::uint32_t k = 0; k < said; ++k) end->said.push_back(in.Bytes());
  if (in.short_read) return _("is cut short: it ends before the run does");
  if (!in.rest.empty()) {
    return _("is damaged: it goes on after the end of the run");
  }
  return "";
}
