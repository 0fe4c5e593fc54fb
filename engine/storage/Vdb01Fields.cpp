/*
 * Reads and writes single columns of open tables' record buffers and follows link chains between
 * tables. A link column given as text is resolved through FindOrAppendById, which looks the text
 * up in the linked table's ID index and appends a record there when nothing matches. A relation
 * column's text is split on '/' and each item becomes a pair record in the relation table.
 * GetChain walks DirektChain from the start column's link value, one record-id lookup per step,
 * and leaves the last table's state pushed for the caller. LastMBRec, DirektChain and ChainIndex
 * are module state shared with callers.
 */
#include "engine/storage/Vdb01Fields.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "engine/storage/Coding.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// The memo or blob column that GetField read last: its link value, table and column.
TLastMBRec LastMBRec;
// Entry 0 names the start table and column; entries 1..steps name the tables GetChain visits and
// the link column it follows out of each.
std::array<TChainEntry, kChainEntries> DirektChain{};
// Key: the record id searched at the current step; RecNo: the record found there (0 when none).
Index ChainIndex;

namespace {

// Relation items longer than this are cut before they are trimmed.
constexpr size_t kRelationItemMax = 60;

bool Occupied(unsigned t) { return OpenTable(t) != nullptr; }

std::span<const TColumnDefinition> Cols(const TVdbRelation& rel) { return rel.Columns; }

// Only spaces are removed; "  ab " gives "ab".
std::string Trim(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// The record id held by column c of rec: a link or auto-increment column's
// 32-bit value; 0 for any other column.
int32_t LinkValueOf(const TVdbRelation& rel, uint16_t c, const uint8_t* rec) {
  if (rec == nullptr || c < 1 || c > rel.Columns.size()) return 0;
  const TColumnDefinition& cd = rel.Columns[c - 1];
  if ((cd.DataType != kColLink && cd.DataType != kColAutoInc) || cd.Width == 0) return 0;
  uint8_t temp[kValueBufferSize] = {};
  bool isNull = false;
  CopyRecTemp(c, rec, temp, isNull, Cols(rel), rel.Level);
  return DecodeInt32(temp);
}

// The record id of the record of table l whose ID-index key the text
// describes; a record carrying only the identifying columns is appended when
// there is none. l's table state is saved and restored around the work.
// 0 when l has no ID index or the append fails.
int32_t FindOrAppendById(FNr l, const std::string& text) {
  TVdbRelation& rel = *DF[l];
  if (!rel.HasAutoInc || rel.IdIndex == 0) return 0;
  const uint8_t id = rel.IdIndex;
  // l's state is saved here and restored at the single PopFile below, whether the lookup or the
  // append succeeds.
  PushFile(l);
  int32_t result = 0;
  if (CheckIndexOpen(l, id, true)) {
    Index key;
    // The key's columns are written into the record buffer, so that an append stores exactly the
    // text that was searched.
    StringToIndex(l, id, text, 0, key);
    IndexToDat(l, key, rel.RecordBuffer);
    Index at = key;
    // Find may stop at the next key; the record counts as found only when both keys compare equal
    // under the table's string comparison.
    const bool found = MoveInIndex(l, id, TIndexMove::Find, at).Result == 0 &&
                       rel.Indexes[id] != nullptr &&
                       Gleicher_Index(key, at, rel.Indexes[id]->Def(), rel.StringCompare);
    // CurrentKey takes the position reached whether or not the key matched.
    rel.CurrentKey = at;
    if (found) {
      rel.AccessMode = NummerZgr;
      rel.CurrentRecord = at.RecNo;
      if (ReadRec(l, rel.CurrentRecord) == 0) result = AutoNr(l);
    } else {
      // The number drawn here becomes the link value once the append succeeds.
      SetAutoNum(l);
      result = AutoNr(l);
      if (AppendRec(l, true, 0) != 0) {
        // Nothing was appended: give the number back and link to nothing.
        DecAutoNum(l);
        result = 0;
      }
    }
  }
  PopFile(l);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field access.

bool GetField(uint16_t kind, FNr fileNo, uint16_t colNo, void* value, uint16_t& fieldType) {
  fieldType = 0;
  if (!ValidAccess(fileNo, colNo)) return false;
  TVdbRelation& rel = *DF[fileNo];
  // For any kind other than kFieldStored the index is tried first; on a hit the result is false
  // and fieldType holds the index's value kind.
  if (kind != kFieldStored) {
    int16_t valueKind = 0;
    if (GetFromIndex(fileNo, colNo, value, valueKind)) {
      fieldType = static_cast<uint16_t>(valueKind);
      return false;
    }
  }
  NewDat(fileNo);
  const TColumnDefinition& cd = rel.Columns[colNo - 1];
  uint8_t* out = static_cast<uint8_t*>(value);
  GetData(colNo, rel.RecordBuffer, Cols(rel), out, rel.Level);
  fieldType = cd.DataType;
  // The link of a memo or blob column is remembered so that later memo or blob calls can find it.
  if (cd.DataType == kColMemo || cd.DataType == kColBlob) {
    LastMBRec.Link = DecodeInt32(out);
    LastMBRec.Table = fileNo;
    LastMBRec.Column = colNo;
  }
  // true only for a non-stored kind served from the record buffer.
  return kind != kFieldStored;
}

void PutField(FNr fileNo, uint16_t colNo, void* value, uint16_t kind) {
  if (!ValidAccess(fileNo, colNo)) return;
  TVdbRelation& rel = *DF[fileNo];
  NewDat(fileNo);
  const TColumnDefinition& cd = rel.Columns[colNo - 1];
  uint8_t* v = static_cast<uint8_t*>(value);
  switch (cd.DataType) {
    case kColLink:
      // ReplaceLink overwrites the length-prefixed text in v with the record id as an 8-byte
      // double, which PutData then stores.
      if (kind == kFieldText) ReplaceLink(fileNo, colNo, v);
      PutData(colNo, rel.RecordBuffer, Cols(rel), v, rel.Level);
      break;
    case kColMemo:
      if (kind == kFieldText) {
        SetMemoStr(fileNo, colNo, rel.RecordBuffer, *static_cast<const std::string*>(value));
      } else if (kind == kFieldStored) {
        CopyTempRec(colNo, rel.RecordBuffer, v, false, Cols(rel), rel.Level);
      } else {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Wrong data type %d in PutField for table %d, field %d",
                      static_cast<int>(kind), static_cast<int>(fileNo), static_cast<int>(colNo));
        // A memo column takes only text or stored values; any other kind throws.
        throw EAssertionFailed(msg);
      }
      break;
    case kColRelation:
      // v is length-prefixed: v[0] holds the length and the bytes follow it.
      PutRelationField(fileNo, colNo, std::string(reinterpret_cast<const char*>(v + 1), v[0]));
      break;
    default:
      PutData(colNo, rel.RecordBuffer, Cols(rel), v, rel.Level);
      break;
  }
}

double ReplaceLink(FNr fileNo, uint16_t colNo, uint8_t* value) {
  double result = 0;
  // Empty text (length 0) yields 0 without a lookup, as does an unopened link table.
  if (ValidAccess(fileNo, colNo) && value[0] != 0) {
    const FNr l = DF[fileNo]->Columns[colNo - 1].LinkTable;
    if (Occupied(l)) {
      NewDat(l);
      result = FindOrAppendById(l, std::string(reinterpret_cast<const char*>(value + 1), value[0]));
    }
  }
  // The buffer must hold 8 bytes; text "Smith" found with auto number 17 leaves 17.0 there.
  std::memcpy(value, &result, sizeof result);
  return result;
}

void PutRelationField(FNr fileNo, uint16_t colNo, const std::string& text) {
  if (!ValidAccess(fileNo, colNo)) return;
  TVdbRelation& rel = *DF[fileNo];
  const TColumnDefinition& cd = rel.Columns[colNo - 1];
  const FNr r = cd.LinkTable;
  const FNr l = cd.RelatedTable;
  if (!Occupied(r) || !Occupied(l)) return;
  TVdbRelation& relTable = *DF[r];
  // A relation table holds the two record ids in its first two columns.
  auto isIdColumn = [](const TColumnDefinition& c) {
    // Both of the first two columns must be link columns with a width and Size 3, or nothing is
    // written.
    return c.DataType == kColLink && c.Width != 0 && c.Size == 3;
  };
  if (relTable.Columns.size() < 2 || !isIdColumn(relTable.Columns[0]) ||
      !isIdColumn(relTable.Columns[1]))
    return;
  NewDat(l);
  NewDat(r);
  // a, this record's auto number, is the first id of every pair.
  const int32_t a = AutoNr(fileNo);
  std::string rest = Trim(text);
  // "x/ y /z" gives the items "x", "y", "z"; with "x//y" the empty second item ends the loop after
  // "x".
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string item = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (item.size() > kRelationItemMax) item.resize(kRelationItemMax);
    item = Trim(item);
    rest = Trim(rest);
    if (item.empty()) break;
    const int32_t b = FindOrAppendById(l, item);
    if (b == 0) break;  // no record to pair with (the failed append is recorded)
    // Pairs are checked for duplicates only when index 3 exists and begins with columns 1 and 2;
    // an existing (a, b) pair is skipped.
    if (relTable.LastIndex > 2) {
      if (!CheckIndexOpen(r, 3, true)) return;
      const uint8_t* def = relTable.Indexes[3]->Def();
      if (PartColumn(def, 1) == 1 && PartColumn(def, 2) == 2) {
        Index pair;
        EncodeInt32(pair.Key.data(), a);
        EncodeInt32(pair.Key.data() + 4, b);
        if (doppelt(r, 3, pair)) continue;
      }
    }
    // Zeroing leaves every column except the two ids empty in the new pair record.
    std::memset(relTable.RecordBuffer, 0, relTable.RecordSize);
    EncodeInt32(relTable.RecordBuffer + ColumnOffset(Cols(relTable), 1), a);
    EncodeInt32(relTable.RecordBuffer + ColumnOffset(Cols(relTable), 2), b);
    // The first failed append stops the list; pairs appended before it stay.
    if (AppendRec(r, true, 0) != 0) return;
  }
}

// ---------------------------------------------------------------------------
// Link chains.

void GetChain(uint16_t steps, FNr& table, uint16_t& column, int16_t& error) {
  table = 0;
  error = 0;
  ChainIndex = Index{};
  const TChainEntry& start = DirektChain[0];
  int32_t link = 0;
  // An invalid start column gives link 0, so step 1 searches for id 0.
  if (ValidAccess(start.Table, start.Column))
    link = LinkValueOf(*DF[start.Table], start.Column, DF[start.Table]->RecordBuffer);
  EncodeInt32(ChainIndex.Key.data(), link);
  // steps is capped at kChainEntries - 1 so indexing stays within DirektChain; with 0 steps the
  // loop does not run and table stays 0.
  const unsigned n = steps < kChainEntries ? steps : kChainEntries - 1;
  for (unsigned s = 1; s <= n; ++s) {
    const FNr t = DirektChain[s].Table;
    const uint16_t k = DirektChain[s].Column;
    // Every table on the chain must be open and carry auto-increment ids; otherwise error 1 with
    // table 0.
    if (!Occupied(t) || !DF[t]->HasAutoInc) {
      error = 1;
      return;
    }
    TVdbRelation& rel = *DF[t];
    NewDat(t);
    {
      ScopedReadLock read(t);
      const int32_t searched = DecodeInt32(ChainIndex.Key.data());
      int32_t recNo = 0;
      // An unknown id gives recNo 0, and ReadRec then yields an empty record.
      if (!FindRecordId(t, searched, recNo)) recNo = 0;
      ChainIndex.RecNo = recNo;
      // The state stays pushed (for the caller after the last step); a
      // failing read pops it again.
      PushFile(t);
      ScopedExit popOnError([t] { PopFile(t); });
      rel.AccessMode = NummerZgr;
      rel.CurrentRecord = recNo;
      error = ReadRec(t, recNo);
      popOnError.Dismiss();
    }
    // After the last step the record is read and t's state is still pushed; the caller must pop
    // it.
    if (s == n) {
      table = t;
      column = k;
      return;
    }
    // The id for the next step comes from link column k of the record just read.
    EncodeInt32(ChainIndex.Key.data(), LinkValueOf(rel, k, rel.RecordBuffer));
    PopFile(t);
    if (error != 0) return;
  }
}

bool TestChain(uint16_t steps) {
  // Entries 0..steps must fit in DirektChain and name valid columns.
  if (steps >= kChainEntries) return false;
  for (unsigned s = 0; s <= steps; ++s)
    if (!ValidAccess(DirektChain[s].Table, DirektChain[s].Column)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Record-level routines.

bool InRec(FNr fileNo, const std::string& s) {
  if (!Occupied(fileNo)) return false;
  TVdbRelation& rel = *DF[fileNo];
  if (rel.RecordBuffer == nullptr) return false;
  uint32_t pos = 0;
  for (const TColumnDefinition& cd : rel.Columns) {
    if (cd.Width == 0) continue;
    // Each column takes Size + 1 bytes; pos only guards that the columns fit in RecordSize, and
    // the scan stops at the first one that does not.
    const uint32_t width = cd.Size + 1u;
    if (pos + width > rel.RecordSize) break;
    if (cd.DataType == kColString) {
      // The text as the column readers give it: a level-1 table stores its
      // texts in code page 850, the pattern is in the engine's character set.
      const uint16_t colNo = static_cast<uint16_t>(&cd - rel.Columns.data() + 1);
      uint8_t temp[kValueBufferSize] = {};
      bool isNull = false;
      CopyRecTemp(colNo, rel.RecordBuffer, temp, isNull, Cols(rel), rel.Level);
      // The length byte is capped at the column size.
      const size_t len = temp[0] < cd.Size ? temp[0] : cd.Size;
      if (Match(std::string_view(reinterpret_cast<const char*>(temp + 1), len), s)) return true;
    }
    pos += width;
  }
  return false;
}

bool CompareRec(const void* a, const void* b, uint16_t len) {
  // A length of 0 counts as equal.
  return len == 0 || std::memcmp(a, b, len) == 0;
}

bool Empty(FNr fileNo) {
  // A table that is not open does not count as empty.
  if (!Occupied(fileNo)) return false;
  TVdbRelation& rel = *DF[fileNo];
  if (rel.RecordCount == 0) return true;
  if (rel.AccessMode == MarkZgr && rel.Marks.Empty()) return true;
  // With a key range set, ErsteRecNr tells whether any key lies inside it; CurrentKey is restored
  // so the test does not move the index position.
  if (rel.AccessMode == IndexZgr && (rel.RangeLow != nullptr || rel.RangeHigh != nullptr)) {
    const Index saved = rel.CurrentKey;
    int16_t err = 0;
    ErsteRecNr(fileNo, true, err);
    rel.CurrentKey = saved;
    return err != 0;
  }
  return false;
}

FNr FN_Max(TableSet tables) {
  if (RelRec.Active) {
    // The lowest position wins, so the primary table comes before the linked ones.
    const unsigned last = RelRec.Count < kMaxTables ? RelRec.Count : kMaxTables;
    for (unsigned p = 0; p <= last; ++p) {
      const FNr t = RelRec.Positions[p].Table;
      if (t != 0 && InSet(tables, static_cast<int8_t>(t))) return t;
    }
  }
  // With no active read, or when no position's table is in the set, the answer is FileNo.
  return FileNo;
}

TableSet GetCurrentRltnSet() {
  TableSet s = 0;
  // Only slots 1..FilesOffen, and none above kMaxTables, are checked.
  for (unsigned t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (DF[t] != nullptr) Include(s, static_cast<int8_t>(t));
  return s;
}

}  // namespace vdb
