// The engine API's table-file routines: creating a table from column
// descriptions, opening, closing and describing open tables, and taking
// in other stations' changes.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbDetachedCursor.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

constexpr int kLinesPerPage = 18;
constexpr size_t kEnumValueMax = 20;
constexpr size_t kEnumValueCount = 15;
constexpr int kMaxLinkColumns = 9;

// Returns the file's size in bytes, or 0 when stat fails, so an index file that cannot be found
// adds nothing to a total.
int64_t FileSizeOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// A structure error of one column: engine error n with its item.
struct TCreateError {
  uint16_t Number;
  std::string Item;
};

// The layout position of the next line of the default input form.
struct TLayout {
  int Line = 0;
  int Page = 0;
  uint8_t Next() {
    if (++Line > kLinesPerPage) {
      ++Page;
      Line = 1;
    }
    return Position();
  }
  uint8_t Position() const {
    return static_cast<uint8_t>((Line & 0x1F) | ((Page & 4) << 3) | ((Page & 3) << 6));
  }
  // The column takes `more` further lines.
  void Further(int more, uint8_t& position) {
    if (more <= 0) return;
    if (Line + more > kLinesPerPage) {
      ++Page;
      Line = 1;
      position = Position();
      Line = 1 + more;
    } else {
      Line += more;
    }
  }
};

// The value list of an enumeration column: items separated by ",", each a
// word ("^" counting as a word character) or a text in quotes, which may
// hold blanks or a trailing "^"; at most 15 values of at most 20 characters,
// an empty value stored as one blank, the rest of a longer list ignored.
// False when the list cannot be read: an item followed by anything but ","
// or the end, or a quote left open.
bool EnumValues(const std::string& spec, std::vector<std::string>& values) {
  // An empty spec gives no values and true; BuildColumns then finds width 0 for the enumeration
  // and reports error 143.
  values.clear();
  if (spec.empty()) return true;
  // ExtChar is a shared setting of the word reader; it is restored on every exit, as each break
  // leads to the line before the return.
  const char savedExt = ExtChar;
  ExtChar = '^';
  auto skipBlanks = [&spec](uint16_t& pos) {
    while (pos <= spec.size() && spec[pos - 1] == ' ') ++pos;
  };
  bool ok = true;
  // pos is 1-based: spec[pos - 1] is the character at pos, and pos > spec.size() means the end.
  uint16_t pos = 1;
  // After 15 values the loop ends without reading the rest.
  while (values.size() < kEnumValueCount) {
    skipBlanks(pos);
    const char first = pos <= spec.size() ? spec[pos - 1] : '\0';
    const bool quoted = first == '\'' || first == '"';
    std::string word;
    NextWord(spec, pos, word);
    if (quoted) {
      // The word reader stops on the closing quote.
      if (pos > spec.size() || spec[pos - 1] != first) {
        ok = false;
        break;
      }
      ++pos;
    }
    word = word.substr(0, kEnumValueMax);
    values.push_back(word.empty() ? std::string(" ") : word);
    skipBlanks(pos);
    if (pos > spec.size()) break;
    if (spec[pos - 1] != ',') {
      ok = false;
      break;
    }
    ++pos;
  }
  ExtChar = savedExt;
  return ok;
}

// Compiles a range "low, high" into its bounds; 0 or the engine error.
uint16_t RangeBounds(const std::string& text, double& low, double& high) {
  // TransForm must succeed and leave code, else error 70. Both bounds must evaluate to result type
  // 3, else error 61; their bytes are copied into the doubles.
  std::string code = text.substr(0, kShortStringMax);
  TableSet files = 0;
  if (TransForm(code, files) != 0 || code.empty()) return 70;
  uint8_t res[kValueBufferSize] = {};
  uint16_t type = 0, dep = 0, pos = 1;
  if (Berechne(code, pos, 0, res, type, dep) > 0 || type != 3) return 61;
  std::memcpy(&low, res, sizeof low);
  // Text must remain after the low bound. A kTokAnd token between the bounds is skipped when
  // present.
  if (pos > code.size()) return 70;
  if (static_cast<uint8_t>(code[pos - 1]) == kTokAnd) ++pos;
  if (Berechne(code, pos, 0, res, type, dep) > 0 || type != 3) return 61;
  std::memcpy(&high, res, sizeof high);
  return 0;
}

// Checks the record-id index definition against the new table as table 1
// of a private open-table array.
bool CheckIdDefinition(TVdbRelation& d, const std::string& spec, IndexDefinition& def) {
  // Runs CheckIV with d as table 1 while the guard is alive; ExitTable(1) runs before returning on
  // both the passing and the failing path.
  ScopedSoleTable sole(d);
  InitTable(1);
  const bool ok = CheckIV(1, spec, def);
  ExitTable(1);
  return ok;
}

// Fills the new table's columns from the callback; false with err set on a
// structure error.
bool BuildColumns(TVdbRelation& d, uint16_t fieldCount, TFieldSpecCallback callback,
                  void* userData, FNr sourceRltn, std::string& idSpec, TCreateError& err) {
  TLayout layout;
  int links = 0;
  // Summed in 32 bits and clamped when stored, so the 16-bit RecordSize cannot wrap back into the
  // allowed range.
  uint32_t recordSize = 0;
  for (uint16_t n = 1; n <= fieldCount; ++n) {
    TFieldSpec spec{};
    // Columns are numbered from 1; the host fills spec for column n.
    CallHostCode([&] { callback(n, spec, userData); });
    const std::string label = ApiText(spec.Name, kColumnNameMax);
    const std::string expression = ApiText(spec.Expression);
    const std::string extraText = ApiText(spec.Specification);
    TColumnDefinition c;
    c.FormX = 1;
    // The label gets ": " and is cut to kColumnNameMax, so a label of full length loses the
    // suffix.
    c.Name = (label + ": ").substr(0, kColumnNameMax);
    c.DataType = static_cast<uint8_t>(spec.DataType & 0xFF);
    c.ColumnFlags = spec.ColumnFlags;
    c.FormLine = layout.Next();
    // Says whether the column may take the extra null byte added after the switch.
    bool nullFlag = true;
    const int nameLen = static_cast<int>(c.Name.size());
    switch (c.DataType) {
      case kColChar:
        c.Size = 0;
        c.Width = 1;
        nullFlag = false;
        break;
      case kColString:
        nullFlag = false;
        // A string of size 1 becomes a char column. Its formula and range flags are dropped, so
        // the checks after the switch make no formula or range record for it.
        if (spec.Size == 1) {
          c.DataType = kColChar;
          c.Size = 0;
          c.Width = 1;
          c.ColumnFlags &= static_cast<uint8_t>(~(kFlagFormula | kFlagRange));
          break;
        }
        // Tables below level 3 take strings of at most 255 characters.
        if (d.Level < 3 && spec.Size > 255) {
          err = {57, label};
          return false;
        }
        c.Size = spec.Size;
        // The width is the room left on a 78-character line after the name, at least 1 and at most
        // the size. E.g. a 6-character name and size 100 give width 72; 72 < 100, so Further((100
        // - 1) / 72 = 1) adds one line.
        c.Width = static_cast<uint16_t>(std::min<int>(std::max(78 - nameLen, 1), spec.Size));
        if (c.Width < c.Size) layout.Further((c.Size - 1) / c.Width, c.FormLine);
        break;
      case kColSmallInt:
        c.Size = 1;
        c.Width = 10;
        break;
      case kColLongInt:
      case kColDateTime:
        if (d.Level < 3) {
          err = {57, label};
          return false;
        }
        // Sizes here are one less than the bytes counted in the record (recordSize adds Size + 1);
        // e.g. a long int counts 4 bytes.
        c.Size = c.DataType == kColLongInt ? 3 : 7;
        c.Width = 10;
        break;
      case kColFloat:
        // The float size depends on the level: 5 below level 2, otherwise 7. The width is 0xF0
        // plus the low 4 bits of spec.Size.
        c.Size = d.Level < 2 ? 5 : 7;
        c.Width = static_cast<uint16_t>(0xF0 + (spec.Size & 0xF));
        break;
      case kColByte:
        c.Size = 0;
        c.Width = 10;
        break;
      case kColBoolean:
        c.Size = 0;
        c.Width = 4;
        break;
      case kColDate:
        c.Size = 3;
        c.Width = 10;
        break;
      case kColTime:
        c.Size = 1;
        c.Width = 5;
        break;
      case kColMemo:
      case kColBlob:
        c.Size = 3;
        c.Width = 4;
        break;
      case kColEnum: {
        SelRec sel;
        sel.ColNo = n;
        if (!EnumValues(extraText, sel.Values)) {
          err = {57, label};
          return false;
        }
        c.Size = 0;
        // 0xF0 plus the number of values, e.g. 3 values give 0xF3; no values gives width 0 and
        // error 143.
        c.Width = sel.Values.empty() ? 0 : static_cast<uint16_t>(0xF0 + sel.Values.size());
        if (!sel.Values.empty()) d.EnumList.push_back(std::move(sel));
        break;
      }
      case kColAutoInc:
        // The extra text is the record-id index definition, checked later by CheckIdDefinition;
        // without it error 145 is reported.
        if (extraText.empty()) {
          err = {145, label};
          return false;
        }
        c.Size = 3;
        c.Width = 10;
        nullFlag = false;
        // A later auto-increment column overwrites idSpec, AutoIncColumn and LastAutoInc, so the
        // last such column is the one recorded.
        idSpec = extraText;
        d.HasAutoInc = true;
        d.AutoIncColumn = n;
        d.IdIndexUnique = (spec.ColumnFlags & kFlagByType) != 0;
        // The starting value joins Size as the low 16 bits with SizeHigh as the high 16; e.g. Size
        // 2 and SizeHigh 1 give 65538.
        d.LastAutoInc = static_cast<int32_t>(spec.Size | (uint32_t{spec.SizeHigh} << 16));
        break;
      case kColLink:
        // A tenth link column fails with error 73.
        if (++links > kMaxLinkColumns) {
          err = {73, label};
          return false;
        }
        c.Name = (label + "(" + extraText + ")").substr(0, kColumnNameMax);
        // The field holds the 32-bit record id of the linked record.
        c.Size = 3;
        c.Width = 1;
        nullFlag = false;
        break;
      case kColRelation: {
        // The related table's name becomes part of an automatic label,
        // which cannot hold "=".
        if (extraText.empty() || extraText.find('=') != std::string::npos) {
          err = {57, label};
          return false;
        }
        c.Size = 0;
        c.Width = 0;
        nullFlag = false;  // its size marks whether its relation table is resolved
        // Reserves the lines that 254 characters take at this name's line width; e.g. an
        // 8-character name gives 254 / 70 = 3 further lines.
        layout.Further(254 / std::max(78 - nameLen, 1), c.FormLine);
        // AddNewRelField registers the relation field unless the source table already has the
        // relation table for this label. Any registered field makes VdbRltnCreate require an
        // auto-increment column.
        const bool exists = sourceRltn != 0 && ValidRltnHdl(sourceRltn) &&
                            HasRelTable(sourceRltn, d.CalcRelTableName(label));
        if (!exists) AddNewRelField(n, extraText);
        break;
      }
      default:
        // An unknown type is reported as error 144, with the type number as the item.
        err = {144, std::to_string(c.DataType)};
        return false;
    }
    // Only number-class columns carry a null byte; a memo or blob field
    // keeps its block-number size (its length tells 2- from 4-byte links).
    if ((spec.ColumnFlags & kFlagByType) != 0 && nullFlag && c.DataType < A_Norm.size() &&
        A_Norm[c.DataType] == 3)
      ++c.Size;
    // Only relation columns may have width 0; they add nothing to the record size.
    if (c.Width == 0 && c.DataType != kColRelation) {
      err = {143, label};
      return false;
    }
    if (c.Width != 0) recordSize += c.Size + 1u;
    if ((c.ColumnFlags & kFlagFormula) != 0) d.FormulaList.push_back(ForRec{"", n, expression});
    if ((c.ColumnFlags & kFlagRange) != 0) {
      BereichsRec r;
      r.ColNo = n;
      // The range's error number (70 or 61) is reported with the column label.
      if (uint16_t e = RangeBounds(expression, r.Low, r.High); e != 0) {
        err = {e, label};
        return false;
      }
      d.RangeList.push_back(r);
    }
    d.Columns.push_back(std::move(c));
  }
  d.ColumnCount = fieldCount;
  // A sum above kMaxRecordSize is stored as kMaxRecordSize + 1, which VdbRltnCreate rejects.
  d.RecordSize = static_cast<uint16_t>(std::min<uint32_t>(recordSize, kMaxRecordSize + 1u));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creating.

namespace calls {

// Checks in order: the language driver, the callback, the level and column count, the columns, the
// relation fields, the record size and the record-id index. The table is created only when all
// pass; each failure returns before anything is written.
int16_t VdbRltnCreate(const char* fileName, const char* langDriver, const char* password,
                      int32_t key, uint16_t tableLevel, uint16_t fieldCount,
                      TFieldSpecCallback callback, void* userData, int8_t sourceRltn) {
  const std::string driver = ApiText(langDriver);
  // An empty driver name is accepted; any other must pass TestLangDriver, else error 138 is
  // reported.
  if (!driver.empty() && TestLangDriver(driver) == 0) {
    SetLastError(138, driver);
    return VDB_COULD_NOT_CREATE_RELATION;
  }
  if (callback == nullptr) return VDB_INVALID_PARAMETER;
  if (tableLevel < 1 || tableLevel > 3 || fieldCount < 1 || fieldCount > kMaxColumnCount) {
    SetLastError(117, ApiText(fileName));
    return VDB_COULD_NOT_CREATE_RELATION;
  }
  // ClrRelLabels runs on every return from here on, after CreateNewTable as well as on each
  // failure.
  struct Cleanup {
    ~Cleanup() { ClrRelLabels(); }
  } cleanup;
  TVdbRelation d;
  d.Level = static_cast<int16_t>(tableLevel);
  std::string idSpec;
  TCreateError err{0, ""};
  // Zero or a negative handle means no source table.
  const FNr source = sourceRltn > 0 ? static_cast<FNr>(sourceRltn) : 0;
  bool ok = BuildColumns(d, fieldCount, callback, userData, source, idSpec, err);
  // Relation fields need an auto-increment column; the error 57 has no item.
  if (ok && HasRelFields() && !d.HasAutoInc) {
    err = {57, ""};
    ok = false;
  }
  if (!ok) {
    Missed = err.Item;
    DoError(err.Number);
    return VDB_COULD_NOT_CREATE_RELATION;
  }
  if (d.RecordSize < 1 || d.RecordSize > kMaxRecordSize) {
    SetLastError(117, ApiText(fileName));
    return VDB_COULD_NOT_CREATE_RELATION;
  }
  if (d.HasAutoInc) {
    IndexDefinition def{};
    if (!CheckIdDefinition(d, idSpec, def)) {
      // The last error is set from IndDefError only when it is nonzero and ErrorPos is 0;
      // otherwise it is left as CheckIV left it.
      if (IndDefError != 0 && ErrorPos == 0) SetLastError(static_cast<uint16_t>(IndDefError), idSpec);
      return VDB_INVALID_INDEX_DEFINITION;
    }
    // Copies as many definition bytes as AutoIncIndication holds.
    std::memcpy(d.AutoIncIndication.data(), def.data(), d.AutoIncIndication.size());
  }
  d.LangDriver = driver.substr(0, 3);
  // The password is cut to the scramble length and scrambled before it reaches CreateNewTable.
  std::string scrambled = ApiText(password).substr(0, kPasswordScrambleLen);
  ScramblePassWord(scrambled);
  // Cleared so that only an error raised by CreateNewTable counts.
  IO_Error = 0;
  CreateNewTable(d, ApiText(fileName), scrambled, key, static_cast<int8_t>(source), rfmList);
  if (IO_Error != 0) return VDB_COULD_NOT_CREATE_RELATION;
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing.

int16_t VdbRltnOpen(const char* fileName, const char* password, int32_t key, uint16_t mode) {
  const std::string name = ApiText(fileName);
  // Up to 40 characters are read, then cut to the scramble length.
  const std::string pw = ApiText(password, 40).substr(0, kPasswordScrambleLen);
  // Tables open before this call; on failure only the tables added since then are closed.
  const TableSet before = GetCurrentRltnSet();
  // A slot number above kMaxTables means no free slot: error 94.
  const FNr t = FirstFreeTable();
  if (t > kMaxTables) {
    SetLastError(94, "");
    return VDB_OUT_OF_MEMORY;
  }
  int16_t e = 0;
  try {
    e = OeffneDatei(static_cast<int8_t>(t), mode, name, pw, key, true);
  } catch (...) {
    // No file handle left, no memory: the table is not opened, and the
    // cause is the last error.
    return ApiException(ResultCode::CannotOpenTable);
  }
  if (e != 0) {
    // Maps engine errors 115, 38 and 35 to their results; any other error gives
    // VDB_CANNOT_OPEN_TABLE.
    switch (e) {
      case 115:
        return VDB_RELATION_READ_ONLY;
      case 38:
        return VDB_INVALID_PASSWORD;
      case 35:
        return VDB_RELATION_ALREADY_OPEN;
      default:
        return VDB_CANNOT_OPEN_TABLE;
    }
  }
  CountOpenedTable(t);
  Check(FilesOffen >= t, "Open table count below the new table in VdbEng");
  CheckFiles(t);
  if (DoOpenRelFiles) {
    const int16_t r = OpenRelationTables();
    if (r != 0) {
      // Closes the new table and any relation tables opened for it; tables open before the call
      // stay open.
      CloseFiles(GetCurrentRltnSet() & ~before);
      return VDB_RELATION_TABLE_NOT_FOUND;
    }
  }
  // The slot number is the handle.
  return static_cast<int16_t>(t);
}

// Opens the relation table of each relation column that has width 0 and whose table file is not
// open yet. It uses the owning table's directory and open mode, with no password and key 0. The
// loop bound FilesOffen is read again on each pass.
int16_t OpenRelationTables() {
  for (FNr t = 1; t <= FilesOffen; ++t) {
    const TVdbRelation* rel = OpenTable(t);
    if (rel == nullptr) continue;
    TableSet opened = 0;
    // Columns, directory and mode are copied before other tables are opened.
    const std::vector<TColumnDefinition> columns = rel->Columns;
    const std::string dir = rel->Directory;
    const uint16_t mode = rel->OpenMode;
    for (const TColumnDefinition& c : columns) {
      if (c.DataType != kColRelation || c.Width != 0) continue;
      const std::string relName = dir + rel->CalcRelTableName(LabString(c.Name));
      if (FileNumber(relName) > 0) continue;
      const FNr n = FirstFreeTable();
      if (n > kMaxTables) {
        // Closes only the tables opened for this table; relation tables opened for earlier tables
        // stay open, and VdbRltnOpen closes them through its before set.
        CloseFiles(opened);
        return VDB_OUT_OF_MEMORY;
      }
      if (OeffneDatei(static_cast<int8_t>(n), mode, relName, "", 0, true) != 0) {
        CloseFiles(opened);
        return VDB_CANNOT_OPEN_TABLE;
      }
      CountOpenedTable(n);
      Include(opened, static_cast<int8_t>(n));
    }
    // Relation columns resolved before their table was open are resolved
    // again, now linked to it.
    if (opened != 0) {
      UncheckFiles(1);
      CheckFiles(1);
    }
  }
  return 0;
}

int16_t VdbRltnClose(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  // A table held by host code is refused as locked.
  if (HostHoldsTable(static_cast<FNr>(rltn))) return VDB_RECORD_LOCKED;
  // The next table opened takes the closed table's number: a handle left on
  // it would read that table into buffers laid out for this one. Its calls
  // are refused from now on (those that change records with -17, as for a
  // table that is not open).
  DetachCursorsOf(static_cast<FNr>(rltn), VDB_INVALID_RELATION_HANDLE,
                  "Table \"" + TableAt(rltn).FileName + "\" was closed");
  int16_t err = 0;
  // UncheckFiles comes before CloseDB. CheckFiles runs again only while tables remain open.
  UncheckFiles(1);
  CloseDB(rltn, err);
  if (FilesOffen > 0) CheckFiles(1);
  if (err != 0) {
    SetLastError(static_cast<uint16_t>(err), "");
    return VDB_COULD_NOT_CLOSE_RELATION;
  }
  return VDB_OK;
}

int16_t VdbRltnCloseAll() {
  // A first pass refuses if any table is held, so either nothing is closed or everything is.
  for (FNr t = 1; t <= kMaxTables; ++t)
    if (TableInSlot(t) != nullptr && HostHoldsTable(t)) return VDB_RECORD_LOCKED;
  for (int h = 1; h <= kMaxCursors; ++h) {
    if (Browsers[h] == nullptr) continue;
    Browsers[h]->Close();
    Browsers.Clear(h);
  }
  // The full set closes every table; then relation records are cleared and the language driver is
  // reset to "*".
  CloseFiles(~TableSet{0});
  ClrRelRec();
  TheLanguageDriver = "*";
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Information.

int16_t VdbGetNumRelations() { return FilesOffen; }

int16_t VdbGetRltnHdl(const char* fileName) {
  const int n = FileNumber(ApiText(fileName));
  // A result of 0 means no open table has this name.
  return static_cast<int16_t>(n > 0 ? n : 0);
}

int16_t VdbRltnGetName(int8_t rltn, char* buffer, uint16_t bufLen, bool withExtension) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  std::string name = TableAt(rltn).FileName;
  // Cuts at the first '.'; a name without one is kept whole.
  if (!withExtension) name = name.substr(0, name.find('.'));
  CopyToBuffer(name, buffer, bufLen);
  return VDB_OK;
}

int16_t VdbRltnGetDir(int8_t rltn, char* buffer, uint16_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  CopyToBuffer(TableAt(rltn).Directory, buffer, bufLen);
  return VDB_OK;
}

int16_t VdbRltnGetCountTables(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  int16_t n = 0;
  // Counts the cursors whose table is this one.
  for (int h = 1; h <= kMaxCursors; ++h)
    if (Browsers[h] != nullptr && Browsers[h]->TableNo == static_cast<FNr>(rltn)) ++n;
  return n;
}

int16_t VdbRltnGetLinkIndex(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  // The link search index only for a table with a link parent, else 0.
  return TableAt(rltn).LinkParent != 0 ? TableAt(rltn).LinkSearchIndex : 0;
}

namespace {

// "FILE.dat[part, part]": a part is the column's label, for a string part
// ":" and its length in characters; a computed key "(expression)".
std::string IndexDescriptionText(FNr t, const uint8_t* def) {
  TVdbRelation& rel = TableAt(t);
  std::string text = rel.FileName + "[";
  // Parts are read until a column of 0 or kKeyParts parts; a computed key ends the list.
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t col = PartColumn(def, i);
    if (col == 0) break;
    if (i > 1) text += ", ";
    if (col == kPartComputed) {
      text += "(" + ComputedKeyText(def) + ")";
      break;
    }
    // Only the low 14 bits give the column number; a number outside the columns adds no label.
    const uint16_t c = static_cast<uint16_t>(col) & 0x3FFF;
    if (c >= 1 && c <= rel.Columns.size()) text += LabString(rel.Columns[c - 1].Name);
    if (PartType(def, i) == kColString)
      text += ":" + std::to_string(std::max<int>(PartLength(def, i) - 1, 0));
  }
  return (text + "]").substr(0, kShortStringMax);
}

}  // namespace

int16_t VdbRltnGetParentRltn(int8_t rltn, char* buffer, uint16_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  // The buffer is emptied first, so it holds "" on every return of 0.
  CopyToBuffer("", buffer, bufLen);
  const FNr t = static_cast<FNr>(rltn);
  TVdbRelation& rel = TableAt(t);
  const FNr parent = rel.LinkParent;
  // Returns 0 for the table FileNo names, or when there is no valid parent.
  if (t == FileNo || parent == 0 || !ValidRltnHdl(parent)) return 0;
  // With no buffer only the parent's handle is returned, and no index is checked.
  if (buffer != nullptr) {
    const uint8_t idx = rel.LinkSearchIndex;
    if (!CheckIndexOpen(t, idx, false) || rel.Indexes[idx] == nullptr)
      return VDB_INDEX_NOT_AVAILABLE;
    // The child's link index, "=", then the parent's link key, cut to kShortStringMax.
    const std::string text = IndexDescriptionText(t, rel.Indexes[idx]->Def()) + "=" +
                             IndexDescriptionText(parent, rel.LinkKey.data());
    CopyToBuffer(text.substr(0, kShortStringMax), buffer, bufLen);
  }
  return parent;
}

int16_t VdbRltnGetRelationTableName(int8_t rltn, const char* columnName, char* buffer,
                                    int32_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  CopyToBuffer(TableAt(rltn).CalcRelTableName(ApiText(columnName, kColumnNameMax)), buffer, bufLen);
  return VDB_OK;
}

int16_t VdbRltnIsAdlRltn(int8_t rltn) {
  return ValidRltnHdl(rltn) && TableAt(rltn).HasAutoInc ? 1 : 0;
}

void VdbRltnGetInfo(int8_t rltn, TRltnInfoBlock& info) {
  // For a bad handle info is left as it was.
  if (!ValidRltnHdl(rltn)) return;
  TVdbRelation& rel = TableAt(rltn);
  std::memset(&info, 0, sizeof info);
  CopyToBuffer(rel.Directory, info.Path, sizeof info.Path - 1);
  CopyToBuffer(rel.FileName, info.FileName, sizeof info.FileName - 1);
  info.RecordCount = RelationRecordCount(static_cast<FNr>(rltn));
  info.VisibleColumns = rel.GetFieldCount();
  info.RecordSize = rel.RecordSize;
  // Negative file sizes count as 0.
  const int64_t data = rel.DataFile != nullptr ? LowFileSize(*rel.DataFile) : 0;
  int64_t total = std::max<int64_t>(data, 0);
  // Only indexes that are open add their size, measured by path with stat.
  for (int i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (rel.Indexes[i] == nullptr || !CheckIndexOpen(static_cast<FNr>(rltn), static_cast<uint8_t>(i), false))
      continue;
    std::string path;
    uint8_t fileMode = 0;
    GetIndPath(static_cast<FNr>(rltn), static_cast<uint8_t>(i), path, fileMode);
    total += std::max<int64_t>(FileSizeOnDisk(path), 0);
  }
  if (rel.MemoFile != nullptr) total += std::max<int64_t>(LowFileSize(*rel.MemoFile), 0);
  if (rel.BlobFile != nullptr) total += std::max<int64_t>(LowFileSize(*rel.BlobFile), 0);
  // Sizes are whole KiB, rounded down; e.g. 5000 bytes give 4.
  info.DataSize = static_cast<int32_t>(std::max<int64_t>(data, 0) / 1024);
  info.TotalSize = static_cast<int32_t>(total / 1024);
  info.MemoIntact = rel.MemoDamaged ? 0 : 1;
  info.BlobIntact = rel.BlobDamaged ? 0 : 1;
}

// Sends this station's changes first. While OnMonitor is set it returns 0 without looking for
// other stations' changes.
int16_t VdbRegisterModifications() {
  SendFiles();
  if (OnMonitor) return 0;
  int16_t count = 0;
  // Each table is checked at most once, even when several cursors use it.
  TableSet handled = 0;
  for (int h = 1; h <= kMaxCursors; ++h) {
    TCursor* c = Browsers[h].get();
    if (c == nullptr) continue;
    // Only tables that take part in some cursor's sets are checked.
    const TableSet sets = c->RelationSet | c->FormulaSet | c->LinkedSet | c->ConditionSet |
                          c->EmbeddedSet;
    for (FNr t = 1; t <= FilesOffen; ++t) {
      if (OpenTable(t) == nullptr || !InSet(sets, static_cast<int8_t>(t)) ||
          InSet(handled, static_cast<int8_t>(t)))
        continue;
      Include(handled, static_cast<int8_t>(t));
      int32_t changeCounter = 0, recordCount = 0;
      uint16_t indexCount = 0;
      // A changed table is reloaded and its browsers are marked dirty; the result counts such
      // tables.
      if (MustUpdate(t, changeCounter, recordCount, indexCount)) {
        UpdateFile(t, changeCounter, recordCount, indexCount);
        DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
        ++count;
      }
    }
    // Inside a bulk call's unit on the table (host code it called) the
    // record layer refuses them: the appends keep waiting.
    if (!c->PendingAppends.empty() && ValidRltnHdl(c->TableNo)) {
      // The pending appends are cleared only while the write lock is held, and the cursor is then
      // marked dirty.
      if (LockGuard lock = TryWriteLock(c->TableNo)) {
        ClrList(static_cast<int8_t>(h));
        c->Dirty = true;
      }
    }
  }
  return count;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

namespace {

// A table opened by a call that then answers a failure.
void CloseOpened(int16_t rltn) { (void)calls::VdbRltnClose(static_cast<int8_t>(rltn)); }

}  // namespace

// Each entrance runs its calls:: routine through Entered; only the open uses EnteredMaking, with
// CloseOpened.
int16_t VdbRltnCreate(const char* fileName, const char* langDriver, const char* password,
                      int32_t key, uint16_t tableLevel, uint16_t fieldCount,
                      TFieldSpecCallback callback, void* userData, int8_t sourceRltn) {
  return Entered(calls::VdbRltnCreate, fileName, langDriver, password, key, tableLevel, fieldCount,
                 callback, userData, sourceRltn);
}
int16_t VdbRltnOpen(const char* fileName, const char* password, int32_t key, uint16_t mode) {
  return EnteredMaking(calls::VdbRltnOpen, CloseOpened, fileName, password, key, mode);
}
int16_t OpenRelationTables() { return Entered(calls::OpenRelationTables); }
int16_t VdbRltnClose(int8_t rltn) { return Entered(calls::VdbRltnClose, rltn); }
int16_t VdbRltnCloseAll() { return Entered(calls::VdbRltnCloseAll); }
int16_t VdbGetNumRelations() { return Entered(calls::VdbGetNumRelations); }
int16_t VdbGetRltnHdl(const char* fileName) { return Entered(calls::VdbGetRltnHdl, fileName); }
int16_t VdbRltnGetName(int8_t rltn, char* buffer, uint16_t bufLen, bool withExtension) {
  return Entered(calls::VdbRltnGetName, rltn, buffer, bufLen, withExtension);
}
int16_t VdbRltnGetDir(int8_t rltn, char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbRltnGetDir, rltn, buffer, bufLen);
}
int16_t VdbRltnGetCountTables(int8_t rltn) { return Entered(calls::VdbRltnGetCountTables, rltn); }
int16_t VdbRltnGetLinkIndex(int8_t rltn) { return Entered(calls::VdbRltnGetLinkIndex, rltn); }
int16_t VdbRltnGetParentRltn(int8_t rltn, char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbRltnGetParentRltn, rltn, buffer, bufLen);
}
int16_t VdbRltnGetRelationTableName(int8_t rltn, const char* columnName, char* buffer,
                                    int32_t bufLen) {
  return Entered(calls::VdbRltnGetRelationTableName, rltn, columnName, buffer, bufLen);
}
int16_t VdbRltnIsAdlRltn(int8_t rltn) { return Entered(calls::VdbRltnIsAdlRltn, rltn); }
void VdbRltnGetInfo(int8_t rltn, TRltnInfoBlock& info) {
  return Entered(calls::VdbRltnGetInfo, rltn, info);
}
int16_t VdbRegisterModifications() { return Entered(calls::VdbRegisterModifications); }

}  // namespace vdb
