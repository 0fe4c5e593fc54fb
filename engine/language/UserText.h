// Text channels of the language's text-file built-ins: small integer handles
// for the console (standard input and output), up to three open text files
// and RAMTEXT (RamFiles.h). A procedure opens a channel, writes or reads
// strings and lines through RWText with an operation code, tests for the end
// and closes it. Deleting a file is the declarations' DelFile (Deklarat.h).
//
// The module owns the text-file records of the three file slots (TextFiles)
// from a successful OpenText to operation 8 or CloseAllTextFiles. Nothing
// here raises: failures are result codes. All state is process-global and
// used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/LowFiles.h"

namespace vdb {

// Channel handles.
constexpr uint16_t kConsoleChannel = 0;
constexpr uint16_t kFirstFileChannel = 1;
constexpr uint16_t kLastFileChannel = 3;
constexpr uint16_t kRamTextChannel = 255;
constexpr int kTextFileSlots = 3;

// Open modes of OpenText (character codes).
constexpr char kTextModeRead = 1;
constexpr char kTextModeWrite = 2;   // create or truncate
constexpr char kTextModeAppend = 9;

// Operation codes of RWText (character codes).
constexpr char kTextOpWrite = 3;
constexpr char kTextOpWriteLn = 4;
constexpr char kTextOpRead = 5;     // read N characters, appended to S
constexpr char kTextOpReadLn = 6;   // read a line into S
constexpr char kTextOpEof = 7;      // result 1 at the end, else 0
constexpr char kTextOpClose = 8;

// Result codes of the channels themselves; other failures give the system's
// error number of the failing open, read, write or close.
constexpr int16_t kTextInvalidHandle = 18;  // invalid or closed handle
constexpr int16_t kTextNoFileName = 26;     // a name without a file part
constexpr int16_t kTextNotOpen = 103;       // a slot assigned but not opened

// A file channel reads at most this many characters per operation 5.
constexpr int16_t kTextFileReadMax = 255;

// The records of handles 1..3 (slot i is handle i + 1); nullptr when free.
const TextFileVar* TextFileSlot(int i);

// Opens a channel; returns its handle, or 0.
// - The name (cut to 255) trimmed of blanks equal to "RAMTEXT" without case:
//   mode 1 ResetRamText, modes 2 and 9 RewriteRamText (appending is not
//   supported: the text is emptied); returns 255, err unchanged.
// - A name without a file part: err := 26, returns 0.
// - Otherwise the first free slot is bound to the name (cut to 255, not
//   trimmed) and opened by mode (1 read, 2 create or truncate, 9 append;
//   another mode leaves it bound but not opened); err := the I/O result; on
//   success the slot's handle, else the slot is freed and 0 returned.
// - All three slots taken: returns 0, err unchanged.
uint16_t OpenText(const std::string& name, char mode, int16_t& err);

// Performs op on the channel (see the operation codes). Results: operation 7
// gives 1 or 0; the others RamTextResult (handle 255) or the I/O result (0 =
// success); 18 for an invalid handle or an empty file slot. Reading N
// characters appends to s (a file channel at most 255 per call, the console
// up to N); reading a line replaces s.
int16_t RWText(uint16_t handle, char op, std::string& s, int16_t n = 0);

// Closes and frees every open file channel (close errors are ignored).
void CloseAllTextFiles();

}  // namespace vdb
