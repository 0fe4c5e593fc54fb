/*
 * Reads and writes dBase tables and their memo files through one TDBaseFile that holds the open
 * files, the parsed field descriptors and a one-record buffer. DbfOpenTable or DbfCopyVdbStructure
 * followed by DbfCreateTable fills the descriptors; DbfGetString and DbfSetString then convert
 * between field bytes in Record and text. Reads of an opened file go through a read-ahead cache of
 * about 32 KiB. Records appended at the end are gathered in Pending, and DbfFlush writes them
 * together with the header's record count. DbfReadRecord, DbfCloseTable and every in-place
 * DbfWriteRecord flush first, and every write drops the read-ahead so no stale bytes are served.
 */
#include "engine/query/VdbDBase.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/query/VdbExtFile.h"
#include "engine/query/VdbExtTable.h"
#include "engine/storage/Coding.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// Read by DbfGetString, DbfSetString and DbfWriteMemo for C fields and memo text; DbfReadRecord
// and DbfWriteRecord ignore it.
bool DbfOemConversion = false;

namespace {

// Ends the descriptor list in the header; the EOF marker follows the last record and fills out
// memo blocks.
constexpr uint8_t kFieldTerminator = 0x0D;
constexpr uint8_t kEofMarker = 0x1A;
// Date of last update written into every new file (year - 1900, month, day).
constexpr uint8_t kUpdateDate[3] = {90, 6, 26};

// Big-endian unsigned value of width bytes, used only for FPT memo headers; for example, bytes
// 0x02 0x00 give 512.
uint32_t GetBe(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// DbfOpenTable accepts only these four version bytes.
bool KnownVersion(uint8_t v) { return v == 0x03 || v == 0x83 || v == 0x8B || v == 0xF5; }

// Strips spaces only; tabs and NULs stay, so "  ab " gives "ab" but "ab\0" keeps its NUL.
std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Maps a 1-based field number to its descriptor; 0 or a number past the last field fails the
// Check.
const TDbfField& FieldOf(const TDBaseFile& dbf, int32_t fieldNo) {
  Check(fieldNo >= 1 && static_cast<size_t>(fieldNo) <= dbf.Fields.size(),
        "Assertion failure: dBase field number out of range");
  return dbf.Fields[fieldNo - 1];
}

// The view points into Record, so it holds only until Record is refilled, reassigned or cleared.
std::string_view FieldBytes(const TDBaseFile& dbf, const TDbfField& f) {
  return std::string_view(reinterpret_cast<const char*>(dbf.Record.data()) + f.Offset, f.Length);
}

// Writes the header's record count.
int16_t WriteRecordCount(TDBaseFile& dbf) {
  uint8_t n[4];
  EncodeFixed32(n, static_cast<uint32_t>(dbf.RecordCount));
  return WriteAt(dbf.File, 4, 4, n, 0).Code();
}

// Looks for the memo file beside the table once.
void FindMemoFile(TDBaseFile& dbf) {
  // The flag is set before the search, so a failed search is not repeated; DbfCloseTable clears
  // it.
  if (dbf.MemoLookedFor) return;
  dbf.MemoLookedFor = true;
  struct Candidate {
    const char* ext;
    bool dbt;
  };
  // Tried in this order: the first name that opens wins, so a DBT file is preferred over an FPT
  // file.
  static constexpr Candidate kCandidates[] = {
      {"DBT", true}, {"dbt", true}, {"FPT", false}, {"fpt", false}};
  for (const Candidate& c : kCandidates) {
    const std::string name = WithExt(dbf.FileName, std::string(".") + c.ext);
    if (OpenRegularFile(dbf.MemoFile, name, kModeReadOnly) != 0) {
      // Only a file that is not there is no memo file: one that cannot be
      // opened now leaves the memos unreadable, not empty.
      if (NameAbsent(name)) continue;
      dbf.MemoUnreadable = true;
      return;
    }
    dbf.Dbt = c.dbt;
    // DBT memo files use the fixed block size; only FPT files state their own.
    dbf.MemoBlockSize = kDbtBlockSize;
    if (!c.dbt) {
      uint8_t head[8];
      // Bytes 6 and 7 of the FPT header hold the block size; a failed read yields 0, which falls
      // back to 64 below.
      const uint32_t size =
          ReadAt(dbf.MemoFile, 0, sizeof head, head, 0).Ok() ? GetBe(head + 6, 2) : 0;
      // A block size below a block header could not hold a memo.
      dbf.MemoBlockSize = size >= 8 ? static_cast<int32_t>(size) : 64;
    }
    return;
  }
}

// Engine column type, level and column to a dBase field; false when the
// type has no field.
bool ColumnToField(const TColumnDefinition& col, FNr tableNo, uint16_t colNo, TDbfField& f) {
  // Only the float case sets decimals, so they are cleared for every other type.
  f.Decimals = 0;
  switch (col.DataType) {
    case kColChar:
      f.Type = 'C';
      f.Length = 1;
      return true;
    case kColString:
      f.Type = 'C';
      f.Length = static_cast<uint8_t>(col.Size);
      return true;
    case kColSmallInt:
    case kColByte:
      f.Type = 'N';
      f.Length = static_cast<uint8_t>(col.Width);
      return true;
    case kColLongInt:
      // Eleven places, so that values below -999,999,999 fit.
      f.Type = 'N';
      f.Length = 11;
      return true;
    case kColFloat:
      f.Type = 'N';
      // Width packs the field length in the high bits and the decimals in the low four; for
      // example, 0x82 gives length 8 and 2 decimals.
      f.Length = static_cast<uint8_t>(col.Width >> 4);
      f.Decimals = static_cast<uint8_t>(col.Width & 0x0F);
      return true;
    case kColBoolean:
      f.Type = 'L';
      f.Length = 1;
      return true;
    case kColDate:
      f.Type = 'D';
      f.Length = 8;
      return true;
    case kColMemo:
      f.Type = 'M';
      f.Length = 10;
      return true;
    case kColEnum: {
      // The field is as wide as the longest display text of the column's selection values, capped
      // at 254.
      size_t longest = 0;
      if (const SelRec* sel = SelPtr(tableNo, colNo))
        for (const std::string& v : sel->Values)
          longest = std::max(longest, SelektDisplayText(v).size());
      f.Type = 'C';
      f.Length = static_cast<uint8_t>(std::min<size_t>(longest, 254));
      return true;
    }
    case kColAutoInc:
    case kColLink:
      f.Type = 'N';
      f.Length = 10;
      return true;
    case kColBlob:
      f.Type = 'C';
      f.Length = col.Size == 3 ? 9 : static_cast<uint8_t>(col.Size);
      return true;
    case kColTime:
      f.Type = 'C';
      f.Length = 5;
      return true;
    default:
      return false;
  }
}

// The dBase field name of a column label: umlauts spelled out, at most ten
// characters, upper case.
std::string FieldName(const std::string& columnName) {
  std::string n = LabString(columnName);
  UmlauteEliminieren(n);
  if (n.size() > 10) n.resize(10);
  ToUpperL(n);
  return n;
}

// Number text to double: blanks dropped, a comma taken as the point; what
// does not read as a number gives 0.
}  // namespace

// Blanks are dropped and commas become points, so " 1 234,5" is read as 1234.5; text past 63 kept
// characters is cut.
double DbfParseNumber(std::string_view text) {
  char buf[64];
  size_t n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (n + 1 >= sizeof buf) break;
    buf[n++] = c == ',' ? '.' : c;
  }
  double v = 0;
  const char* b = buf;
  // A leading plus is skipped because from_chars does not accept one.
  if (n > 0 && *b == '+') ++b;
  // from_chars reads the longest numeric prefix and the end pointer is not checked, so "12abc"
  // gives 12.
  const auto r = std::from_chars(b, buf + n, v);
  if (r.ec != std::errc()) return 0;
  return v;
}

std::string DbfFormatNumber(double v, int length, int decimals) {
  // A non-finite value yields no text, which leads to the asterisk fill just like text wider than
  // the field.
  std::string s = std::isfinite(v) ? FixedText(v, decimals) : std::string();
  if (s.empty() || s.size() > static_cast<size_t>(length)) return std::string(length, '*');
  // Padded on the left to exactly length characters; if FixedText gives "3.14", length 6 yields "
  // 3.14".
  return std::string(length - s.size(), ' ') + s;
}

int16_t DbfOpenTable(const std::string& name, TDBaseFile& dbf) {
  // Any earlier table held by dbf is flushed and closed first, so one TDBaseFile can be reopened.
  DbfCloseTable(dbf);
  dbf.FileName = name;
  // A conversion replacing the pair of the name is waited for; one that a
  // dead process left committed may have replaced one file of the pair
  // only, and only a conversion of the name finishes it: a reader changes
  // nothing.
  if (FinishPendingChanges(name, nullptr, false) != 0) return kDbfChangePending;
  if (const int16_t opened = OpenRegularFile(dbf.File, name, kModeReadOnly); opened != 0)
    return opened;
  uint8_t head[kDbfHeaderSize];
  if (const IoStatus read = ReadAt(dbf.File, 0, sizeof head, head, 0); !read.Ok()) {
    (void)CloseFile(dbf.File);
    return read.Code();
  }
  if (!KnownVersion(head[0])) {
    (void)CloseFile(dbf.File);
    return kDbfUnknownVersion;
  }
  dbf.Version = head[0];
  (void)SizeOfFile(dbf.File, dbf.FileSize);  // 0 when unknown: records are read one by one
  // Header bytes 4 to 7 hold the record count, 8 and 9 the header size, and 10 and 11 the record
  // size.
  dbf.RecordCount = static_cast<int32_t>(DecodeFixed32(head + 4));
  dbf.HeaderSize = static_cast<uint16_t>(DecodeFixed16(head + 8));
  dbf.RecordSize = static_cast<uint16_t>(DecodeFixed16(head + 10));
  // Descriptors run up to the terminator; files of other writers may carry
  // further header bytes after it.
  std::vector<uint8_t> desc(dbf.HeaderSize > kDbfHeaderSize ? dbf.HeaderSize - kDbfHeaderSize : 0);
  IoStatus read;
  if (!desc.empty())
    read = ReadAt(dbf.File, kDbfHeaderSize, static_cast<uint16_t>(desc.size()), desc.data(), 0);
  // Byte 0 of each record is the deletion flag, so the first field starts at 1.
  uint32_t offset = 1;
  bool damaged = !read.Ok() || dbf.RecordSize == 0;
  // Only whole 32-byte descriptors are taken; a trailing partial descriptor is ignored.
  for (size_t p = 0; !damaged && p + kDbfDescriptorSize <= desc.size(); p += kDbfDescriptorSize) {
    if (desc[p] == kFieldTerminator) break;
    TDbfField f;
    const uint8_t* d = desc.data() + p;
    // The name runs up to the first NUL within the 11 name bytes.
    f.Name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.Type = static_cast<char>(d[11]);
    f.Length = d[16];
    f.Decimals = d[17];
    f.Offset = offset;
    offset += f.Length;
    dbf.Fields.push_back(std::move(f));
  }
  // Fields that overrun the record are refused; for example, record size 10 with fields of 5 and 5
  // ends at offset 11.
  if (offset > dbf.RecordSize) damaged = true;
  if (damaged) {
    (void)CloseFile(dbf.File);
    dbf.Fields.clear();
    return kIoReadError;
  }
  // The buffer starts as blanks, so the deletion flag reads as not deleted.
  dbf.Record.assign(dbf.RecordSize, ' ');
  // The memo file is searched for only when some field is of type M.
  for (const TDbfField& f : dbf.Fields)
    if (f.Type == 'M') {
      FindMemoFile(dbf);
      break;
    }
  return 0;
}

int16_t DbfCopyVdbStructure(TDBaseFile& dbf, FNr tableNo, int32_t count, uint16_t* refused) {
  const TVdbRelation& rel = TableAt(tableNo);
  const int32_t columns = static_cast<int32_t>(rel.Columns.size());
  // Out-of-range counts take every column.
  if (count <= 0 || count > columns) count = columns;
  dbf.Fields.clear();
  bool memo = false;
  uint32_t offset = 1;
  for (int32_t c = 1; c <= count; ++c) {
    const TColumnDefinition& col = rel.Columns[c - 1];
    if (col.Width == 0) continue;  // not stored in the record
    TDbfField f;
    // The first column without a field type stops the whole structure, and Fields is left holding
    // the fields made so far.
    if (!ColumnToField(col, tableNo, static_cast<uint16_t>(c), f)) {
      if (refused != nullptr) *refused = static_cast<uint16_t>(c);
      return kDbfCannotHold;
    }
    f.Name = FieldName(col.Name);
    f.Column = static_cast<uint16_t>(c);
    f.Offset = offset;
    offset += f.Length;
    if (f.Type == 'M') memo = true;
    dbf.Fields.push_back(std::move(f));
  }
  // 0x83 marks a table with a memo file, which makes DbfCreateTable create the .dbt file.
  dbf.Version = memo ? 0x83 : 0x03;
  dbf.RecordCount = 0;
  // The offset already counts the flag byte, so fields of 10 and 5 give a record size of 16.
  dbf.RecordSize = static_cast<uint16_t>(offset);
  // One 32-byte slot for the main header and one per field, plus the terminator; three fields give
  // 32 * 4 + 1 = 129.
  dbf.HeaderSize = static_cast<uint16_t>(kDbfDescriptorSize * (dbf.Fields.size() + 1) + 1);
  return 0;
}

// Expects the version, sizes and descriptors prepared by DbfCopyVdbStructure; FileSize stays 0, so
// reads bypass the read-ahead.
int16_t DbfCreateTable(const std::string& name, TDBaseFile& dbf) {
  dbf.FileName = name;
  dbf.MemoBlockSize = kDbtBlockSize;
  // One byte more than the header, so the EOF marker can follow the terminator in the header's
  // last byte.
  std::vector<uint8_t> head(dbf.HeaderSize + 1u, 0);
  head[0] = dbf.Version;
  std::memcpy(head.data() + 1, kUpdateDate, 3);
  EncodeFixed32(head.data() + 4, static_cast<uint32_t>(dbf.RecordCount));
  EncodeFixed16(head.data() + 8, dbf.HeaderSize);
  EncodeFixed16(head.data() + 10, dbf.RecordSize);
  for (size_t i = 0; i < dbf.Fields.size(); ++i) {
    uint8_t* d = head.data() + kDbfDescriptorSize * (i + 1);
    const TDbfField& f = dbf.Fields[i];
    std::memcpy(d, f.Name.data(), std::min<size_t>(f.Name.size(), 11));
    d[11] = static_cast<uint8_t>(f.Type);
    // Descriptor bytes 12 to 15 hold the field's offset in the record.
    EncodeFixed32(d + 12, f.Offset);
    d[16] = f.Length;
    d[17] = f.Decimals;
  }
  head[dbf.HeaderSize - 1u] = kFieldTerminator;
  head[dbf.HeaderSize] = kEofMarker;
  IoStatus s = CreateTruncated(dbf.File, name, kModeReadWrite, kTableFileRights);
  if (s.Ok()) s = WriteAt(dbf.File, 0, static_cast<uint16_t>(head.size()), head.data(), 0);
  if (!s.Ok()) return s.Code();
  dbf.Record.assign(dbf.RecordSize, ' ');
  if (dbf.Version > 0x80) {
    dbf.MemoLookedFor = true;
    dbf.Dbt = true;
    s = CreateTruncated(dbf.MemoFile, WithExt(name, ".dbt"), kModeReadWrite, kTableFileRights);
    if (!s.Ok()) return s.Code();
    // Memo block 0 is the header; its first four bytes hold the next free block, which is 1 for an
    // empty memo file.
    std::vector<uint8_t> block0(kDbtBlockSize, 0);
    dbf.NextMemoBlock = 1;
    EncodeFixed32(block0.data(), 1);
    s = WriteAt(dbf.MemoFile, 0, kDbtBlockSize, block0.data(), 0);
  }
  return s.Code();
}

int16_t DbfReadRecord(TDBaseFile& dbf, int32_t recNo) {
  if (!dbf.File.IsOpen) return kIoReadError;
  if (recNo < 1) return kDbfNoRecord;
  // Appended records are written out first, so a read can reach them on disk.
  if (!dbf.Pending.empty())
    if (const int16_t flushed = DbfFlush(dbf); flushed != 0) return flushed;
  // With a header of 129 bytes and records of 16, record 3 starts at 129 + 2 * 16 = 161.
  const int64_t pos = dbf.HeaderSize + static_cast<int64_t>(recNo - 1) * dbf.RecordSize;
  const size_t size = dbf.RecordSize;
  // FileSize is known only for a table opened for reading; otherwise each record is read directly.
  if (dbf.FileSize > 0) {
    // Past the end of a file opened for reading: no record, and no failed
    // read that would close the file.
    if (pos + static_cast<int64_t>(size) > dbf.FileSize) return kDbfNoRecord;
    const int64_t ahead = static_cast<int64_t>(dbf.ReadAhead.size());
    if (pos < dbf.ReadAheadPos || pos + static_cast<int64_t>(size) > dbf.ReadAheadPos + ahead) {
      // Whole records up to about 32 KiB from this one on.
      const int64_t records = std::max<int64_t>(1, 32768 / static_cast<int64_t>(size));
      const int64_t len = std::min<int64_t>(records * static_cast<int64_t>(size), dbf.FileSize - pos);
      dbf.ReadAhead.resize(static_cast<size_t>(len));
      if (const IoStatus read =
              ReadAt(dbf.File, pos, static_cast<uint16_t>(len), dbf.ReadAhead.data(), 0);
          !read.Ok()) {
        dbf.ReadAhead.clear();
        return read.Code();
      }
      dbf.ReadAheadPos = pos;
    }
    std::memcpy(dbf.Record.data(), dbf.ReadAhead.data() + (pos - dbf.ReadAheadPos), size);
    return 0;
  }
  return ReadAt(dbf.File, pos, dbf.RecordSize, dbf.Record.data(), 0).Code();
}

int16_t DbfNewRecord(TDBaseFile& dbf) {
  // Only the deletion flag is reset; the fields keep the previous record's bytes.
  if (!dbf.Record.empty()) dbf.Record[0] = ' ';
  return 0;
}

int16_t DbfReadMemo(TDBaseFile& dbf, int32_t block, std::string& text) {
  text.clear();
  if (block <= 0) return 0;
  if (dbf.MemoUnreadable) return kIoReadError;
  if (!dbf.MemoFile.IsOpen) return 0;
  int64_t fileSize = 0;
  if (const IoStatus sized = SizeOfFile(dbf.MemoFile, fileSize); !sized.Ok()) return sized.Code();
  // Memo block numbers count from the start of the file, so block 3 with 512-byte blocks starts at
  // 1536.
  int64_t pos = static_cast<int64_t>(block) * dbf.MemoBlockSize;
  // FPT memos always carry an 8-byte block header; DBT memos carry one only for version 0x8B,
  // where the low seven bits are 0x0B.
  const bool withHeader = !dbf.Dbt || (dbf.Version & 0x7F) == 0x0B;
  // Without a header there is no length, so the text runs until a NUL, an EOF marker or the end of
  // the file.
  int64_t length = INT64_MAX;
  std::vector<uint8_t> buf(static_cast<size_t>(dbf.MemoBlockSize));
  bool first = true;
  bool pendingCR = false;
  int64_t taken = 0;
  while (pos < fileSize) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(dbf.MemoBlockSize, fileSize - pos));
    if (const IoStatus read = ReadAt(dbf.MemoFile, pos, static_cast<uint16_t>(n), buf.data(), 0);
        !read.Ok())
      return read.Code();
    size_t i = 0;
    if (first && withHeader) {
      if (n < 8) break;
      // The length sits at bytes 4 to 7: decoded with DecodeFixed32 for DBT and big-endian for
      // FPT.
      length = dbf.Dbt ? DecodeFixed32(buf.data() + 4) : GetBe(buf.data() + 4, 4);
      i = 8;
    }
    first = false;
    for (; i < n; ++i) {
      // taken counts only text bytes after the header, so a length of 5 stops after five bytes
      // even when more blocks follow.
      if (taken >= length) return 0;
      ++taken;
      const uint8_t c = buf[i];
      if (c == 0 || c == kEofMarker) return 0;
      // A CR yields one LF and a directly following LF is swallowed, so "a\r\nb" gives "a\nb" and
      // "a\n\nb" keeps both line ends.
      if (c == '\r') {
        text.push_back('\n');
        pendingCR = true;
        continue;
      }
      if (c == '\n') {
        // CR LF is one line end, a lone LF another.
        if (!pendingCR) text.push_back('\n');
        pendingCR = false;
        continue;
      }
      pendingCR = false;
      text.push_back(static_cast<char>(c));
    }
    pos += static_cast<int64_t>(n);
  }
  return 0;
}

// Each memo is written at the next free block, so a rewritten field gets new blocks and its old
// ones stay in the file.
int16_t DbfWriteMemo(TDBaseFile& dbf, const std::string& text, int32_t& block) {
  block = 0;
  if (!dbf.MemoFile.IsOpen) return kIoWriteError;
  std::string bytes;
  bytes.reserve(text.size() + kDbtBlockSize);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      bytes.append("\r\n");
      // CR, LF and CR LF each become a single CR LF; for example, "a\nb" and "a\r\nb" both give
      // "a\r\nb".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      bytes.push_back(c);
    }
  }
  if (DbfOemConversion) ConvertToOemL(bytes);
  // Two end bytes close every memo, so that readers stop at its end even
  // when the text fills its last block.
  bytes.append(2, static_cast<char>(kEofMarker));
  // Rounds up to whole blocks; 600 bytes take 2 blocks, and the rest of the last block is filled
  // with EOF markers.
  const size_t blocks = (bytes.size() + kDbtBlockSize - 1) / kDbtBlockSize;
  bytes.resize(blocks * kDbtBlockSize, static_cast<char>(kEofMarker));
  // Block 0 is the memo header, so the first memo can start no lower than block 1.
  if (dbf.NextMemoBlock < 1) dbf.NextMemoBlock = 1;
  const int32_t first = dbf.NextMemoBlock;
  for (size_t b = 0; b < blocks; ++b) {
    if (const IoStatus written =
            WriteAt(dbf.MemoFile, static_cast<int64_t>(first + b) * kDbtBlockSize, kDbtBlockSize,
                    bytes.data() + b * kDbtBlockSize, 0);
        !written.Ok())
      return written.Code();
  }
  dbf.NextMemoBlock = first + static_cast<int32_t>(blocks);
  uint8_t next[4];
  EncodeFixed32(next, static_cast<uint32_t>(dbf.NextMemoBlock));
  // The header is updated only after all blocks are written, and block is set only once both
  // writes succeed.
  if (const IoStatus written = WriteAt(dbf.MemoFile, 0, 4, next, 0); !written.Ok())
    return written.Code();
  block = first;
  return 0;
}

std::string DbfGetString(TDBaseFile& dbf, int32_t fieldNo) {
  const TDbfField& f = FieldOf(dbf, fieldNo);
  const std::string_view raw = FieldBytes(dbf, f);
  switch (f.Type) {
    case 'C': {
      std::string s = Trim(raw);
      if (DbfOemConversion) ConvertToAnsiL(s);
      return s;
    }
    case 'N':
    case 'F':
      return Trim(raw);
    case 'L': {
      const char c = raw.empty() ? ' ' : Caps(raw[0]);
      return c == 'T' || c == 'J' || c == 'Y' ? "True" : "False";
    }
    case 'D': {
      if (raw.size() < 8 || Trim(raw).empty()) return Trim(raw);
      std::string s;
      // Stored bytes yyyymmdd become dd.mm.yyyy.
      s.append(raw.substr(6, 2)).push_back('.');
      s.append(raw.substr(4, 2)).push_back('.');
      s.append(raw.substr(0, 4));
      return s;
    }
    case 'M': {
      const std::string n = Trim(raw);
      if (n.empty()) return {};
      int32_t block = 0;
      // The trimmed field must be all digits; "12a" raises EAssertionFailed.
      const auto r = std::from_chars(n.data(), n.data() + n.size(), block);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size())
        throw EAssertionFailed("'" + n + "' is not a valid memo block number");
      std::string s;
      if (DbfReadMemo(dbf, block, s) != 0)
        throw std::runtime_error("Error while reading the memo of a dBase file");
      if (DbfOemConversion) ConvertToAnsiL(s);
      return s;
    }
    default:
      throw EAssertionFailed("Assertion failure: unknown dBase field type");
  }
}

int16_t DbfSetString(TDBaseFile& dbf, int32_t fieldNo, const std::string& value) {
  const TDbfField& f = FieldOf(dbf, fieldNo);
  uint8_t* field = dbf.Record.data() + f.Offset;
  // Copies at most the field's length and pads the rest with blanks, so longer text is cut at the
  // right.
  auto put = [&](std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), f.Length);
    if (n > 0) std::memcpy(field, s.data(), n);
    std::memset(field + n, ' ', f.Length - n);
  };
  switch (f.Type) {
    case 'C': {
      if (!DbfOemConversion) {
        put(value);
      } else {
        std::string s = value;
        ConvertToOemL(s);
        put(s);
      }
      return 0;
    }
    case 'N':
      if (value.empty()) {
        put({});
        return 0;
      }
      // For example, "1,5" in an N field of length 6 with 2 decimals is stored as "  1.50" when
      // FixedText gives "1.50".
      put(DbfFormatNumber(DbfParseNumber(value), f.Length, f.Decimals));
      return 0;
    case 'L': {
      const char c = value.empty() ? ' ' : Caps(value[0]);
      // Only J or T (after Caps) store T; every other value, empty included, stores F.
      put(c == 'J' || c == 'T' ? "T" : "F");
      return 0;
    }
    case 'D': {
      if (value.empty()) {
        put({});
        return 0;
      }
      std::string s;
      const std::string_view v = value;
      // Characters 6 to 9 (year), 3 and 4 (month), then 0 and 1 (day) of dd.mm.yyyy are joined as
      // yyyymmdd; shorter input keeps only the parts present.
      if (v.size() > 6) s.append(v.substr(6, 4));
      if (v.size() > 3) s.append(v.substr(3, 2));
      s.append(v.substr(0, 2));
      put(s);
      return 0;
    }
    case 'M': {
      int32_t block = 0;
      const int16_t err = DbfWriteMemo(dbf, value, block);
      if (err != 0) return err;
      const std::string n = std::to_string(block);
      // The block number is right-aligned; block 5 in a field of 10 becomes nine blanks and "5".
      put(std::string(f.Length > n.size() ? f.Length - n.size() : 0, ' ') + n);
      return 0;
    }
    default:
      throw EAssertionFailed("Assertion failure: dBase field type cannot be written");
  }
}

int16_t DbfFlush(TDBaseFile& dbf) {
  if (dbf.Pending.empty()) return 0;
  if (!dbf.File.IsOpen) {
    // With the file closed, the pending records are dropped and the failure is reported.
    dbf.Pending.clear();
    return kIoWriteError;
  }
  // The EOF marker goes after the last pending record, so the file always ends with it after a
  // flush.
  dbf.Pending.push_back(kEofMarker);
  const IoStatus written = WriteAt(dbf.File, dbf.PendingPos,
                                   static_cast<uint16_t>(dbf.Pending.size()), dbf.Pending.data(), 0);
  // Pending is emptied whether or not the write succeeded, so a failure is reported only once.
  dbf.Pending.clear();
  if (!written.Ok()) return written.Code();
  return WriteRecordCount(dbf);
}

int16_t DbfWriteRecord(TDBaseFile& dbf, int32_t recNo) {
  if (!dbf.File.IsOpen) return kIoWriteError;
  if (recNo == -1) recNo = dbf.RecordCount + 1;
  if (recNo < 1) return kIoWriteError;
  const int64_t pos = dbf.HeaderSize + static_cast<int64_t>(recNo - 1) * dbf.RecordSize;
  // Any write may change bytes held in the read-ahead, so the cache is dropped.
  dbf.ReadAhead.clear();
  if (recNo == dbf.RecordCount + 1) {
    // A new last record joins the pending ones.
    if (dbf.Pending.empty()) dbf.PendingPos = pos;
    dbf.Pending.insert(dbf.Pending.end(), dbf.Record.begin(), dbf.Record.end());
    // RecordCount rises at once, so the next -1 write appends after this record even before the
    // flush.
    dbf.RecordCount = recNo;
    if (dbf.Pending.size() + dbf.RecordSize >= 32768) return DbfFlush(dbf);
    return 0;
  }
  // Pending appends lie before this record's position, so they are written first.
  if (const int16_t flushed = DbfFlush(dbf); flushed != 0) return flushed;
  // A record at or beyond the end moves the end.
  const bool last = recNo >= dbf.RecordCount;
  std::vector<uint8_t>& r = dbf.Record;
  // The EOF marker is written after the record only when it becomes or stays the last one, and it
  // is removed again so the buffer keeps RecordSize bytes.
  if (last) r.push_back(kEofMarker);
  const IoStatus written = WriteAt(dbf.File, pos, static_cast<uint16_t>(r.size()), r.data(), 0);
  if (last) r.pop_back();
  if (!written.Ok()) return written.Code();
  if (recNo > dbf.RecordCount) dbf.RecordCount = recNo;
  return WriteRecordCount(dbf);
}

int16_t DbfCloseTable(TDBaseFile& dbf) {
  // Flushed while the file is still open; the result is the flush's code, and close failures are
  // not reported.
  const int16_t result = DbfFlush(dbf);
  dbf.ReadAhead.clear();
  dbf.Fields.clear();
  dbf.Record.clear();
  if (dbf.File.IsOpen) (void)CloseFile(dbf.File);
  if (dbf.MemoFile.IsOpen) (void)CloseFile(dbf.MemoFile);
  // Cleared so the next open searches for the memo file again.
  dbf.MemoLookedFor = false;
  dbf.NextMemoBlock = 0;
  dbf.FileSize = 0;
  return result;
}

}  // namespace vdb
