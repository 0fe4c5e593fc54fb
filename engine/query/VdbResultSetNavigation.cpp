// Moving through a result set's rows (row order or marked rows), searching
// and marking rows, and reading the current row's columns.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbResultSet.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Compares two names byte by byte, ignoring ASCII letter case. A length mismatch fails at once, so
// "nummer" matches "Nummer" but "Nummer1" does not.
bool SameName(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading the current row.

void TResultSet::DropImages() {
  // Swapping with empty vectors frees the image buffers' capacity as well as their contents. After
  // this, images_ is empty, so ImagesCurrent reports false until images are built again.
  std::vector<uint8_t>().swap(images_);
  std::vector<uint32_t>().swap(imageOf_);
  imageSizes_.clear();
  imageChanges_.clear();
  imageSize_ = 0;
}

// The row images may be used only while every query table is still open with the same LastChange
// and RecordSize they were taken with. The first table that differs or fails to open discards all
// images, so later reads fall back to reading records.
bool TResultSet::ImagesCurrent() {
  if (images_.empty()) return false;
  for (size_t i = 0; i < Tables.size(); ++i) {
    const TVdbRelation* t = OpenTable(Tables[i]);
    if (t == nullptr || t->LastChange != imageChanges_[i] || t->RecordSize != imageSizes_[i]) {
      DropImages();
      return false;
    }
  }
  return true;
}

int16_t TResultSet::ReadRel() { return ReadRow(true); }

// With no current row, no records are read; only FetchFields runs and 0 is returned. A record
// error is returned before FetchFields, so the column values are not refreshed then.
int16_t TResultSet::ReadRow(bool takeLocks) {
  if (HasRow()) {
    int16_t err = 0;
    if (takeLocks) {
      // Under the read locks a read would take, so that a change of a
      // shared table is seen before an image is used.
      ScopedReadLocks locks(RelationSet);
      err = ReadRowRecords();
    } else {
      err = ReadRowRecords();
    }
    if (err != 0) return err;
  }
  FetchFields();
  return 0;
}

// A row holds one record number per query table. Its image is those tables' record images laid end
// to end, imageSize_ bytes in all. Without imageOf_, the row position is the image slot. The
// bounds test needs the whole slot inside images_: with imageSize_ 120, slot 3 needs at least 480
// bytes.
int16_t TResultSet::ReadRowRecords() {
  const int32_t* row = RowAt(pos_);
  const size_t place = imageOf_.empty() ? static_cast<size_t>(pos_) : imageOf_[static_cast<size_t>(pos_)];
  const uint8_t* image = ImagesCurrent() && (place + 1) * imageSize_ <= images_.size()
                             ? images_.data() + place * imageSize_
                             : nullptr;
  for (size_t i = 0; i < Tables.size(); ++i) {
    TVdbRelation* t = OpenTable(Tables[i]);
    // A table that cannot be opened stops the read with 2; tables before it are already set to
    // this row.
    if (t == nullptr) return 2;
    t->CurrentRecord = row[i];
    // A table read along an index gets its key built by the read.
    if (image != nullptr && t->AccessMode != IndexZgr) {
      NewDat(Tables[i]);
      std::memcpy(t->RecordBuffer, image, imageSizes_[i]);
      IO_Error = 0;
    } else if (int16_t err = ReadRec(Tables[i], row[i]); err != 0) {
      return err;
    }
    // The pointer moves past this table's slice on both paths, so each later table still finds its
    // own bytes.
    if (image != nullptr) image += imageSizes_[i];
  }
  return 0;
}

// Puts every open query table on the current row's record (0 without a row) and clears its access
// mode, index and key range. With readAll, it also reads the row and writes the column values back
// into the tables.
void TResultSet::SetToRelations(bool readAll) {
  const int32_t* row = HasRow() ? RowAt(pos_) : nullptr;
  for (size_t i = 0; i < Tables.size(); ++i) {
    TVdbRelation* t = OpenTable(Tables[i]);
    if (t == nullptr) continue;
    t->CurrentRecord = row != nullptr ? row[i] : 0;
    t->AccessMode = static_cast<ZugriffsArt>(0);
    t->CurrentIndex = 0;
    t->RangeLow.reset();
    t->RangeHigh.reset();
  }
  if (!readAll) return;
  ReadRel();
  // The row's values go back into the tables' record buffers, so that the
  // language sees them there.
  for (const TCursorColumn& c : Columns) {
    if (c.Kind != ckTable || c.Definition.Width == 0) continue;
    TVdbRelation* t = OpenTable(c.TableNo);
    if (t == nullptr || t->RecordBuffer == nullptr) continue;
    // Each value takes Size + 1 bytes at Position. A column at Position 40 with Size 10 needs a
    // RecBuf of at least 51 bytes, or it is skipped.
    if (c.Position + c.Definition.Size + 1u > RecBuf.size()) continue;
    uint8_t temp[kValueBufferSize] = {};
    // The value goes through a zeroed buffer and is cut off at kValueBufferSize bytes.
    std::memcpy(temp, RecBuf.data() + c.Position, std::min<size_t>(c.Definition.Size + 1u, sizeof temp));
    CopyTempRec(static_cast<uint16_t>(c.ColumnNo), t->RecordBuffer, temp, false, t->Columns, t->Level);
  }
}

// ---------------------------------------------------------------------------
// Access paths.

void TResultSet::SetDateiZeiger(int32_t n) {
  // n is 1-based. Out-of-range values put pos_ at RowCount(), the past-the-end position that Step
  // also uses. With 5 rows, n 3 gives pos_ 2, while n 0 or 6 gives 5.
  pos_ = n >= 1 && n <= RowCount() ? n - 1 : RowCount();
}

// In marked-row access (AccessMode 1), the step goes on past rows that Marked rejects. With 4 rows
// and only positions 0 and 3 marked, a forward step from 0 lands on 3. Leaving the rows sets pos_
// to count and returns false.
bool TResultSet::Step(bool forward) {
  const int32_t count = RowCount();
  do {
    pos_ += forward ? 1 : -1;
  } while (pos_ >= 0 && pos_ < count && AccessMode == 1 && !Marked(pos_));
  if (pos_ < 0 || pos_ >= count) {
    pos_ = count;
    return false;
  }
  return true;
}

// Starting one place outside either end lets a single Step land on the first or last reachable
// row. Returns -11 when there is none, -201 when the read fails, and 1 on success.
int16_t TResultSet::FirstOrLast(bool first) {
  const int32_t count = RowCount();
  pos_ = first ? -1 : count;
  if (!Step(first)) return -11;
  return ReadRel() != 0 ? -201 : 1;
}

int16_t TResultSet::MoveBy(int32_t distance) { return Move(distance, true); }

int16_t TResultSet::MoveByLocked(int32_t distance) { return Move(distance, false); }

// A distance of 0 only reads the current row again. The step count is negated in 64 bits so that
// the lowest int32 distance does not overflow. Running off an end returns -11 unread, with pos_ on
// the last row going forward or row 0 going back. For example, 3 rows at pos_ 1 moved by 5 stop at
// pos_ 2.
int16_t TResultSet::Move(int32_t distance, bool takeLocks) {
  if (distance == 0) return ReadRow(takeLocks) != 0 ? -201 : 1;
  const bool forward = distance > 0;
  const int64_t steps = forward ? int64_t{distance} : -int64_t{distance};
  for (int64_t i = 0; i < steps; ++i) {
    if (!HasRow() || !Step(forward)) {
      pos_ = forward ? std::max(RowCount() - 1, 0) : 0;
      if (RowCount() == 0) pos_ = 0;
      return -11;
    }
  }
  return ReadRow(takeLocks) != 0 ? -201 : 1;
}

// recNo is 1-based and is returned on success. An out-of-range number returns -11 and leaves pos_
// unchanged. A failed read returns -201 with pos_ already moved.
int32_t TResultSet::SetRecordNo(int32_t recNo) {
  if (recNo < 1 || recNo > RowCount()) return -11;
  pos_ = recNo - 1;
  if (ReadRel() != 0) return -201;
  return recNo;
}

// Only positions, without reading: 0 means a row was found, 1 means none. In marked access, the
// first or last 1-based number from Marks is used, and a number outside the rows counts as none.
int16_t TResultSet::FirstRecNo(bool first) {
  if (AccessMode == 1) {
    int32_t n = 0;
    if (!(first ? Marks.First(n) : Marks.Last(n)) || n < 1 || n > RowCount()) return 1;
    pos_ = n - 1;
    return 0;
  }
  if (RowCount() == 0) return 1;
  pos_ = first ? 0 : RowCount() - 1;
  return 0;
}

// In marked access, Marks supplies the next or previous number after the current 1-based one. In
// row order, a forward step from the last row still returns 0 but leaves pos_ at count, which is
// why callers also test HasRow. A backward step from row 0 returns 1.
int16_t TResultSet::NextRecNo(bool forward) {
  const int32_t count = RowCount();
  if (AccessMode == 1) {
    int32_t n = 0;
    if (!HasRow() || !(forward ? Marks.Next(pos_ + 1, n) : Marks.Prev(pos_ + 1, n)) || n < 1 ||
        n > count)
      return 1;
    pos_ = n - 1;
    return 0;
  }
  if (forward) {
    if (pos_ < count) {
      ++pos_;
      return 0;
    }
    pos_ = count;
    return 1;
  }
  if (pos_ > 0 && pos_ <= count) {
    --pos_;
    return 0;
  }
  pos_ = count;
  return 1;
}

// The name is matched without regard to case, and the second parameter is ignored. An unknown name
// returns -15 and keeps the current mode.
int16_t TResultSet::SetAccess(const std::string& name, bool) {
  if (SameName(name, "Nummer")) {
    AccessMode = 0;
  } else if (SameName(name, "Markierung")) {
    AccessMode = 1;
  } else {
    return -15;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Searching.

int16_t TResultSet::GotoMark(int32_t direction, bool fromEnd) {
  // Walks by the current access path until it reaches a row in SearchMarks, which is kept apart
  // from the access marks in Marks. fromEnd starts the walk at the first or last row, otherwise at
  // the neighbour of the current row. If no row is found, pos_ goes back to where it was. The read
  // locks cover both the walk and the final read.
  if (SearchMarks.Empty()) return -11;
  const bool forward = direction > 0;
  ScopedReadLocks locks(RelationSet);
  const int32_t saved = pos_;
  int16_t r = fromEnd ? FirstRecNo(forward) : NextRecNo(forward);
  while (r == 0 && HasRow() && !SearchMarks.Contains(pos_ + 1)) r = NextRecNo(forward);
  if (r != 0 || !HasRow()) {
    pos_ = saved;
    return -11;
  }
  // Rows exist only where every query table had a linked record.
  return ReadRel() != 0 ? -201 : 1;
}

int16_t TResultSet::CompileSearch(const std::string& condition, std::string& code) {
  return CompileCondition(condition, code);
}

// The low four bits of mode choose the action, 1 to 5; anything else sets error 82 and returns
// -46. A positive compile result becomes the last error, together with Missed, and the call
// returns -7.
int32_t TResultSet::Search(const std::string& condition, uint16_t mode, TSearchCallback callback) {
  const uint16_t action = mode & 0x0F;
  if (action < 1 || action > 5) {
    SetLastError(82, "");
    return -46;
  }
  std::string code;
  if (int16_t err = CompileCondition(condition, code); err > 0) {
    SetLastError(static_cast<uint16_t>(err), Missed);
    return -7;
  }
  return SearchCode(code, mode, callback, TRangeUse::kAnyRange);
}

// Action 1 adds matching rows to SearchMarks, 2 toggles them, 3 removes them. Actions 4 and 5 stop
// at the first match: 4 returns to the starting row, while 5 stays on the match. Returns the match
// count, 0 or 1 for actions 4 and 5, or -7 when the condition fails on a row. The range argument
// is ignored.
int32_t TResultSet::SearchCode(std::string& code, uint16_t mode, TSearchCallback callback,
                               TRangeUse) {
  const uint16_t action = mode & 0x0F;
  if (action < 1 || action > 5) {
    SetLastError(82, "");
    return -46;
  }
  const int32_t saved = GetRecordNo();
  // The progress routine and the condition's host functions leave the
  // result set in place.
  const TableUse use(TableNo, ConditionSet | RelationSet);
  // The result set's own table joins ConditionSet before the locks are taken, so the lock set also
  // covers it.
  Include(ConditionSet, static_cast<int8_t>(TableNo));
  ScopedReadLocks locks(ConditionSet | RelationSet);
  ScopedCompareOptions compare(SearchCompareOptions(mode));

  const int32_t total = GetRowCount();
  int32_t matches = 0;
  bool stayed = false;
  // A row the condition cannot be evaluated on ends the search with -7 (the
  // last error is the evaluation's) and the marks as before it.
  MarkList marksBefore;
  // Only actions 1 to 3 change the marks. An empty mark list needs no copy, because the default
  // marksBefore is already empty.
  if (action <= 3 && !SearchMarks.Empty()) CopyMarkList(SearchMarks, marksBefore);
  bool failed = false;
  // The progress routine is called with 0 before the walk and after every examined row; any
  // nonzero answer stops the search.
  if (CallProgress(callback, 0, total) == 0) {
    int32_t examined = 0;
    // MoveBy steps as Step does, so in marked access only marked rows are examined. The loop ends
    // on -11 at the last row or on a failed read.
    for (int16_t r = First(); r > 0; r = MoveBy(1)) {
      ++examined;
      int16_t err = 0;
      uint16_t position = 0;
      const bool match = X_Passt(code, kCondFull, err, position);
      if (err != 0) {
        failed = true;
        break;
      }
      if (match) {
        ++matches;
        const int32_t row = pos_ + 1;
        if (action == 1 && !SearchMarks.Contains(row)) {
          SearchMarks.Append(row);
        } else if (action == 2) {
          // Remove fails only for a row that is not marked, so the row is then marked instead.
          if (!SearchMarks.Remove(row)) SearchMarks.Append(row);
        } else if (action == 3) {
          SearchMarks.Remove(row);
        } else if (action >= 4) {
          stayed = action == 5;
          break;
        }
      }
      if (CallProgress(callback, examined, total) != 0) break;
    }
  }
  if (!stayed) {
    // The starting row is restored by number. If that fails, pos_ goes past the end.
    if (SetRecordNo(saved) < 0) pos_ = RowCount();
  }
  if (failed) {
    if (action <= 3) SearchMarks = std::move(marksBefore);
    return -7;
  }
  return matches;
}

// ---------------------------------------------------------------------------
// Columns.

int16_t TResultSet::GetDataType(int16_t fieldNo) {
  // Returns -10 for an unknown field and 999 for a column not taken from a table.
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  return c->Kind == ckTable ? c->Definition.DataType : 999;
}

void TResultSet::GetRecord(uint8_t* dest) {
  // dest must hold RecBuf.size() bytes, the whole row buffer.
  if (dest != nullptr && !RecBuf.empty()) std::memcpy(dest, RecBuf.data(), RecBuf.size());
}

int16_t TResultSet::GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                                    int32_t& hasValue) {
  // GetRecord would copy RecBuf whole; a row buffer not yet sized to the
  // columns is read through that copy, which pads it with zeros.
  if (RecBuf.size() < static_cast<size_t>(GetRecordSize()))
    return TCursor::GetCurrentField(fieldNo, kind, dest, destSize, hasValue);
  return GetRecordField(RecBuf.data(), fieldNo, kind, dest, destSize, hasValue);
}

// A null rec reads the current row buffer. Table columns are converted at level 3, other columns
// at 999. An enumeration column read as text is looked up by its stored integer, and a value of 0
// or less gives empty text. The text is cut to destSize - 1 bytes, leaving room for the
// terminating zero or the leading length byte; with destSize 8, a 9-letter name keeps 7 letters. A
// failed assertion returns -203.
int16_t TResultSet::GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                                   int32_t destSize, int32_t& hasValue) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  if (rec == nullptr) rec = RecBuf.data();
  const uint8_t* field = rec + c->Position;
  const int16_t level = c->Kind == ckTable ? 3 : 999;
  try {
    bool isNull = false;
    if (c->Definition.DataType == kColEnum && (kind == kKindText || kind == kKindShortString) &&
        c->Kind == ckTable && OpenTable(c->TableNo) != nullptr && destSize > 0) {
      int32_t value = 0;
      FieldToGeneric(field, c->Definition, level, &value, sizeof value, isNull, kKindInteger);
      const TVdbRelation& t = TableAt(c->TableNo);
      std::string text =
          value > 0 ? t.GetEnumString(VRecNr(c->TableNo, static_cast<uint16_t>(c->ColumnNo)), value)
                    : std::string();
      text.resize(std::min<size_t>(text.size(), static_cast<size_t>(destSize - 1)));
      uint8_t* out = static_cast<uint8_t*>(dest);
      if (kind == kKindText) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
      } else {
        out[0] = static_cast<uint8_t>(text.size());
        std::memcpy(out + 1, text.data(), text.size());
      }
      // Here hasValue follows the text, not isNull, so an enumeration without a name counts as
      // having no value.
      hasValue = text.empty() ? 0 : 1;
      return 0;
    }
    FieldToGeneric(field, c->Definition, level, dest, destSize, isNull, static_cast<uint16_t>(kind));
    hasValue = isNull ? 0 : 1;
  } catch (const EAssertionFailed&) {
    return -203;
  }
  return 0;
}

// The name must be 1 to 9 decimal digits, so std::stoi cannot overflow an int32 (at most
// 999999999). "0" and any other text return -203.
int16_t TResultSet::GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                                     int32_t bufLen) {
  int32_t n = 0;
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return -203;
  n = std::stoi(name);
  if (n < 1) return -203;
  int32_t hasValue = 0;
  return GetRecordField(rec, n, kKindText, buf, bufLen, hasValue);
}

// Only a memo or blob column taken from a table qualifies, otherwise -10 is returned. The link
// value is read from the current row buffer in its native form. The second parameter is ignored.
int16_t TResultSet::GetMBRec(const std::string& columnName, uint16_t, FNr& tableNo,
                             int32_t& linkValue, uint16_t& colNo) {
  const int16_t n = FindField(columnName);
  const TCursorColumn* c = n > 0 ? Column(n) : nullptr;
  if (c == nullptr || c->Kind != ckTable ||
      (c->Definition.DataType != kColMemo && c->Definition.DataType != kColBlob))
    return -10;
  tableNo = c->TableNo;
  colNo = static_cast<uint16_t>(c->ColumnNo);
  int32_t hasValue = 0;
  return GetRecordField(RecBuf.data(), n, kKindNative, &linkValue, sizeof linkValue, hasValue);
}

int32_t TResultSet::GetMemo(int16_t fieldNo, std::string& text) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr || c->Kind != ckTable || c->Definition.DataType != kColMemo ||
      OpenTable(c->TableNo) == nullptr)
    return -1;
  // Cleared first, so only an error raised by this read turns the result into -1.
  MemoError = 0;
  GetMemoStr(c->TableNo, static_cast<uint16_t>(c->ColumnNo), text, -1, false);
  if (MemoError != 0) return -1;
  return static_cast<int32_t>(text.size());
}

}  // namespace vdb
