// Showing a relay run as it is read.
#include "view/terminal/show.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "ipc/write.h"
#include "view/terminal/shown_text.h"

namespace {

// Writes bytes to fd, or holds them where the output is held; -1 with
// errno where they cannot be written.
int Emit(Output* out, int fd, std::string_view bytes) {
  if (out->held == nullptr) return WriteAll(fd, bytes.data(), bytes.size());
  if (out->held->empty() || out->held->back().fd != fd) {
    out->held->push_back({fd, {}});
  }
  out->held->back().bytes.append(bytes);
  return 0;
}

}  // namespace

void WriteHeld(Output* out, const std::vector<HeldWrite>& held) {
  for (const HeldWrite& each : held) {
    if (each.fd != STDOUT_FILENO) {
      WriteAll(each.fd, each.bytes.data(), each.bytes.size());
    } else if (!out->failed && WriteAll(STDOUT_FILENO, each.bytes.data(),
                                        each.bytes.size()) == -1) {
      out->failed = true;
      out->error = errno;
    }
  }
}

void FlushOutput(Output* out) {
  if (!out->failed && !out->pending.empty()) {
    if (Emit(out, STDOUT_FILENO, out->pending) == -1) {
      out->failed = true;
      out->error = errno;
    } else {
      out->last_out = out->pending.back();
    }
  }
  out->pending.clear();
}

void EndColor(Output* out) {
  if (out->current != 0) out->pending += kAnsiReset;
  out->current = 0;
}

// Writes to standard error after whatever the relay left there, on a line
// of its own. False if standard error could not take it.
bool WriteOwnLine(Output* out, std::string text) {
  if (out->last_err != '\n') text.insert(0, 1, '\n');
  out->last_err = '\n';
  return WriteAll(STDERR_FILENO, text.data(), text.size()) == 0;
}

void Show(Output* out, const Shown& shown) {
  if (shown.kind == Shown::kNothing) return;
  if (shown.kind == Shown::kMessage) {
    // In its place among the lines, on a line of its own that says whose
    // words these are, and not in a child's colour; its bytes as they are.
    EndColor(out);
    FlushOutput(out);
    const bool cut =
        (out->one_stream && out->last_out != '\n') || out->last_err != '\n';
    std::string line = cut ? "\n" : "";
    line += out->relay + ": " + ForTerminal(shown.text);
    if (line.back() != '\n') line += '\n';
    if (Emit(out, STDERR_FILENO, line) == 0) out->last_err = '\n';
    if (out->words.size() < kMostWords) {
      std::string word = shown.text;
      while (!word.empty() && word.back() == '\n') word.pop_back();
      out->words.push_back(word);
    }
    return;
  }
  if (!out->lines) return;
  if (shown.kind == Shown::kStartLine) {
    EndColor(out);
    std::string_view line = shown.text;
    const bool newline = !line.empty() && line.back() == '\n';
    if (newline) line.remove_suffix(1);
    if (out->color) out->pending += out->colors[shown.child];
    out->pending += ForTerminal(line);
    if (out->color) out->pending += kAnsiReset;
    if (newline) out->pending += '\n';
    return;
  }
  if (shown.text == "\n") {
    EndColor(out);
  } else if (out->color && out->current != shown.child) {
    out->pending += out->colors[shown.child];
    out->current = shown.child;
  }
  out->pending += ForTerminal(shown.text);
}

// Takes one reading into the run and shows what it holds: a live one, or
// one of a kept run.
void TakeReading(const Reading& reading, RunReader* reader, Output* out) {
  for (const Call& call : reading.calls) Show(out, AddCall(reader, call));
  std::vector<Shown> shown;
  PlaceOutput(reader, reading.bytes, reading.unfinished, reading.final, &shown);
  for (const Shown& each : shown) Show(out, each);
  FlushOutput(out);
}

void EndLines(Output* out) {
  EndColor(out);
  if (out->lines && out->last_out != '\n' && !out->failed) {
    out->pending += '\n';
  }
  FlushOutput(out);
}
