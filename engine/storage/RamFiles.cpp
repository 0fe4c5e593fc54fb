/*
 * Keeps files and text in memory. A RamFile either holds a whole disk file read in one pass, or a
 * fixed-capacity block that collects writes and is written to disk by CloseRamFile. RAMTEXT is one
 * global buffer with a read offset Pos, a pointer Current and a length Size: write routines append
 * at Current, and readers move Pos and Current together. It can be copied to or from disk or
 * standard output, edited by marker replacement, and saved under names. Failures only set
 * RamFileResult or RamTextResult, so callers test those after each call. RewriteRamText comes
 * before writing and ResetRamText before reading.
 */
#include "engine/storage/RamFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

const std::string SysText = "RAMTEXT";
const std::string ConName = "CON";
const std::string CrLf = "\r\n";

int16_t RamFileResult = 0;
RamTextRec RAMTEXT;
int16_t RamTextResult = 0;

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kEofChar = 26;
// Disk transfers of the file layer move at most this many bytes per call.
constexpr int32_t kIoChunk = 32767;

// A saved copy of RAMTEXT: its name and exactly Size bytes of text.
struct SavedText {
  TDynString Name;
  // Filled from the first TextBytes() bytes of the buffer, so its length is the Size that
  // RestoreRamText gives back.
  std::vector<uint8_t> Text;
};
// At most kMaxSavedRamTexts entries, in the order they were first saved.
std::vector<SavedText> savedTexts;

// The user-break flag of the declarations: the line readers stop when set.
bool Broken() { return UserBreak(); }

// Equal without case: the engine's upper case of every byte, same length.
bool SameNoCase(std::string_view a, std::string_view b) {
  // The length test comes first, so the loop never indexes past the shorter view.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Caps(a[i]) != Caps(b[i])) return false;
  }
  return true;
}

// ---- RamFile helpers ------------------------------------------------------

void FreeRamFile(RamFile& f) {
  // Leaves f in the closed state with Mode 0, so CloseRamFile on it does nothing and a later
  // ResetRamFile or RewriteRamFile starts clean.
  delete[] f.Buffer;
  f.Buffer = nullptr;
  ForgetDynString(f.Name);
  f.Pos = 0;
  f.Size = 0;
  f.Mode = 0;
}

// True when count bytes can be read at Pos.
bool CanRead(const RamFile& f, int64_t count) {
  // The difference is taken in 64 bits, so Size - Pos cannot overflow. With Size 10 and Pos 7,
  // count 3 passes and count 4 fails. The write routines use it as their room test as well.
  return count >= 0 && f.Pos >= 0 && f.Pos <= f.Size &&
         static_cast<int64_t>(f.Size) - f.Pos >= count;
}

// Reads count bytes or nothing; false (RamFileResult 2) when they do not remain.
bool Take(RamFile& f, void* buf, int32_t count) {
  // Pos does not move on failure, so a short read leaves the file where it was.
  if (!CanRead(f, count)) {
    RamFileResult = 2;
    return false;
  }
  if (count > 0) std::memcpy(buf, f.Buffer + f.Pos, static_cast<size_t>(count));
  f.Pos += count;
  return true;
}

// ---- RAMTEXT helpers ------------------------------------------------------

// Allocates the buffer when the module was not started, so that no routine
// ever works on a missing buffer.
void EnsureRamText() {
  // Allocating through StartRamFiles also empties the saved copies.
  if (RAMTEXT.Buffer == nullptr) StartRamFiles();
}

// Offset of Current, which is kept apart from Pos: InsertRamText and InsertRamTextPChar move
// Current without touching Pos.
int32_t CurOff() { return static_cast<int32_t>(RAMTEXT.Current - RAMTEXT.Buffer); }

// The text's bytes that lie in the buffer (Size may mark a full buffer).
int32_t TextBytes() { return std::clamp(RAMTEXT.Size, 0, kRamTextSize); }

// Length of the zero-terminated view from the start of the buffer.
size_t ZeroTerminatedLength() {
  // With no zero byte anywhere in the buffer, as after loading a file of kRamTextSize bytes, the
  // whole buffer is the view.
  const void* nul = std::memchr(RAMTEXT.Buffer, 0, kRamTextSize);
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - RAMTEXT.Buffer)
             : static_cast<size_t>(kRamTextSize);
}

// Appends bytes at Current, or marks the buffer full.
void WriteRaw(const char* data, size_t len) {
  EnsureRamText();
  auto n = static_cast<int64_t>(len);
  // The strict < keeps one byte free for the zero that CloseRamText stores. With Size 65530, a
  // 4-byte write brings Size to 65534, while a 5-byte write marks the buffer full. The CurOff test
  // keeps a moved Current inside the buffer.
  if (RAMTEXT.Size + n < kRamTextSize && CurOff() + n <= kRamTextSize) {
    if (len > 0) std::memcpy(RAMTEXT.Current, data, len);
    RAMTEXT.Current += len;
    RAMTEXT.Size += static_cast<int32_t>(len);
  } else {
    RamTextResult = 1;
    // Once Size is kRamTextSize, Size + n < kRamTextSize fails for every n, even an empty write,
    // until RewriteRamText.
    RAMTEXT.Size = kRamTextSize;
  }
}

// CR LF goes out only when the text went in. WriteRaw checks the room for the two bytes once more:
// at Size 65533 this test passes, but WriteRaw marks the buffer full.
void WriteLnRaw(std::string_view text) {
  WriteRaw(text.data(), text.size());
  if (RamTextResult == 0 && RAMTEXT.Size < kRamTextSize - 1) {
    WriteRaw(CrLf.data(), CrLf.size());
  } else {
    RamTextResult = 1;
    RAMTEXT.Size = kRamTextSize;
  }
}

// Number of bytes a read of count may take from Current, -1 at the end.
int32_t ReadableAt(int64_t count) {
  // Example: Size 100, Pos 95, count 10 gives 5. A negative count gives 0, which reads nothing.
  EnsureRamText();
  if (RAMTEXT.Pos >= RAMTEXT.Size || RAMTEXT.Pos < 0) {
    RamTextResult = 2;
    return -1;
  }
  int64_t n = std::min<int64_t>(count, RAMTEXT.Size - RAMTEXT.Pos);
  n = std::min<int64_t>(n, kRamTextSize - CurOff());
  return static_cast<int32_t>(std::max<int64_t>(n, 0));
}

// Readers keep Pos and Current paired by moving them only through this.
void Advance(int32_t n) {
  RAMTEXT.Pos += n;
  RAMTEXT.Current += n;
}

// Only the pair CR LF ends a line. A CR as the last available byte, or a lone LF, stays in the
// line.
TEOLState ReadLine(std::string& s, int64_t width) {
  s.clear();
  EnsureRamText();
  if (RAMTEXT.Pos >= RAMTEXT.Size || RAMTEXT.Pos < 0) {
    RamTextResult = 2;
    return e_none;
  }
  const int64_t off = CurOff();
  // Bytes that belong to the text from Current on, within the buffer.
  const int64_t avail =
      std::min<int64_t>(RAMTEXT.Size - RAMTEXT.Pos, kRamTextSize - off);
  const uint8_t* p = RAMTEXT.Current;
  int64_t taken = 0;
  TEOLState kind = e_none;
  bool broken = false;
  while (taken < width && taken < avail) {
    if (Broken()) {
      broken = true;
      break;
    }
    if (p[taken] == kCR && taken + 1 < avail && p[taken + 1] == kLF) {
      kind = e_hard;
      break;
    }
    ++taken;
  }
  s.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(taken));
  // Example: for "ab\r\ncd", taken 2 and e_hard advance 4. The next call gives "cd" with e_none,
  // and the one after sets RamTextResult 2.
  Advance(static_cast<int32_t>(taken + (kind == e_hard ? 2 : 0)));
  // A user break ends the reading: the text counts as read to its end, so
  // that a caller reading up to EOFRamText stops.
  if (broken) RamTextResult = 2;
  return kind;
}

// Writes bytes 0..len-1 of buf to f from position 0 in chunks, up to the
// first failure.
IoStatus WriteChunks(LowFile& f, const uint8_t* buf, int64_t len) {
  // The loop stops at the first status that is not Ok. With len 0, no write is made and the
  // default status is returned.
  IoStatus written;
  for (int64_t pos = 0; pos < len && written.Ok(); pos += kIoChunk) {
    // Example: len 70000 is written as 32767, 32767 and 4466 bytes, each count fitting uint16_t.
    auto n = static_cast<uint16_t>(std::min<int64_t>(kIoChunk, len - pos));
    written = WriteAt(f, pos, n, buf + pos, 0);
  }
  return written;
}

// Writes bytes 0..len-1 of buf into the file just created and closes it.
// Result: the first failed write's, else the close's outcome.
int16_t WriteAndClose(LowFile& file, const uint8_t* buf, int64_t len) {
  const IoStatus written = WriteChunks(file, buf, len);
  const IoStatus closed = CloseFile(file);
  // The file is closed even after a failed write, and that write's code wins over the close's.
  return written.Ok() ? closed.Code() : written.Code();
}

IoStatus CreateForWriting(LowFile& file, const std::string& name) {
  // The one creation path, shared by CloseRamFile and FromRamText, so both create files alike.
  return CreateTruncated(file, name, kModeReadWrite, kTableFileRights);
}

void WriteToStdout() {
  EnsureRamText();
  std::fwrite(RAMTEXT.Buffer, 1, ZeroTerminatedLength(), stdout);
  std::fflush(stdout);
}

}  // namespace

bool IsSysTextName(std::string_view name) { return SameNoCase(name, SysText); }

// ---------------------------------------------------------------------------
// RamFile.

RamFile::~RamFile() { FreeRamFile(*this); }

// An open RamFile in write mode is dropped here without being written.
void ResetRamFile(RamFile& f, const std::string& name) {
  FreeRamFile(f);
  LowFile file;
  if (const IoStatus opened = OpenExisting(file, name, kModeReadOnly); !opened.Ok()) {
    RamFileResult = opened.Code();
    return;
  }
  int64_t size = 0;
  if (const IoStatus sized = SizeOfFile(file, size); !sized.Ok()) {
    RamFileResult = sized.Code();
    (void)CloseFile(file);
    return;
  }
  // The size is tested before allocation, so an oversized file never allocates.
  if (size > kRamFileCapacity) {
    (void)CloseFile(file);
    RamFileResult = 1;
    return;
  }
  // One spare byte: reading a line steps one byte past the end of the data.
  auto* buf = new uint8_t[static_cast<size_t>(size) + 1]();
  for (int64_t pos = 0; pos < size; pos += kIoChunk) {
    auto n = static_cast<uint16_t>(std::min<int64_t>(kIoChunk, size - pos));
    if (const IoStatus read = ReadAt(file, pos, n, buf + pos, 0); !read.Ok()) {
      RamFileResult = read.Code();
      delete[] buf;
      (void)CloseFile(file);
      return;
    }
  }
  (void)CloseFile(file);
  // f is filled only after every chunk was read. On any failure it stays closed, as FreeRamFile
  // left it.
  f.Buffer = buf;
  f.Size = static_cast<int32_t>(size);
  f.Pos = 0;
  f.Mode = 1;
  RamFileResult = 0;
}

void RewriteRamFile(RamFile& f, const std::string& name) {
  FreeRamFile(f);
  // Zeroed, with one spare byte as in ResetRamFile. Size is the full capacity, so Pos alone
  // records how much was written.
  f.Buffer = new uint8_t[static_cast<size_t>(kRamFileCapacity) + 1]();
  f.Size = kRamFileCapacity;
  f.Pos = 0;
  f.Mode = 1;
  MakeDynString(name, f.Name);
  RamFileResult = 0;
}

void CloseRamFile(RamFile& f) {
  // A closed file is left alone, and RamFileResult keeps its old value.
  if (f.Mode == 0) return;
  if (f.Name) {
    LowFile file;
    const IoStatus created = CreateForWriting(file, *f.Name);
    // Only Pos bytes go to disk, clamped to 0..Size. After writing 1200 bytes and seeking to 800,
    // the file gets 800 bytes.
    RamFileResult = created.Ok() ? WriteAndClose(file, f.Buffer, std::clamp(f.Pos, 0, f.Size))
                                 : created.Code();
  }
  FreeRamFile(f);
}

void ReadRamFile(RamFile& f, void* buf, int32_t count) { Take(f, buf, count); }

void WriteRamFile(RamFile& f, const void* buf, int32_t count) {
  if (!CanRead(f, count)) {  // the same room test: count bytes before Size
    RamFileResult = 2;
    return;
  }
  if (count > 0) std::memcpy(f.Buffer + f.Pos, buf, static_cast<size_t>(count));
  f.Pos += count;
}

char ReadCharRamFile(RamFile& f) {
  // At the end, Pos is not advanced, so repeated calls keep returning 26.
  if (f.Pos < 0 || f.Pos >= f.Size) return static_cast<char>(kEofChar);
  return static_cast<char>(f.Buffer[f.Pos++]);
}

void ReadStrRamFile(RamFile& f, std::string& s) {
  s.clear();
  uint8_t len[4];
  if (!Take(f, len, 4)) return;
  int32_t n = DecodeInt32(len);
  // When the length is bad, its four bytes are already consumed. A negative n fails here because
  // CanRead requires count >= 0.
  if (!CanRead(f, n)) {
    RamFileResult = 2;
    return;
  }
  s.assign(reinterpret_cast<const char*>(f.Buffer + f.Pos), static_cast<size_t>(n));
  f.Pos += n;
}

void ReadDynStrRamFile(RamFile& f, TDynString& p) {
  uint8_t len[4];
  // The -1 makes a missing length fail the same test as a bad one.
  int32_t n = Take(f, len, 4) ? DecodeInt32(len) : -1;
  if (n < 0 || n > kShortStringMax || !CanRead(f, n)) {
    RamFileResult = 2;
    p = std::string();
    return;
  }
  p = std::string(reinterpret_cast<const char*>(f.Buffer + f.Pos), static_cast<size_t>(n));
  f.Pos += n;
}

void WriteStrRamFile(RamFile& f, std::string_view s) {
  // Length and bytes go in together or not at all.
  if (s.size() > static_cast<size_t>(kRamFileCapacity) ||
      !CanRead(f, 4 + static_cast<int64_t>(s.size()))) {
    RamFileResult = 2;
    return;
  }
  // The combined room test above ensures that neither WriteRamFile call fails on its own, and that
  // n fits int32_t.
  auto n = static_cast<int32_t>(s.size());
  uint8_t len[4];
  EncodeInt32(len, n);
  WriteRamFile(f, len, 4);
  WriteRamFile(f, s.data(), n);
}

TEOLState ReadLineRamFile(RamFile& f, std::string& line, int32_t width) {
  // Outside 2..256 a line could not make progress or would pass 255.
  width = std::clamp(width, 2, kShortStringMax + 1);
  line.clear();
  const int32_t start = f.Pos;
  int32_t passed = 0;
  while (!Broken() && f.Pos >= 0 && f.Pos < f.Size && f.Buffer[f.Pos] != kCR &&
         passed < width) {
    ++f.Pos;
    ++passed;
  }
  TEOLState kind;
  // Reaching width means width bytes passed without a CR; the line keeps at most width - 1 of
  // them.
  if (passed == width) {
    // Too long: wrap at the last blank after Start, else cut.
    int32_t b = f.Pos - 1;
    while (b > start && f.Buffer[b] != ' ') --b;
    // A blank at start itself does not count. Example: width 10 on "hello world": b stops at the
    // blank at start+5, the line is "hello", and Pos becomes start+6.
    if (b > start) {
      line.assign(reinterpret_cast<const char*>(f.Buffer + start), static_cast<size_t>(b - start));
      f.Pos = b + 1;
      kind = e_soft;
    } else {
      // Without a blank, the width-th byte is left to begin the next line.
      line.assign(reinterpret_cast<const char*>(f.Buffer + start), static_cast<size_t>(width - 1));
      f.Pos = start + width - 1;
      kind = e_none;
    }
  } else {
    if (passed > 0) {
      line.assign(reinterpret_cast<const char*>(f.Buffer + start), static_cast<size_t>(passed));
    }
    // Steps over the CR, the byte at which a user break stopped, or one past
    // the end of the data.
    if (f.Pos <= f.Size) ++f.Pos;
    // A CR at start gives the empty line with e_hard.
    kind = e_hard;
  }
  // Runs after any line end, so a LF following a wrap point is skipped as well as one after a CR.
  if (f.Pos >= 0 && f.Pos < f.Size && f.Buffer[f.Pos] == kLF) ++f.Pos;
  return kind;
}

void SeekRamFile(RamFile& f, int32_t p) {
  // Pos is left unchanged here, unlike the p > Size case.
  if (p < 0) {
    RamFileResult = 2;
    return;
  }
  f.Pos = p;
  // Pos beyond Size makes later reads fail through CanRead, and ReadCharRamFile returns 26.
  if (p > f.Size) RamFileResult = 2;
}

int32_t RamFilePos(const RamFile& f) { return f.Pos; }

// A closed file counts as ended, so reading loops stop.
bool EORamFile(const RamFile& f) { return f.Mode == 0 || f.Pos >= f.Size; }

int32_t TRamFileStream::Read(void* buffer, int32_t count) {
  ReadRamFile(*file_, buffer, count);
  // count is returned even when nothing moved, so callers must check RamFileResult.
  return count;
}

int32_t TRamFileStream::Write(const void* buffer, int32_t count) {
  WriteRamFile(*file_, buffer, count);
  return count;
}

int32_t TRamFileStream::Seek(int32_t offset, uint16_t origin) {
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(file_->Pos) + offset; break;
    // The offset is subtracted: offset 5 on Size 100 gives 95.
    case 2: target = static_cast<int64_t>(file_->Size) - offset; break;
    // An unknown origin changes nothing, not even RamFileResult.
    default: return file_->Pos;
  }
  // Computed in 64 bits, so Pos + offset cannot overflow before the range test. Out of range sets
  // 2 and keeps Pos. A target beyond Size goes to SeekRamFile, which sets it and flags 2.
  if (target < 0 || target > INT32_MAX) {
    RamFileResult = 2;
  } else {
    SeekRamFile(*file_, static_cast<int32_t>(target));
  }
  return file_->Pos;
}

// ---------------------------------------------------------------------------
// RAMTEXT.

void RewriteRamText() {
  EnsureRamText();
  RAMTEXT.Mode = 1;
  RAMTEXT.Size = 0;
  RAMTEXT.Pos = 0;
  RAMTEXT.Current = RAMTEXT.Buffer;
  RamTextResult = 0;
  // Zeroing all bytes makes the zero-terminated view end right after whatever is written next.
  std::memset(RAMTEXT.Buffer, 0, kRamTextSize);
}

// Size is kept, so reading covers what was written or loaded.
void ResetRamText() {
  EnsureRamText();
  RAMTEXT.Mode = 0;
  RAMTEXT.Pos = 0;
  RAMTEXT.Current = RAMTEXT.Buffer;
  RamTextResult = 0;
}

void CloseRamText() {
  EnsureRamText();
  // A Current at kRamTextSize or outside the buffer would point past it, so no zero is stored
  // then.
  if (CurOff() >= 0 && CurOff() < kRamTextSize) *RAMTEXT.Current = 0;
  RAMTEXT.Mode = 2;
}

void WriteRamText(std::string_view text) {
  text = text.substr(0, std::min<size_t>(text.size(), kShortStringMax));
  WriteRaw(text.data(), text.size());
}

void WriteRamTextL(std::string_view text) { WriteRaw(text.data(), text.size()); }

void WriteLnRamText(std::string_view text) {
  WriteLnRaw(text.substr(0, std::min<size_t>(text.size(), kShortStringMax)));
}

void WriteLnRamTextL(std::string_view text) { WriteLnRaw(text); }

void ReadRamText(std::string& s, int32_t count) {
  // count is capped to kShortStringMax before the shared read.
  ReadRamTextL(s, std::min(count, kShortStringMax));
}

void ReadRamTextL(std::string& s, int32_t count) {
  s.clear();
  int32_t n = ReadableAt(count);
  if (n < 0) return;
  s.assign(reinterpret_cast<const char*>(RAMTEXT.Current), static_cast<size_t>(n));
  Advance(n);
}

void ReadRamTextStr(char* dest, int32_t count) {
  int32_t n = ReadableAt(count);
  if (n < 0) {
    // At the end, dest still gets a terminating zero.
    dest[0] = '\0';
    return;
  }
  std::memcpy(dest, RAMTEXT.Current, static_cast<size_t>(n));
  dest[n] = '\0';
  Advance(n);
}

TEOLState ReadLnRamText(std::string& s, int32_t width) {
  // A width of 0 or less returns the empty line with e_none without moving, so a loop on it makes
  // no progress.
  return ReadLine(s, std::min(width, kShortStringMax));
}

// INT64_MAX leaves the scan bounded only by the available bytes.
TEOLState ReadLnRamTextL(std::string& s) { return ReadLine(s, INT64_MAX); }

// A result of 2 persists until RewriteRamText or ResetRamText clears it.
bool EOFRamText() { return RamTextResult == 2 || RAMTEXT.Pos >= RAMTEXT.Size; }

int32_t RamTextSize() { return RAMTEXT.Size; }

int16_t ToRamText(const std::string& fileName) {
  LowFile file;
  if (const IoStatus opened = OpenExisting(file, fileName, kModeReadWrite); !opened.Ok())
    return opened.Code();
  // The buffer is cleared only after the open succeeded, so a missing file leaves RAMTEXT as it
  // was.
  RewriteRamText();
  int64_t size = 0;
  IoStatus s = SizeOfFile(file, size);
  if (s.Ok() && size > 0) {
    // n is at most kRamTextSize and fits uint16_t. A file of 65535 bytes or more gives Size 65535,
    // which is also the full mark, so later writes fail.
    auto n = static_cast<uint16_t>(std::min<int64_t>(size, kRamTextSize));
    s = ReadAt(file, 0, n, RAMTEXT.Buffer, 0);
    if (s.Ok()) {
      RAMTEXT.Size = n;
    } else {
      RewriteRamText();  // nothing half read stays
    }
  }
  const IoStatus closed = CloseFile(file);
  // The read's failure wins over the close's code.
  return s.Ok() ? closed.Code() : s.Code();
}

int16_t FromRamText(const std::string& fileName) {
  // Standard output gets the bytes up to the first zero byte, not Size bytes.
  if (SameNoCase(fileName, ConName)) {
    WriteToStdout();
    return 0;
  }
  LowFile file;
  if (const IoStatus created = CreateForWriting(file, fileName); !created.Ok())
    return created.Code();
  // Runs only after a successful create, so a failed create leaves Pos and Current alone.
  ResetRamText();
  // All TextBytes bytes are written, including any zero bytes inside the text.
  return WriteAndClose(file, RAMTEXT.Buffer, TextBytes());
}

void CGIOutRamText() { WriteToStdout(); }

int16_t DoCopyFile(const std::string& source, const std::string& target) {
  // The source is tested first, so copying RAMTEXT to RAMTEXT creates a disk file of that name.
  if (IsSysTextName(source)) return FromRamText(target);
  if (IsSysTextName(target)) return ToRamText(source);
  return static_cast<int16_t>(CopyFile(source, target));
}

uint16_t InsertRamText(std::string_view marker, std::string_view text) {
  ResetRamText();
  text = text.substr(0, std::min<size_t>(text.size(), kShortStringMax));
  const int64_t m = static_cast<int64_t>(marker.size());
  const int64_t size = TextBytes();
  // A marker holding a zero byte cannot lie in a zero-terminated view.
  if (m == 0 || marker.find('\0') != std::string_view::npos || m > size) return 1;
  uint8_t* buf = RAMTEXT.Buffer;
  int64_t segment = 0;  // where the search that finds the marker began
  int64_t found = -1;
  for (int64_t p = 0; p + m <= size; ++p) {
    // A marker without a zero byte cannot match starting at one, so that position is skipped after
    // marking the next segment start.
    if (buf[p] == 0) {
      segment = p + 1;
      continue;
    }
    if (std::memcmp(buf + p, marker.data(), static_cast<size_t>(m)) == 0) {
      found = p;
      break;
    }
  }
  if (found < 0) return 1;
  const int64_t t = static_cast<int64_t>(text.size());
  const int64_t newSize = size - m + t;
  if (newSize > kRamTextSize) return 1;
  // The tail shifts by t - m. Example: size 20, marker of 3 at 5, text of 6: the 12 bytes from 8
  // move to 11, and newSize is 23.
  std::memmove(buf + found + t, buf + found + m, static_cast<size_t>(size - found - m));
  if (t > 0) std::memcpy(buf + found, text.data(), static_cast<size_t>(t));
  // Bytes after the text stay zero.
  if (newSize < size) std::memset(buf + newSize, 0, static_cast<size_t>(size - newSize));
  RAMTEXT.Size = static_cast<int32_t>(newSize);
  RAMTEXT.Current = buf + segment;
  return 0;
}

// Unlike InsertRamText, it does not reset RAMTEXT, and success is 1. A null text counts as not
// found.
uint16_t InsertRamTextPChar(std::string_view marker, const char* text) {
  EnsureRamText();
  const int64_t m = static_cast<int64_t>(marker.size());
  if (m == 0 || marker.find('\0') != std::string_view::npos || text == nullptr) return 0;
  const int64_t size = TextBytes();
  // The search stops at the first zero byte or at Size, whichever comes first.
  const int64_t view = std::min<int64_t>(static_cast<int64_t>(ZeroTerminatedLength()), size);
  uint8_t* buf = RAMTEXT.Buffer;
  int64_t found = -1;
  for (int64_t p = 0; p + m <= view; ++p) {
    if (std::memcmp(buf + p, marker.data(), static_cast<size_t>(m)) == 0) {
      found = p;
      break;
    }
  }
  if (found < 0) return 0;
  const int64_t t = static_cast<int64_t>(std::strlen(text));
  const int64_t newSize = size - m + t;
  if (newSize > kRamTextSize) return 0;
  std::memmove(buf + found + t, buf + found + m, static_cast<size_t>(size - found - m));
  if (t > 0) std::memcpy(buf + found, text, static_cast<size_t>(t));
  if (newSize < size) std::memset(buf + newSize, 0, static_cast<size_t>(size - newSize));
  RAMTEXT.Size = static_cast<int32_t>(newSize);
  // Current at the end of the text lets a following write append; Pos and Mode are unchanged.
  RAMTEXT.Current = buf + newSize;
  return 1;
}

void SaveRamText(std::string_view name) {
  EnsureRamText();
  // The copy is made before the lookup and is moved into whichever entry receives it.
  std::vector<uint8_t> copy(RAMTEXT.Buffer, RAMTEXT.Buffer + TextBytes());
  for (SavedText& e : savedTexts) {
    // A replaced entry keeps the spelling of the name it was first saved under.
    if (SameNoCase(*e.Name, name)) {
      e.Text = std::move(copy);
      return;
    }
  }
  // Past the limit, a new name is dropped without any result.
  if (savedTexts.size() >= static_cast<size_t>(kMaxSavedRamTexts)) return;
  SavedText e;
  MakeDynString(name, e.Name);
  e.Text = std::move(copy);
  savedTexts.push_back(std::move(e));
}

bool RestoreRamText(std::string_view name) {
  for (const SavedText& e : savedTexts) {
    if (SameNoCase(*e.Name, name)) {
      // RewriteRamText zeroes the buffer first, so the bytes after the restored text are zero.
      // Mode becomes 1, and Pos and Current start at the beginning.
      RewriteRamText();
      if (!e.Text.empty()) std::memcpy(RAMTEXT.Buffer, e.Text.data(), e.Text.size());
      RAMTEXT.Size = static_cast<int32_t>(e.Text.size());
      return true;
    }
  }
  return false;
}

void ClearAllRamTexts() {
  savedTexts.clear();
  // Also asks the vector to release its capacity.
  savedTexts.shrink_to_fit();
}

uint16_t ReadTextRam(TTextZeile*& list, bool /*ansi*/, int32_t /*width*/) {
  EnsureRamText();
  list = nullptr;
  TTextListBuilder builder(list);
  std::string line;
  auto end = [&](TEOLState kind) {
    // Only an empty line ending in e_none is dropped; empty lines ended by LF or CR are stored.
    if (!(line.empty() && kind == e_none)) builder.Append(line, kind);
    line.clear();
  };
  const int32_t size = TextBytes();
  const uint8_t* buf = RAMTEXT.Buffer;
  for (int32_t i = 0; i < size; ++i) {
    uint8_t c = buf[i];
    if (c == 0 || c == kEofChar) break;
    if (c == kLF) {
      end(e_soft);
    } else if (c == kCR) {
      end(e_hard);
      // CR LF counts as one hard line end.
      if (i + 1 < size && buf[i + 1] == kLF) ++i;
    } else {
      // A line is closed at 255 bytes only when another byte follows, so exactly 255 bytes
      // followed by a CR still ends with e_hard.
      if (line.size() == static_cast<size_t>(kShortStringMax)) end(e_none);
      line.push_back(static_cast<char>(c));
    }
  }
  // An empty last line, as after a final CR, is not stored.
  end(e_none);
  return 0;
}

// ---------------------------------------------------------------------------
// Module start and end.

void StartRamFiles() {
  // A second call keeps the buffer, its text and the saved copies.
  if (RAMTEXT.Buffer != nullptr) return;
  // The new block is not initialised; RewriteRamText zeroes it.
  RAMTEXT.Buffer = new uint8_t[kRamTextSize];
  RewriteRamText();
  savedTexts.clear();
}

void StopRamFiles() {
  // The saved copies stay. The next RAMTEXT routine reallocates through EnsureRamText, and that
  // empties them.
  delete[] RAMTEXT.Buffer;
  RAMTEXT.Buffer = nullptr;
  RAMTEXT.Current = nullptr;
  RAMTEXT.Pos = 0;
  RAMTEXT.Size = 0;
  RAMTEXT.Mode = 2;
}

}  // namespace vdb
