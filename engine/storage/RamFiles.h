// Memory-resident texts.
//
// A RamFile is a whole disk file loaded into memory for reading (at most
// 255999 bytes), or a 255999-byte memory buffer that is written to disk when
// it is closed; the language saves and loads its variables and procedures
// through RamFiles, and text files are read line by line through them.
//
// RAMTEXT is one process-wide text buffer of 65535 bytes that acts as a
// pseudo file: wherever the engine or the language takes a file name, the
// name "RAMTEXT" (without case) means this buffer. It collects output, is
// copied to and from disk files or to standard output, can be saved under up
// to 20 names and restored. The module owns the buffer (StartRamFiles
// allocates it, StopRamFiles frees it) and the saved copies (freed by
// ClearAllRamTexts).
//
// Nothing here raises: every failure is a result code in RamFileResult or
// RamTextResult (or a returned I/O result) and the operation does nothing.
// Disk files are reached through the file layer (LowFiles.h). All state is
// process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Limits and names.

// Largest file a RamFile reads, and the capacity of a written one, bytes.
constexpr int32_t kRamFileCapacity = 255999;
// Bytes of the RAMTEXT buffer. A text written through the write routines is
// at most kRamTextSize - 1 bytes, so that a zero byte can follow it.
constexpr int32_t kRamTextSize = 65535;
// Names under which RAMTEXT can be saved at once.
constexpr int kMaxSavedRamTexts = 20;

// The name of the system text, "RAMTEXT".
extern const std::string SysText;
// "CON": standard output as a copy target of FromRamText.
extern const std::string ConName;
// The line end written into RAMTEXT: CR LF.
extern const std::string CrLf;

// True when `name` is "RAMTEXT" compared without case.
bool IsSysTextName(std::string_view name);

// ---------------------------------------------------------------------------
// RamFile.

// One in-memory file. Closed (Mode 0), open for reading (Name nil) or open for
// writing (Name = the disk file to create on close). Owns its buffer; a
// RamFile destroyed while open frees the buffer without writing anything.
struct RamFile {
  RamFile() = default;
  ~RamFile();
  RamFile(const RamFile&) = delete;
  RamFile& operator=(const RamFile&) = delete;

  uint8_t* Buffer = nullptr;  // the memory block
  int32_t Pos = 0;            // 0-based position
  int32_t Size = 0;           // file length when read; kRamFileCapacity when written
  uint8_t Mode = 0;           // 0 closed, 1 open
  TDynString Name;            // file to write on close; nil when read

  // The current byte: always Buffer + Pos (meaningful while 0 <= Pos <= Size).
  uint8_t* Current() const { return Buffer + Pos; }
};

// Result of the last RamFile operation: 0 success, 1 file too large, 2 read,
// write or seek beyond the end (or before the start), any other value the
// file layer's code of a failed open, read or close.
extern int16_t RamFileResult;

// Loads the whole disk file (opened read-only) into a new block; Pos 0, Mode
// 1, no name. An open or read failure leaves its code in RamFileResult
// and F closed; more than kRamFileCapacity bytes give 1, F closed. The block
// of an F that is still open is freed first (nothing is written).
void ResetRamFile(RamFile& f, const std::string& name);
// A new block of kRamFileCapacity bytes, Size = that capacity, Pos 0, Mode 1,
// Name := name. Nothing is created on disk yet. The block of an F that is
// still open is freed first (nothing is written).
void RewriteRamFile(RamFile& f, const std::string& name);
// When F is open: with a name, the disk file is created (0660, or truncated)
// and receives the first Pos bytes; RamFileResult := the I/O result of the
// create, the write, then the close. The block is freed, Mode 0.
void CloseRamFile(RamFile& f);
// Copies `count` bytes when that many remain, and advances; otherwise
// nothing moves and RamFileResult := 2.
void ReadRamFile(RamFile& f, void* buf, int32_t count);
// Copies `count` bytes at Pos when they fit before Size, and advances;
// otherwise nothing is written and RamFileResult := 2.
void WriteRamFile(RamFile& f, const void* buf, int32_t count);
// The next byte, or #26 at the end.
char ReadCharRamFile(RamFile& f);
// Reads a 32-bit length n, then n bytes into s. A length that is negative or
// longer than what remains gives RamFileResult 2 and the empty s.
void ReadStrRamFile(RamFile& f, std::string& s);
// Reads a 32-bit length n (0..255), then n bytes into a new dynamic string p
// (p's old text is not forgotten). A length outside 0..255 or missing bytes
// give RamFileResult 2 and the empty string.
void ReadDynStrRamFile(RamFile& f, TDynString& p);
// Writes the 32-bit length of s, then its bytes.
void WriteStrRamFile(RamFile& f, std::string_view s);
// Reads one line with word wrapping at `width` (2..256; other values are
// taken as the nearest of the two): lines hold at most width - 1 characters.
// Returns the break kind: e_hard at a CR, at the end of the data or at a
// user break; e_soft when a too long line was wrapped at its last blank (the
// blank dropped); e_none when it was cut without a blank. A LF after the
// line end is stepped over.
TEOLState ReadLineRamFile(RamFile& f, std::string& line, int32_t width);
// Pos := p; p > Size also gives RamFileResult 2 (the position is set all the
// same). A negative p gives RamFileResult 2 and leaves Pos unchanged.
void SeekRamFile(RamFile& f, int32_t p);
int32_t RamFilePos(const RamFile& f);
// True when F is closed or Pos >= Size.
bool EORamFile(const RamFile& f);

// A stream over one RamFile (not owned): Read and Write are ReadRamFile and
// WriteRamFile and return `count` whatever happened; Seek moves Pos from the
// start (origin 0), from Pos (1) or back from Size (2) and returns the new
// Pos. Usable with the stream string routines (VdbClass.h).
class TRamFileStream {
 public:
  explicit TRamFileStream(RamFile& f) : file_(&f) {}

  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  int32_t Seek(int32_t offset, uint16_t origin);

 private:
  RamFile* file_;
};

// ---------------------------------------------------------------------------
// RAMTEXT.

// State of RAMTEXT and of each saved copy. The routines do not test Mode;
// writes always go to Current and add to Size.
struct RamTextRec {
  uint8_t Mode = 2;           // 0 reading, 1 writing, 2 closed
  int32_t Pos = 0;            // read position
  int32_t Size = 0;           // text bytes; kRamTextSize marks a full buffer
  uint8_t* Buffer = nullptr;  // the text
  uint8_t* Current = nullptr; // read and write position, inside Buffer
  TDynString Name;            // name of a saved copy
};

// The system text; its buffer of kRamTextSize bytes exists between
// StartRamFiles and StopRamFiles.
extern RamTextRec RAMTEXT;
// Result of the last RAMTEXT operation: 0 success, 1 buffer full, 2 read
// beyond the end.
extern int16_t RamTextResult;

// Mode 1, empty text, Pos 0, Current at the start, RamTextResult 0; all
// kRamTextSize bytes zeroed.
void RewriteRamText();
// Mode 0, Pos 0, Current at the start, RamTextResult 0; the text stays.
void ResetRamText();
// Writes a zero byte at Current (when inside the buffer); Mode 2.
void CloseRamText();
// Appends at Current when Size + length < kRamTextSize; otherwise nothing is
// written, RamTextResult := 1 and Size := kRamTextSize (full from then on).
// The short form takes at most 255 characters of text.
void WriteRamText(std::string_view text);
void WriteRamTextL(std::string_view text);
// WriteRamText, then CR LF when that succeeded and Size < kRamTextSize - 1;
// otherwise RamTextResult := 1 and Size := kRamTextSize.
void WriteLnRamText(std::string_view text);
void WriteLnRamTextL(std::string_view text);
// When Pos < Size: n := min(count, Size - Pos) bytes from Current (the short
// form at most 255); Pos and Current advance by n. Otherwise RamTextResult 2
// and s empty. The zero-terminated form needs room for count + 1 bytes in
// `dest` and stores a zero after the bytes read.
void ReadRamText(std::string& s, int32_t count);
void ReadRamTextL(std::string& s, int32_t count);
void ReadRamTextStr(char* dest, int32_t count);
// Reads one line from Current, at most min(width, 255) bytes; CR LF ends the
// line (consumed, not stored; a lone CR or LF is an ordinary byte). Returns
// e_hard after CR LF, e_none otherwise. At the end of the text: the empty
// line, e_none, RamTextResult 2. A user break (CTRLU) stops the line where it
// is and sets RamTextResult 2, so that EOFRamText ends a reading loop.
TEOLState ReadLnRamText(std::string& s, int32_t width);
// The same without a width limit.
TEOLState ReadLnRamTextL(std::string& s);
// True when RamTextResult = 2 or Pos >= Size.
bool EOFRamText();
int32_t RamTextSize();

// Opens the disk file read-write; on success RewriteRamText and reads at most
// kRamTextSize bytes (a longer file is cut without an error), Size := the
// bytes read. Result: the file layer's code of the open, of a failed read, else of
// the close.
int16_t ToRamText(const std::string& fileName);
// "CON" (without case): the text up to its first zero byte goes to standard
// output, flushed; result 0. Otherwise the disk file is created (0660, or
// truncated), ResetRamText, Size bytes are written; result the code of
// the create, of a failed write, else of the close.
int16_t FromRamText(const std::string& fileName);
// Writes the text up to its first zero byte to standard output and flushes.
void CGIOutRamText();
// Source "RAMTEXT": FromRamText(target); else target "RAMTEXT":
// ToRamText(source); else the file layer's CopyFile. Result: the I/O result.
int16_t DoCopyFile(const std::string& source, const std::string& target);
// ResetRamText, then replaces the first occurrence of marker in the text (a
// zero byte does not end the search) by text. Result 0 replaced; 1 not
// found, empty marker, or the result would exceed kRamTextSize bytes (then
// nothing changes). Pos stays 0; Current is where the successful search
// began (after the last zero byte before the occurrence, else the start).
uint16_t InsertRamText(std::string_view marker, std::string_view text);
// Replaces the first occurrence of marker in the zero-terminated view of the
// text by the zero-terminated `text` when the result fits in kRamTextSize
// bytes; Current := the end of the text. Result 1 replaced, 0 not.
uint16_t InsertRamTextPChar(std::string_view marker, const char* text);
// Saves a copy of the text under `name` (without case): replaces a copy of
// that name, else adds one while fewer than 20 exist; a 21st name is ignored.
void SaveRamText(std::string_view name);
// Copies the saved text of that name back (RewriteRamText, its bytes, its
// Size); false, RAMTEXT unchanged, when there is none.
bool RestoreRamText(std::string_view name);
// Frees every saved copy; none is left.
void ClearAllRamTexts();
// Builds a new list (list := nullptr first) from the Size bytes of the text:
// a zero byte or #26 ends it; LF ends a line (e_soft), CR ends a line
// (e_hard, a LF after it stepped over); a line of 255 bytes is ended (e_none)
// before another byte is added; the last line gets e_none, and an empty line
// that would get e_none is not stored. `ansi` and `width` change nothing.
// Result 0.
uint16_t ReadTextRam(TTextZeile*& list, bool ansi, int32_t width);

// Module start: allocates the RAMTEXT buffer, RewriteRamText, no saved texts.
// Runs after the declarations; later calls do nothing.
void StartRamFiles();
// Module end: frees the RAMTEXT buffer (saved copies stay until
// ClearAllRamTexts).
void StopRamFiles();

}  // namespace vdb
