// dBase tables (".DBF") with their memo files (DBT, FPT): record access for
// the dBase external table and the whole-table conversions. The layouts are
// described in doc/file-formats.md ("dBase files"); this unit is the only
// place that reads or writes them.
//
// A TDBaseFile is opened (DbfOpenTable) or prepared and created
// (DbfCopyVdbStructure, DbfCreateTable), used record by record, and closed
// (DbfCloseTable). It owns its files, descriptors and record buffer from
// open or create to close.
//
// Text in dBase files is Windows-1252, or code page 850 while
// DbfOemConversion is set (converted on reading and on writing). The
// whole-table conversions set the flag (Dbf2Dat from its argument, Dat2Dbf
// for tables below level 2); record access only reads it, so the dBase
// external table converts as the last conversion left it.
//
// Field numbers are 1-based. Results are 0 for success unless stated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

// Result of DbfOpenTable for a version byte other than 0x03, 0x83, 0x8B,
// 0xF5.
constexpr int16_t kDbfUnknownVersion = 200;
// Result of DbfOpenTable for a name whose conversion to dBase a dead
// process left committed (the last error names its marker).
constexpr int16_t kDbfChangePending = 201;
// Result of DbfCopyVdbStructure for a column without a dBase field type;
// also engine error 152.
constexpr int16_t kDbfCannotHold = 152;
constexpr int32_t kDbtBlockSize = 512;
constexpr size_t kDbfHeaderSize = 32;
constexpr size_t kDbfDescriptorSize = 32;

// See the file comment.
extern bool DbfOemConversion;

// One field descriptor as read or to be written.
struct TDbfField {
  std::string Name;      // up to the first NUL, at most 11 bytes
  char Type = 'C';       // C, N, F, L, D or M
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  uint32_t Offset = 0;   // in the record; the first field at 1
  // DbfCopyVdbStructure: the 1-based column of the table the field was
  // made from (0 for a field read from a file).
  uint16_t Column = 0;
};

struct TDBaseFile {
  TDBaseFile() = default;
  TDBaseFile(const TDBaseFile&) = delete;
  TDBaseFile& operator=(const TDBaseFile&) = delete;

  std::string FileName;
  LowFile File;
  LowFile MemoFile;
  bool MemoLookedFor = false;  // the memo file was looked for (found or not)
  bool MemoUnreadable = false;  // a memo file is there but could not be opened
  bool Dbt = true;             // DBT layout; false: FPT
  int32_t NextMemoBlock = 0;   // first free block of the memo file
  int32_t MemoBlockSize = kDbtBlockSize;
  uint8_t Version = 0;
  int32_t RecordCount = 0;  // as the header states it
  int64_t FileSize = 0;     // of the file opened for reading, bytes
  uint16_t HeaderSize = 0;
  uint16_t RecordSize = 0;
  std::vector<TDbfField> Fields;
  std::vector<uint8_t> Record;  // RecordSize bytes: the deletion flag, then the fields
  // Records appended at the end but not yet written (at most about 32 KiB),
  // starting at PendingPos; written with the record count by DbfFlush.
  std::vector<uint8_t> Pending;
  int64_t PendingPos = 0;
  // Records read ahead (reading only), starting at ReadAheadPos.
  std::vector<uint8_t> ReadAhead;
  int64_t ReadAheadPos = 0;
};

// Opens Name for reading (a regular file only), reads the header and the
// descriptors up to the 0x0D terminator, and allocates the record buffer.
// The memo file is looked for beside it when the first M field is met
// (extension DBT, then FPT, each in upper or lower case). Result: 0, 200
// for an unknown version, 201 for a pending conversion of the name (see
// Dat2Dbf), or the file layer's code (2 also for a header
// whose fields do not fit its record size).
int16_t DbfOpenTable(const std::string& name, TDBaseFile& dbf);
// Prepares the header and descriptors from the first count columns of the
// open table tableNo (all when count <= 0 or beyond the column count); 0 or
// 152 at the first column without a dBase type, whose number then goes to
// refused when given.
int16_t DbfCopyVdbStructure(TDBaseFile& dbf, FNr tableNo, int32_t count,
                            uint16_t* refused = nullptr);
// Creates (truncates) name and writes the prepared header and descriptors,
// 0x0D and 0x1A; for a version above 0x80 also the memo file (extension
// ".dbt", its header block). Result: the file layer's code.
int16_t DbfCreateTable(const std::string& name, TDBaseFile& dbf);
// Reads record recNo (1-based) into the buffer: 0; kDbfNoRecord when the
// record does not lie wholly inside the file; else the file layer's code of
// a read that failed.
constexpr int16_t kDbfNoRecord = -1;
int16_t DbfReadRecord(TDBaseFile& dbf, int32_t recNo);
// A new record: the deletion flag becomes a blank.
int16_t DbfNewRecord(TDBaseFile& dbf);
// The field's value as text: C trimmed; N and F trimmed; L "True" (T, J, Y)
// or "False"; D as dd.mm.yyyy (blank: empty); M the memo's text with LF
// line ends (blank or 0: empty; a memo that cannot be read raises
// std::runtime_error). Another type raises EAssertionFailed.
std::string DbfGetString(TDBaseFile& dbf, int32_t fieldNo);
// Stores a value into the buffer: C left-aligned and cut; N the number
// (point or comma as decimal separator) right-aligned with the field's
// decimals, asterisks when it does not fit, blanks for an empty value; L T
// or F; D yyyymmdd from dd.mm.yyyy; M a new memo (line ends as CR LF) and
// its block number. F and other types raise EAssertionFailed. Result 0, or
// the file layer's code when the memo could not be written.
int16_t DbfSetString(TDBaseFile& dbf, int32_t fieldNo, const std::string& value);
// Writes the buffer as record recNo (-1: a new record at the end), the
// record count and the closing 0x1A. Records appended at the end are
// gathered and written together once about 32 KiB are pending (or by
// DbfFlush, a read or the close), so a failed write may be reported by a
// later call. Result: the file layer's code.
int16_t DbfWriteRecord(TDBaseFile& dbf, int32_t recNo);
// Writes the pending records, the closing 0x1A and the record count.
int16_t DbfFlush(TDBaseFile& dbf);
// Writes what is pending, frees descriptors and buffer and closes the
// files. Result: the pending write's code.
int16_t DbfCloseTable(TDBaseFile& dbf);

// The memo at block `block` as text (line ends as LF); empty for block 0 or
// without a memo file. Result 0, or the file layer's code when the memo
// file is there but its memo could not be read whole (text then holds what
// was read).
int16_t DbfReadMemo(TDBaseFile& dbf, int32_t block, std::string& text);
// Writes text as a new memo (CR LF line ends, closed by 0x1A 0x1A) and
// updates the memo header's next free block; block := its first block.
// Result: the file layer's code.
int16_t DbfWriteMemo(TDBaseFile& dbf, const std::string& text, int32_t& block);

// A number text (blanks dropped, a comma taken as the point) as a double;
// 0 for a text that does not read as a number.
double DbfParseNumber(std::string_view text);
// v right-aligned in length characters with the given decimals; asterisks
// when it does not fit (as dBase marks an overflow).
std::string DbfFormatNumber(double v, int length, int decimals);

}  // namespace vdb
