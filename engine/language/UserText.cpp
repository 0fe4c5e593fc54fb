/*
 * Gives a program's text built-ins numbered channels: OpenText sends the RAMTEXT name to the RAM
 * text (channel 255) and binds any other name to the first free of three file slots, opened
 * through stdio. RWText passes each operation by handle to the RAM text, to standard input and
 * output, or to the slot's stream. The slots in TextFiles are the state that every function here
 * shares. A slot is filled only by OpenText and emptied by operation 8, by a failed open or by
 * CloseAllTextFiles.
 */
#include "engine/language/UserText.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "engine/storage/Deklarat.h"
#include "engine/storage/RamFiles.h"

namespace vdb {

namespace {
// Slot i serves handle i + 1; a non-null entry is a record that OpenText created and that FreeSlot
// deletes.
std::array<TextFileVar*, kTextFileSlots> TextFiles = {nullptr, nullptr, nullptr};
}  // namespace

const TextFileVar* TextFileSlot(int i) {
  return i >= 0 && i < kTextFileSlots ? TextFiles[i] : nullptr;
}

namespace {

// The error number of a failed stream operation; never 0.
int16_t LastIoError() {
  const int e = errno;
  // A failing call that left errno at 0 still gives a non-zero result, so a failure can never read
  // as success.
  return static_cast<int16_t>(e != 0 ? e : EIO);
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(' ');
  // Only blanks are cut, not tabs: "  ab  " gives first 2 and last 3, so "ab".
  return s.substr(first, last - first + 1);
}

// True when the name has a base name: something after the last '/' and
// before the first '.' of the file name.
bool HasFilePart(const std::string& name) {
  std::string dir, base, ext;
  FSplit(name, dir, base, ext);
  return !base.empty();
}

int16_t WriteTo(std::FILE* f, const std::string& s, bool lineEnd, bool flush) {
  // errno is cleared first so that LastIoError reports this call's error and not an older one.
  errno = 0;
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) return LastIoError();
  if (lineEnd && std::fputc('\n', f) == EOF) return LastIoError();
  // Write (op 3) flushes after the text; WriteLn (op 4) writes the line end without a flush.
  if (flush && std::fflush(f) != 0) return LastIoError();
  return 0;
}

// Appends up to n bytes, stopping at the end of the stream.
int16_t ReadChars(std::FILE* f, std::string& s, int32_t n) {
  errno = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int c = std::fgetc(f);
    // EOF ends the loop both at the end of the stream and on an error; ferror below tells the two
    // apart.
    if (c == EOF) break;
    s += static_cast<char>(c);
  }
  if (std::ferror(f)) {
    // The error flag is cleared so that later operations on the stream are not held by it.
    std::clearerr(f);
    return LastIoError();
  }
  return 0;
}

// Replaces s by the next line; LF or CR LF end it and are consumed.
int16_t ReadLine(std::FILE* f, std::string& s) {
  errno = 0;
  s.clear();
  for (;;) {
    const int c = std::fgetc(f);
    if (c == EOF || c == '\n') break;
    s += static_cast<char>(c);
  }
  // A CR before the LF is dropped: "ab\r\n" gives "ab". A CR that ends the last line without a LF
  // is dropped as well.
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (std::ferror(f)) {
    std::clearerr(f);
    return LastIoError();
  }
  return 0;
}

bool AtEnd(std::FILE* f) {
  // Peeks one byte. At the end the EOF flag is cleared so that later reads can try again;
  // otherwise the byte is pushed back.
  const int c = std::fgetc(f);
  if (c == EOF) {
    std::clearerr(f);
    return true;
  }
  std::ungetc(c, f);
  return false;
}

int16_t RamTextOp(char op, std::string& s, int16_t n) {
  switch (op) {
    case kTextOpWrite:
      WriteRamTextL(s);
      break;
    case kTextOpWriteLn:
      WriteLnRamTextL(s);
      break;
    case kTextOpRead:
      ReadRamTextL(s, n);
      break;
    case kTextOpReadLn:
      ReadLnRamTextL(s);
      break;
    case kTextOpEof:
      // The end test answers 1 or 0 itself and not RamTextResult.
      return EOFRamText() ? 1 : 0;
    case kTextOpClose:
      CloseRamText();
      break;
    default:
      break;
  }
  return RamTextResult;
}

int16_t ConsoleOp(char op, std::string& s, int16_t n) {
  switch (op) {
    case kTextOpWrite:
      return WriteTo(stdout, s, false, true);
    case kTextOpWriteLn:
      return WriteTo(stdout, s, true, false);
    case kTextOpRead:
      return ReadChars(stdin, s, n);
    case kTextOpReadLn:
      return ReadLine(stdin, s);
    case kTextOpEof:
      return AtEnd(stdin) ? 1 : 0;
    // Close and unknown codes on the console answer 0; the console is never closed.
    default:
      return 0;
  }
}

void FreeSlot(int slot) {
  delete TextFiles[slot];  // closes a stream that is still open
  TextFiles[slot] = nullptr;
}

int16_t FileOp(int slot, char op, std::string& s, int16_t n) {
  TextFileVar* t = TextFiles[slot];
  // Close empties the slot on every path, even when the slot was never opened (103) or fclose
  // fails.
  if (op == kTextOpClose) {
    int16_t result = kTextNotOpen;
    if (t->Handle != nullptr) {
      errno = 0;
      result = std::fclose(t->Handle) == 0 ? 0 : LastIoError();
      t->Handle = nullptr;
    }
    FreeSlot(slot);
    return result;
  }
  const bool known = op == kTextOpWrite || op == kTextOpWriteLn || op == kTextOpRead ||
                     op == kTextOpReadLn || op == kTextOpEof;
  if (!known) return 0;
  // A slot that is bound but not opened reports the end for op 7 and 103 for the others.
  if (t->Handle == nullptr) return op == kTextOpEof ? 1 : kTextNotOpen;
  switch (op) {
    case kTextOpWrite:
      return WriteTo(t->Handle, s, false, true);
    case kTextOpWriteLn:
      return WriteTo(t->Handle, s, true, false);
    case kTextOpRead:
      // A file read is capped: n = 1000 reads at most 255 bytes, and a negative n reads nothing.
      return ReadChars(t->Handle, s, n < kTextFileReadMax ? n : kTextFileReadMax);
    case kTextOpReadLn:
      return ReadLine(t->Handle, s);
    default:
      return AtEnd(t->Handle) ? 1 : 0;
  }
}

}  // namespace

uint16_t OpenText(const std::string& name, char mode, int16_t& err) {
  // The trimmed name decides between RAMTEXT and a file; the slot is bound to the untrimmed name.
  const std::string bound = name.substr(0, static_cast<size_t>(kShortStringMax));
  const std::string trimmed = Trimmed(bound);
  if (IsSysTextName(trimmed)) {
    if (mode == kTextModeRead) {
      ResetRamText();
    } else if (mode == kTextModeWrite || mode == kTextModeAppend) {
      RewriteRamText();
    }
    return kRamTextChannel;
  }
  if (!HasFilePart(trimmed)) {
    err = kTextNoFileName;
    return 0;
  }
  int slot = -1;
  for (int i = 0; i < kTextFileSlots; ++i) {
    if (TextFiles[i] == nullptr) {
      slot = i;
      break;
    }
  }
  // With all slots taken, err keeps its old value.
  if (slot < 0) return 0;

  auto* t = new TextFileVar;
  TextFiles[slot] = t;
  TextAssign(*t, bound);
  const char* how = nullptr;
  // Binary modes pass the bytes unchanged; ReadLine removes the CR of a CR LF line end.
  if (mode == kTextModeRead) how = "rb";
  if (mode == kTextModeWrite) how = "wb";
  if (mode == kTextModeAppend) how = "ab";
  int16_t result = 0;
  if (how != nullptr) {
    errno = 0;
    // If TextAssign leaves the name empty, the open is reported as ENOENT.
    t->Handle = t->Name.empty() ? nullptr : std::fopen(t->Name.c_str(), how);
    if (t->Handle == nullptr) result = t->Name.empty() ? static_cast<int16_t>(ENOENT) : LastIoError();
  }
  err = result;
  if (result != 0) {
    FreeSlot(slot);
    return 0;
  }
  // Slot 0 gives handle 1.
  return static_cast<uint16_t>(kFirstFileChannel + slot);
}

int16_t RWText(uint16_t handle, char op, std::string& s, int16_t n) {
  if (handle == kRamTextChannel) return RamTextOp(op, s, n);
  if (handle == kConsoleChannel) return ConsoleOp(op, s, n);
  // Handles 1..3 map to slots 0..2; handles 0 and 255 are checked first.
  if (handle >= kFirstFileChannel && handle <= kLastFileChannel) {
    const int slot = handle - kFirstFileChannel;
    if (TextFiles[slot] != nullptr) return FileOp(slot, op, s, n);
  }
  return kTextInvalidHandle;
}

void CloseAllTextFiles() {
  for (int i = 0; i < kTextFileSlots; ++i) {
    // Each FreeSlot closes a stream that is still open; its close error is not reported.
    if (TextFiles[i] != nullptr) FreeSlot(i);
  }
}

}  // namespace vdb
