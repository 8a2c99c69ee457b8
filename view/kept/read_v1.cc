// Reading the first form of a kept run: parts one after the other,
// uncompressed, every number of a fixed size.
#include <cstdint>
#include <cstring>

#include "view/kept/form.h"
#include "view/words.h"

namespace {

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

// The fewest bytes a call of the first form takes: a write of no bytes,
// its kind, six numbers of 8 bytes and its length in 4.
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

}  // namespace

// The oldest form's body: parts one after the other, uncompressed.
std::string ReadFirstForm(std::string_view body, KeptEnd* end,
                          const std::function<void(const Reading&)>& visit) {
  Cursor in{body};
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
  TakeEndFlags(flags, end);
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
