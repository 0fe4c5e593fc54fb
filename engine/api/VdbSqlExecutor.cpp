#include "engine/api/VdbSqlExecutor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/VdbEngHooks.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Formeln.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/query/VdbResultSet.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// Attempts at a free name for a temporary result table.
constexpr int kTempNameTries = 100;
// Engine errors recorded by the executor.
constexpr uint16_t kErrUnknownIdentifier = 50;
constexpr uint16_t kErrDuplicateKey = 30;

// The engine error of a value list that does not fit its columns.
uint16_t ValueCountError(size_t values, size_t columns) {
  return static_cast<uint16_t>(values > columns ? kSqlErrTooManyValues : kSqlErrTooFewValues);
}

int8_t FreeCursorSlot() {
  for (int h = 1; h <= kMaxCursors; ++h)
    if (Browsers[h] == nullptr) return static_cast<int8_t>(h);
  return 0;
}

// Closes the cursor of slot h and empties the slot (never a temporary
// table's last cursor: those go through VdbTableDelete).
void FreeCursor(int8_t h) {
  if (Browsers[h] == nullptr) return;
  Browsers[h]->Close();
  Browsers.Clear(h);
}

// The labels of the select list as written, one per line (empty: none).
// Given to the cursors as column names: the quoted form of the native
// texts would make names without a label.
std::string ResultLabels(const TSqlSelectStatement& s) {
  std::string out;
  for (size_t i = 0; i < s.Labels.size(); ++i) {
    if (i > 0) out += '\n';
    out += s.Labels[i];
  }
  return out;
}

// The index of table t whose key is exactly the order list (columns and
// directions); 0 when none.
int16_t IndexForOrder(FNr t, const std::string& order) {
  TVdbRelation& rel = TableAt(t);
  const int16_t n = rel.FindIndex(order);
  if (n <= 0 || rel.Indexes[n] == nullptr) return 0;
  IndexDefinition want{};
  if (!CheckIV(t, order, want)) return 0;
  // The index layer matches columns only; a descending order read along an
  // ascending index would come out reversed.
  const uint8_t* have = rel.Indexes[n]->Def();
  for (int k = 1; k <= kKeyParts; ++k) {
    const int16_t a = PartColumn(want.data(), k);
    if (a == 0 || a == kPartComputed) break;
    const bool wantDesc = (static_cast<uint16_t>(a) & kPartDescending) != 0;
    const bool haveDesc = (static_cast<uint16_t>(PartColumn(have, k)) & kPartDescending) != 0;
    if (wantDesc != haveDesc) return 0;
  }
  return n;
}

// Opens the live table cursor of OpenQueryCursor in slot h; its result.
// The columns come from keep where they fit, and are kept there.
int16_t OpenLiveCursor(int8_t h, FNr rltn, int16_t index, const std::string& columns,
                       const std::string& labels, const std::string& links,
                       const std::string& where, const std::string& order,
                       TResultSetSetup* keep) {
  Browsers.Put(h, std::make_unique<TBrowser>(h));
  ScopedExit free([h] { FreeCursor(h); });
  auto* b = static_cast<TBrowser*>(Browsers[h].get());
  b->TableNo = rltn;
  // rltn is what links names when the engine API reads links whole.
  const bool linksWhole =
      links.size() <= kShortStringMax && std::strlen(links.c_str()) == links.size();
  if (keep != nullptr && keep->Fits(columns, labels, links, order, linksWhole ? rltn : 0) &&
      keep->TableNos.size() == 1 && keep->TableNos[0] == rltn) {
    b->SetColumns(keep->CursorColumns);
  } else {
    const int16_t r = b->SetColumns(columns, labels);
    if (r < 0) return r;
    if (keep != nullptr) keep->KeepColumns(*b, columns, labels, links, order, {links}, {rltn});
  }
  b->Open();
  if (!where.empty()) {
    // Marked straight through the cursor, as the engine API would mark it
    // (a NUL from a parameter value cuts the text there), finding every
    // record the condition accepts.
    const int32_t marked =
        b->Mark(where.substr(0, where.find('\0')), 1, nullptr, TRangeUse::kEveryMatch);
    if (marked < 0) return VDB_INVALID_QUERY;
    // A sort that fails would leave the records in another order than asked.
    if (!order.empty() && VdbTableSortMarkedRecs(h, order.c_str()) != 0) return VDB_INVALID_QUERY;
    if (b->UseSearchMarks() != 0) return VDB_INVALID_QUERY;
  } else if (index > 0) {
    const std::string name = TableAt(rltn).Indexes[index]->FileName.substr(0, kIndexFileNameMax);
    if (b->SetAccess(name, false) != 0) return VDB_INVALID_QUERY;
  }
  free.Dismiss();
  return h;
}

// Prepares a query result set in the free cursor slot h and, with
// evaluate, opens it as how says. h or a negative result code (the slot is
// empty again).
int16_t OpenResultSet(int8_t h, const std::string& columns, const std::string& labels,
                      const std::string& links, const std::string& joinComparisons,
                      const std::string& where, const std::string& order, TQueryEvaluation how,
                      bool evaluate, TResultSetSetup* keep = nullptr,
                      const std::vector<std::string>& joinConditions = {}) {
  Browsers.Put(h, std::make_unique<TResultSet>(h));
  ScopedExit free([h] { FreeCursor(h); });
  auto* rs = static_cast<TResultSet*>(Browsers[h].get());
  const int16_t r =
      rs->Prepare(columns, labels, links, where, order, keep, joinComparisons, joinConditions);
  if (r < 0) return r;
  if (evaluate) rs->Open(how);
  free.Dismiss();
  return h;
}

// The columns of a temporary result table: the result set's, then the
// record-id column whose index is the order.
struct TResultSpecSource {
  TResultSet* ResultSet;
  std::string Order;
};

void GetResultFieldSpec(uint16_t fieldNo, TFieldSpec& spec, void* userData) {
  const auto* src = static_cast<const TResultSpecSource*>(userData);
  std::memset(&spec, 0, sizeof spec);
  if (fieldNo <= src->ResultSet->GetCountFields()) {
    src->ResultSet->GetFieldSpec(fieldNo, spec);
    return;
  }
  spec.FieldNo = fieldNo;
  std::strncpy(spec.Name, "_RecordId", sizeof spec.Name - 1);
  std::strncpy(spec.Specification, src->Order.c_str(), sizeof spec.Specification - 1);
  spec.DataType = kColAutoInc;
  spec.Size = 1;  // the first record id
}

// A run of rows of the grouped query, written as one record of the
// temporary table when the HAVING condition holds. The record is built
// first, so that HAVING can read the group's result columns from it.
struct TGroupWriter {
  TResultSet& ResultSet;
  FNr Temp;
  std::string Having;  // compiled; empty: every group
  std::vector<uint8_t> Row;
  int16_t Error = 0;  // the first failure: a write or an evaluation error

  void Write() {
    TVdbRelation& rel = TableAt(Temp);
    NewDat(Temp);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    rel.CurrentRecord = 0;
    SetAutoNum(Temp);
    Row.assign(ResultSet.RecSize, 0);
    ResultSet.FillAggregateRecord(Row.data());
    // Field by field: the result set's row and the table's record lay out
    // their nullable columns each in their own way.
    std::vector<TColumnDefinition> defs;
    for (const TCursorColumn& c : ResultSet.Columns) defs.push_back(c.Definition);
    for (uint16_t c = 1; c <= defs.size() && c < rel.Columns.size(); ++c) {
      uint8_t temp[kValueBufferSize] = {};
      bool isNull = false;
      if (defs[c - 1].Width == 0) continue;
      CopyRecTemp(c, Row.data(), temp, isNull, defs, 3);
      CopyTempRec(c, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
    }
    BerechneFormeln(Temp, false);
    if (!Having.empty()) {
      int16_t err = 0;
      uint16_t position = 0;
      const bool holds = X_Passt(Having, kCondFull, err, position);
      if (err != 0) {
        if (Error == 0) Error = VDB_SEARCH_CONDITION_INVALID;
        return;
      }
      if (!holds) {
        // The record id drawn for the group goes back.
        DecAutoNum(Temp);
        return;
      }
    }
    // No other cursor or process reads the table yet: it is flushed once,
    // when every group is written.
    const int16_t err = AppendRec(Temp, false, -1);
    if (err != 0) {
      SetLastError(static_cast<uint16_t>(err), "");
      if (Error == 0) Error = VDB_COULD_NOT_WRITE_RECORD;
    }
  }
};

// The temporary result table: created in the private directory under a
// fresh name and opened exclusively. 0 with its number and name, or the
// failure.
int16_t CreateTempTable(TResultSpecSource& source, FNr& temp, std::string& name,
                        std::string& file) {
  std::string dir;
  if (!GetPrivateDir(dir)) {
    SetLastError(2, "");
    return VDB_COULD_NOT_CREATE_RELATION;
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const uint16_t fields = static_cast<uint16_t>(source.ResultSet->GetCountFields() + 1);
  int16_t r = VDB_COULD_NOT_CREATE_RELATION;
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    name = RandomString(8);
    file = dir + name + ".dat";
    // Never over another result table that happens to have the name.
    if (Existiert(file)) continue;
    r = VdbRltnCreate(file.c_str(), "", "", 0, 3, fields, GetResultFieldSpec, &source, 0);
    if (r == 0) break;
  }
  if (r != 0) return r;
  const int16_t opened = VdbRltnOpen(file.c_str(), "", 0, 0x101);
  if (opened <= 0) {
    DeletePrivateTable(file);
    return opened == 0 ? VDB_CANNOT_OPEN_TABLE : opened;
  }
  temp = static_cast<FNr>(opened);
  TableAt(temp).DeleteOnClose = true;
  return 0;
}

// Compiles the HAVING condition over the query's tables, so that its
// aggregates are the statistic variables the grouping updates, and over the
// temporary table temp, so that it can name a result column (by its label,
// or as "Column2"), which the query's tables lack. 0 or -44.
int16_t CompileHaving(TResultSet& rs, FNr temp, const std::string& having, std::string& code) {
  code.clear();
  if (having.empty()) return 0;
  ScopedCurrentTable current(rs.Tables[0]);
  TableSet tables = rs.RelationSet;
  Include(tables, static_cast<int8_t>(temp));
  ScopedValue<TableSet> active(AktivFiles, tables);
  code = having.substr(0, kShortStringMax);
  TableSet files = 0;
  int16_t err = TransForm(code, files);
  if (err == 0) err = TestSelektion(code, 0);
  if (err > 0) {
    SetLastError(static_cast<uint16_t>(err), Missed);
    code.clear();
    return VDB_SEARCH_CONDITION_INVALID;
  }
  return 0;
}

// Fills the temporary table from the rows of rs; 0 or the first failure.
int16_t WriteGroups(TResultSet& rs, FNr temp, const std::string& havingCode) {
  TGroupWriter writer{rs, temp, havingCode, {}, 0};
  ScopedReadLocks locks(rs.RelationSet);
  const int16_t first = rs.First();
  if (first == VDB_READ_ERROR) return VDB_READ_ERROR;
  if (first < 0) return 0;
  const TableSet files = rs.RelationSet;
  TSumPlan sums(files);
  ClearSummen(0, files, false);
  sums.Check();
  rs.OldRecBuf = rs.RecBuf;
  const size_t size = rs.RecBuf.size();
  for (;;) {
    const int16_t moved = rs.MoveByLocked(1);
    if (moved == VDB_READ_ERROR) return VDB_READ_ERROR;
    if (moved < 0) break;
    if (std::memcmp(rs.RecBuf.data(), rs.OldRecBuf.data(), size) != 0) {
      if (havingCode.empty()) {
        writer.Write();
      } else {
        // HAVING reads the tables' records: those of the group's last row.
        if (rs.MoveByLocked(-1) < 0) return VDB_READ_ERROR;
        writer.Write();
        if (rs.MoveByLocked(1) < 0) return VDB_READ_ERROR;
      }
      ClearSummen(0, files, false);
    }
    sums.Check();
    rs.OldRecBuf = rs.RecBuf;
  }
  writer.Write();
  return writer.Error;
}

// Fills the temporary table while rs is evaluated, keeping no row: one
// record per run of rows with equal non-aggregate columns, in the order of
// evaluation. For a query without GROUP BY and HAVING, whose rows need no
// sort and are read once; the same groups as WriteGroups over the rows of an
// unsorted result. 0 or the first failure.
int16_t WriteRunsAsEvaluated(TResultSet& rs, FNr temp, TQueryEvaluation how) {
  TGroupWriter writer{rs, temp, {}, {}, 0};
  const TableSet files = rs.RelationSet;
  TSumPlan sums(files);
  rs.StartEvaluation();
  const size_t size = rs.RecBuf.size();
  // When every column is an aggregate, fetching leaves the row as it is:
  // all rows form one run.
  const bool fetches = std::any_of(rs.Columns.begin(), rs.Columns.end(), [](const TCursorColumn& c) {
    return c.Definition.Width != 0 && c.Kind != ckAggregate;
  });
  bool any = false;
  rs.Evaluate(how, [&](TCombinationStep step, int32_t) {
    if (step != TCombinationStep::Matched) return;
    if (fetches) rs.FetchFields();
    if (!any) {
      ClearSummen(0, files, false);
    } else if (fetches && std::memcmp(rs.RecBuf.data(), rs.OldRecBuf.data(), size) != 0) {
      writer.Write();
      ClearSummen(0, files, false);
    }
    any = true;
    sums.Check();
    if (fetches) rs.OldRecBuf = rs.RecBuf;
  });
  if (any) writer.Write();
  return writer.Error;
}

FNr OpenTableNumber(const std::string& tableName) {
  const FNr t = FileNumber(tableName);
  return ValidRltnHdl(t) ? t : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// SELECT

int16_t ExecuteSelect(const TSqlSelectStatement& statement, bool live, TQueryEvaluation how) {
  const TSqlSelectStatement::TVdbTexts& t = statement.GetVdbTexts();
  const std::string labels = ResultLabels(statement);
  if (!t.Grouped) {
    if (!statement.Setups) statement.Setups = std::make_shared<TSelectSetups>();
    return OpenQueryCursor(t.Columns, labels, t.Links, t.Where, t.Order, live, how,
                           statement.Setups.get(), t.JoinComparisons, t.JoinConditions);
  }
  return ExecuteGroupedSelect(t.Columns, labels, t.Links, t.Where, t.Order, t.Group, t.Having,
                              how, t.JoinComparisons, t.JoinConditions);
}

int16_t OpenQueryCursor(const std::string& columns, const std::string& labels,
                        const std::string& links, const std::string& where,
                        const std::string& order, bool live, TQueryEvaluation how,
                        TSelectSetups* keep, const std::string& joinComparisons,
                        const std::vector<std::string>& joinConditions) {
  const int8_t h = FreeCursorSlot();
  if (h == 0) return VDB_OUT_OF_MEMORY;
  if (live && links.find_first_of(",\n") == std::string::npos) {
    const int16_t rltn = VdbGetRltnHdl(links.c_str());
    if (rltn > 0) {
      const int16_t index = order.empty() ? 0 : IndexForOrder(static_cast<FNr>(rltn), order);
      if (order.empty() || index > 0)
        return OpenLiveCursor(h, static_cast<FNr>(rltn), index, columns, labels, links, where,
                              order, keep != nullptr ? &keep->LiveCursor : nullptr);
    }
  }
  return OpenResultSet(h, columns, labels, links, joinComparisons, where, order, how, true,
                       keep != nullptr ? &keep->ResultSet : nullptr, joinConditions);
}

namespace {

// The order of a grouped result over its temporary table, whose columns
// carry the result's labels and no table: a key of order ("$table.column",
// "-" first when descending) that names a result column qualified names it
// by its number there. Other keys stay as they are.
std::string TempTableOrder(const TResultSet& rs, const std::string& order) {
  std::string out;
  size_t start = 0;
  while (start <= order.size()) {
    const size_t end = std::min(order.find(',', start), order.size());
    std::string key = order.substr(start, end - start);
    const size_t name = key.find_first_not_of("+-");
    if (name != std::string::npos && key.find('.', name) != std::string::npos) {
      const int16_t col = rs.FindField(key.substr(name));
      if (col > 0) key = key.substr(0, name) + "$" + std::to_string(col);
    }
    out += (start > 0 ? "," : "") + key;
    start = end + 1;
  }
  return out;
}

}  // namespace

int16_t ExecuteGroupedSelect(const std::string& columns, const std::string& labels,
                             const std::string& links, const std::string& where,
                             const std::string& order, const std::string& group,
                             const std::string& having, TQueryEvaluation how,
                             const std::string& joinComparisons,
                             const std::vector<std::string>& joinConditions) {
  // The aggregate columns define statistic variables, released at the end.
  ScopedCall<MarkVars, ReleaseVars> variables;
  // Without groups and HAVING the runs are formed as the rows are found.
  const bool asEvaluated = group.empty() && having.empty();
  const int8_t rsSlot = FreeCursorSlot();
  if (rsSlot == 0) return VDB_OUT_OF_MEMORY;
  const int16_t h = OpenResultSet(rsSlot, columns, labels, links, joinComparisons, where,
                                  group.substr(0, kShortStringMax), how, !asEvaluated, nullptr,
                                  joinConditions);
  if (h < 0) return h;
  ScopedExit dropResultSet([h] { VdbTableDelete(static_cast<int8_t>(h)); });
  auto& rs = static_cast<TResultSet&>(*Browsers[h]);

  TResultSpecSource source{
      &rs, (order.empty() ? std::string("$1") : TempTableOrder(rs, order)).substr(0, kShortStringMax)};
  FNr temp = 0;
  std::string name, file;
  if (const int16_t r = CreateTempTable(source, temp, name, file); r != 0) return r;
  // Until its cursor exists the table is closed and deleted on every way out.
  ScopedExit dropTemp([&] {
    VdbRltnClose(static_cast<int8_t>(temp));
    DeletePrivateTable(file);
  });

  std::string havingCode;
  if (const int16_t r = CompileHaving(rs, temp, having, havingCode); r != 0) return r;
  {
    ScopedCurrentTable current(FileNo);
    // No other process opens the table: its index pages stay in memory and
    // its records go to the file in blocks until it has been filled.
    (void)TableWrites(temp, TTableWritesStep::kHold);
    const int16_t r =
        asEvaluated ? WriteRunsAsEvaluated(rs, temp, how) : WriteGroups(rs, temp, havingCode);
    FlushFile(temp, true);  // owes the header the count, written with the rest
    const int16_t written = TableWrites(temp, TTableWritesStep::kWrite);
    if (r != 0) return r;
    if (written != 0) return VDB_COULD_NOT_WRITE_RECORD;
  }

  // The result cursor reads the table's columns but the record id.
  std::string list, names;
  for (uint16_t c = 1; c <= rs.GetCountFields(); ++c) {
    if (c > 1) {
      list += '\n';
      names += '\n';
    }
    list += name + "." + LabelString(temp, c, false);
    names += rs.GetFieldName(c);
  }
  const int8_t slot = FreeCursorSlot();
  if (slot == 0) return VDB_OUT_OF_MEMORY;
  Browsers.Put(slot, std::make_unique<TBrowser>(slot));
  ScopedExit freeSlot([slot] { FreeCursor(slot); });
  auto* b = static_cast<TBrowser*>(Browsers[slot].get());
  b->TableNo = temp;
  if (const int16_t r = b->SetColumns(list, names); r < 0) return r;
  b->Open();
  if (b->SetAccess(name + ".id", false) != 0) return VDB_INVALID_QUERY;
  freeSlot.Dismiss();
  dropTemp.Dismiss();
  return slot;
}

// ---------------------------------------------------------------------------
// Assignments

namespace {

// One column assignment, translated once for a statement and applied to
// every record it changes. An entry with Error != 0 is where translation
// stopped: applying reports it after the entries ahead of it, as
// translating and applying column by column would.
struct TColumnAssignment {
  uint16_t ColNo = 0;
  uint8_t Type = 0;
  bool Skip = false;      // a memo or blob value that is not a literal, or no code
  std::string Literal;    // memo and blob columns (a blob's with its kind ahead)
  std::string Code;       // other columns: the translated "$n:=expression"
  int16_t Error = 0;      // the API result of a failed translation
  uint16_t LastError = 0; // with the error and message it records
  std::string LastErrorText;
};

using TAssignments = std::vector<TColumnAssignment>;

// Translates the assignments of values to columns of table t (the current
// table, extended evaluation on); stops at the first one that fails.
TAssignments CompileAssignments(FNr t, const std::vector<std::string>& columns,
                                const std::vector<std::unique_ptr<TSqlExpression>>& values) {
  TVdbRelation& rel = TableAt(t);
  TAssignments out;
  auto fail = [&out](int16_t error, uint16_t lastError, const std::string& text) {
    TColumnAssignment& a = out.emplace_back();
    a.Error = error;
    a.LastError = lastError;
    a.LastErrorText = text;
    return out;
  };
  if (values.size() != columns.size())
    return fail(VDB_INVALID_QUERY, ValueCountError(values.size(), columns.size()), "");
  out.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const uint16_t colNo = RecNr(t, columns[i]);
    if (colNo == 0) return fail(VDB_UNKNOWN_COLUMN, kErrUnknownIdentifier, columns[i]);
    const TSqlExpression& value = *values[i];
    const uint8_t type = rel.Columns[colNo - 1].DataType;
    TColumnAssignment a;
    a.ColNo = colNo;
    a.Type = type;
    if (type == kColMemo || type == kColBlob) {
      // A blob's bytes follow its kind, 0.
      if (value.GetIsLiteral())
        a.Literal = (type == kColBlob ? std::string(2, '\0') : std::string()) + value.GetLiteralValue();
      else
        a.Skip = true;
      out.push_back(std::move(a));
      continue;
    }
    a.Code = "$" + std::to_string(VRecNr(t, colNo)) + ":=" + value.GetVdbExpression();
    if (a.Code.size() > kShortStringMax) return fail(VDB_INVALID_QUERY, 75, "");
    TableSet files = 0;
    const int16_t err = TransForm(a.Code, files);
    if (err > 0) return fail(VDB_INVALID_QUERY, static_cast<uint16_t>(err), Missed);
    // A translation that gives up without an error assigns nothing.
    a.Skip = err != 0;
    out.push_back(std::move(a));
  }
  return out;
}

// Applies translated assignments to the record buffer of table t.
int16_t ApplyAssignments(FNr t, const TAssignments& assignments) {
  TVdbRelation& rel = TableAt(t);
  for (const TColumnAssignment& a : assignments) {
    if (a.Error != 0) {
      SetLastError(a.LastError, a.LastErrorText);
      return a.Error;
    }
    if (a.Skip) continue;
    if (a.Type == kColMemo) {
      SetMemoStr(t, a.ColNo, rel.RecordBuffer, a.Literal);
      if (MemoError != 0) return VDB_COULD_NOT_WRITE_RECORD;
      continue;
    }
    if (a.Type == kColBlob) {
      SetBlobData(t, a.ColNo, rel.RecordBuffer, a.Literal.data(),
                  static_cast<int32_t>(a.Literal.size()));
      if (BlobError != 0) return VDB_COULD_NOT_WRITE_RECORD;
      continue;
    }
    uint8_t res[kValueBufferSize] = {};
    uint16_t resType = 0, dep = 0, pos = 1;
    const int16_t err = Berechne(a.Code, pos, kModeFull, res, resType, dep);
    if (err > 0) {
      // A value its column cannot hold is refused naming the column.
      if (err == static_cast<int16_t>(kErrRangeOverflow))
        RefuseOutOfRange(rel.Columns[a.ColNo - 1]);
      else
        SetLastError(static_cast<uint16_t>(err), Missed);
      return VDB_INVALID_QUERY;
    }
  }
  return 0;
}

}  // namespace

int16_t AssignColumnValues(FNr t, const std::vector<std::string>& columns,
                           const std::vector<std::unique_ptr<TSqlExpression>>& values) {
  return ApplyAssignments(t, CompileAssignments(t, columns, values));
}

// ---------------------------------------------------------------------------
// INSERT

namespace {

// INSERT ... SELECT: the rows of the query appended to table t, each select
// column into the listed column of the same position (no list: the table's
// columns in order).
int32_t InsertFromSelect(const TSqlInsertStatement& statement, FNr t, int32_t& appended) {
  const int8_t d = VdbTableCreate(static_cast<int8_t>(t));
  if (d < 0) return d;
  ScopedExit dropDest([d] { VdbTableDelete(d); });
  const int16_t s = ExecuteSelect(*statement.Select, false);
  if (s <= 0) return s;
  ScopedExit dropSource([s] { VdbTableDelete(static_cast<int8_t>(s)); });
  const int16_t sourceCount = VdbTableGetNumFields(static_cast<int8_t>(s));
  const int16_t destCount = VdbTableGetNumFields(d);
  std::vector<int16_t> map(kMaxFieldPairs, 0);
  if (statement.Columns.empty()) {
    // By position; a value without a column would be lost.
    if (sourceCount > destCount) {
      SetLastError(static_cast<uint16_t>(kSqlErrTooManyValues), "");
      return VDB_INVALID_QUERY;
    }
    for (int16_t k = 0; k < sourceCount; ++k) map[static_cast<size_t>(k)] = static_cast<int16_t>(k + 1);
  } else {
    if (static_cast<size_t>(sourceCount) != statement.Columns.size()) {
      SetLastError(ValueCountError(static_cast<size_t>(sourceCount), statement.Columns.size()), "");
      return VDB_INVALID_QUERY;
    }
    for (size_t k = 0; k < statement.Columns.size(); ++k) {
      const int16_t field = VdbTableGetFieldNo(d, statement.Columns[k].c_str());
      if (field <= 0 || static_cast<size_t>(field) > map.size()) {
        SetLastError(kErrUnknownIdentifier, statement.Columns[k]);
        return VDB_UNKNOWN_COLUMN;
      }
      map[static_cast<size_t>(field - 1)] = static_cast<int16_t>(k + 1);
    }
  }
  return BatchMoveCounted(d, static_cast<int8_t>(s), map.data(), 1, false, nullptr, appended,
                          MoveKeeps::kRowsBeforeARefusal);
}

// The columns that INSERT ... VALUES without a column list fills: the
// table's shown columns in order, but the record id, which the table draws.
std::vector<std::string> InsertColumns(FNr t) {
  std::vector<std::string> names;
  const TVdbRelation& rel = TableAt(t);
  for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
    const TColumnDefinition& def = rel.Columns[c - 1];
    if (!ShowLabel(def) || def.DataType == kColAutoInc || def.DataType == kColRelation) continue;
    names.push_back(LabelString(t, c, false));
  }
  return names;
}

}  // namespace

int32_t ExecuteInsert(const TSqlInsertStatement& statement, int32_t* changed) {
  int32_t appended = 0;
  ScopedExit tell([&] {
    if (changed != nullptr) *changed = appended;
  });
  const FNr t = OpenTableNumber(statement.TableName);
  if (t == 0) return VDB_INVALID_RELATION_HANDLE;
  if (statement.Select) return InsertFromSelect(statement, t, appended);

  TVdbRelation& rel = TableAt(t);
  ScopedCurrentTable current(t);
  ScopedValue<bool> extended(ExtendedMode, true);
  NewDat(t);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  rel.CurrentRecord = 0;
  // A record id that could not be drawn (the counter or its flag unreadable
  // or not written; recorded) fails the INSERT before anything is written.
  if (const int16_t drawn = SetAutoNum(t); drawn == 2 || drawn == 3) return VDB_INVALID_QUERY;
  // The number drawn, given back when the record is not written, whatever
  // id the statement put into the record.
  const int32_t drawnId = rel.DrawnAutoInc;
  BerechneFormeln(t, false);
  const std::vector<std::string> columns =
      statement.Columns.empty() ? InsertColumns(t) : statement.Columns;
  int16_t r = AssignColumnValues(t, columns, statement.Values);
  // A formula whose value its column cannot hold refuses the record
  // (recorded).
  if (r == 0 && BerechneFormeln(t, false) == static_cast<int16_t>(kErrRangeOverflow))
    r = VDB_INVALID_QUERY;
  if (r == 0) {
    const int16_t err = AppendRec(t, true, -1);
    if (err != 0) {
      // A refused record id is recorded naming its column.
      if (!RecordIdRefused(rel, err))
        SetLastError(static_cast<uint16_t>(err), err == kErrDuplicateKey ? LastErrorMsg : "");
      r = VDB_INVALID_QUERY;
    } else {
      FlushFile(t, true);
      DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
    }
  }
  // A record that was not written gives its record id back, unless
  // another process has drawn a later one.
  if (r != 0) {
    if (drawnId != 0) {
      if (rel.DrawnAutoInc == drawnId) rel.DrawnAutoInc = 0;
      GiveBackAutoNums(t, drawnId, 1);
    }
    return r;
  }
  appended = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// UPDATE

namespace {

// UPDATE's walk over table t (the current table, under its write lock and
// journaled unit): the records for which cond holds get the statement's
// assignments. The number of records changed, or the first failure;
// changedCount := the records changed, those before a failure too.
int32_t UpdateMatching(FNr t, const TSqlUpdateStatement& statement, std::string& cond,
                       TableSet condFiles, int32_t& changedCount) {
  TVdbRelation& rel = TableAt(t);
  bool changed = false;
  std::vector<uint8_t> old(rel.RecordSize);
  // The assignments are translated at the first record that matches (so a
  // statement that changes nothing reports no error in them) and reused.
  std::optional<TAssignments> assignments;
  // The changed records are flushed and the cursors on the table marked
  // for re-reading before the lock goes, also when the walk fails.
  ScopedExit notify([&] {
    if (!changed) return;
    FlushFile(t, true);
    DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  });
  DoGetFileSize(t);
  // First the matching records are found, then they are changed: a
  // change may move a record's key ahead along the index being walked,
  // where the walk would meet it again.
  std::vector<int32_t> matching;
  int16_t err = 0;
  int32_t recNo = ErsteRecNr(t, true, err);
  if (recNo == 0) err = 1;
  while (err == 0) {
    const Index key = rel.CurrentKey;
    rel.CurrentRecord = recNo;
    if (LiesSek(t, condFiles, true) != 0) {
      SetLastError(2, rel.FileName);
      return VDB_READ_ERROR;
    }
    rel.CurrentRecord = recNo;
    rel.CurrentKey = key;
    int16_t condErr = 0;
    uint16_t position = 0;
    const bool holds = cond.empty() || (Missing == 0 && X_Passt(cond, kCondFull, condErr, position));
    if (condErr != 0) return VDB_INVALID_EXPRESSION;
    if (holds) matching.push_back(recNo);
    recNo = NaechsteRecNr(t, true, err);
  }
  int32_t result = 0;
  changedCount = 0;
  auto change = [&](int32_t n) -> int32_t {
    rel.CurrentRecord = n;
    if (LiesSek(t, condFiles, true) != 0) {
      SetLastError(2, rel.FileName);
      return VDB_READ_ERROR;
    }
    if (DoCheckLocalEdit(0, static_cast<int8_t>(t), n) || CheckEdit(t)) return VDB_RECORD_LOCKED;
    ScopedExit endEdit([t] { EndEdit(t); });
    std::memcpy(old.data(), rel.RecordBuffer, rel.RecordSize);
    if (!assignments)
      assignments = CompileAssignments(t, statement.Columns, statement.Expressions);
    if (const int16_t r = ApplyAssignments(t, *assignments); r != 0) return r;
    bool keysChanged = false;
    // Notified once for the whole statement (at the end of the walk, still
    // under the write lock, which keeps every reader out until then).
    const int16_t werr = ReplaceRecord(t, old.data(), keysChanged, true, false, false, -1);
    // A formula whose value its column cannot hold refuses the record
    // (recorded), as a value assigned is refused.
    if (werr == static_cast<int16_t>(kErrRangeOverflow)) return VDB_INVALID_QUERY;
    if (werr != 0) {
      if (!RecordIdRefused(rel, werr))
        SetLastError(static_cast<uint16_t>(werr), werr == kErrDuplicateKey ? LastErrorMsg : "");
      return werr == kErrDuplicateKey ? VDB_KEY_VIOLATION : VDB_COULD_NOT_WRITE_RECORD;
    }
    changed = true;
    ++changedCount;
    return 0;
  };
  // Changed in the order found (along the index range, the key order). In
  // record order, records lying close together are read a block at a time.
  const auto visit = [&](int32_t n) { return (result = change(n)) == 0; };
  if (std::is_sorted(matching.begin(), matching.end())) {
    VisitRecordsInOrder(t, matching, visit);
  } else {
    for (const int32_t n : matching)
      if (!visit(n)) break;
  }
  return result < 0 ? result : changedCount;
}

}  // namespace

int32_t ExecuteUpdate(const TSqlUpdateStatement& statement, int32_t* changed) {
  int32_t changedCount = 0;
  ScopedExit tell([&] {
    if (changed != nullptr) *changed = changedCount;
  });
  const FNr t = OpenTableNumber(statement.TableName);
  if (t == 0) return VDB_INVALID_RELATION_HANDLE;
  TVdbRelation& rel = TableAt(t);
  ScopedCurrentTable current(t);
  std::string cond = SqlConditionText(statement.Where.get());
  TableSet condFiles = 0;
  if (!cond.empty() && TransForm(cond, condFiles) != 0) return VDB_INVALID_EXPRESSION;
  // A test run, as a cursor's search makes one, leaves its skip markers in
  // the condition: a guard ("n <> 0 AND 10 / n > 1") then keeps its right
  // operand from running from the first record on (one comparison alone
  // has none).
  if (!cond.empty() && !ComparesNumberColumnWithLiteral(cond) &&
      TestSelektionMarking(cond, kCondTest) > 0)
    return VDB_INVALID_EXPRESSION;
  Include(condFiles, static_cast<int8_t>(t));

  ScopedValue<bool> extended(ExtendedMode, true);
  ScopedValue<bool> monitor(OnMonitor, true);
  ScopedFile state(t);
  if (rel.RecordCount >= 0) rel.AccessMode = NummerZgr;
  ScopedIndexRange range(t, cond, !cond.empty(), TRangeUse::kEveryMatch);
  ScopedWriteLock lock(t);
  // The statement is one journaled unit (BulkCall): a process killed
  // inside it leaves the table as before it, and a write that fails rolls
  // the whole statement back (a refused record keeps those changed before),
  // as does an exception that leaves it (a host callback's). The index
  // pages and the record count are held back until its end, whose failure
  // rolls the statement back as well.
  BulkCall call(t, TBulkUnit::kJournaled);
  if (const int16_t e = call.StartError(); e != 0) {
    // This is host code inside another bulk call on the table (recorded),
    // or the journal could not be started.
    if (e != kErrBulkCallRuns) SetLastError(3, rel.FileName);
    return VDB_COULD_NOT_WRITE_RECORD;
  }
  int32_t result = UpdateMatching(t, statement, cond, condFiles, changedCount);
  // A failed write rolls the whole statement back; another refusal keeps
  // the records changed before it.
  if (result == VDB_COULD_NOT_WRITE_RECORD) {
    call.Fail();
    changedCount = 0;
  }
  if (const int16_t ended = call.End(); ended != 0 && result != VDB_COULD_NOT_WRITE_RECORD) {
    // The held writes failed: the statement was rolled back.
    SetLastError(static_cast<uint16_t>(ended), rel.FileName);
    result = VDB_COULD_NOT_WRITE_RECORD;
    changedCount = 0;
  }
  return result;
}

// ---------------------------------------------------------------------------
// DELETE

int32_t ExecuteDelete(const TSqlDeleteStatement& statement, int32_t* changed) {
  if (changed != nullptr) *changed = 0;
  const FNr t = OpenTableNumber(statement.TableName);
  if (t == 0) return VDB_INVALID_RELATION_HANDLE;
  const int8_t c = VdbTableCreate(static_cast<int8_t>(t));
  if (c < 0) return c;
  ScopedExit drop([c] { VdbTableDelete(c); });
  const std::string where = SqlConditionText(statement.Where.get());
  // Every record the condition accepts is marked, as the engine API marks
  // them (a NUL from a parameter value cuts the text there).
  const int32_t count = Browsers[c]->Mark(where.substr(0, where.find('\0')), 1, nullptr,
                                          TRangeUse::kEveryMatch);
  if (count <= 0) return count;
  // The found records become the cursor's marks, which the deletion takes.
  if (const int16_t r = VdbTableSetAccess(c, "Markierung", true); r != 0) return r;
  // A deletion that fails rolls the whole run back.
  const int16_t r = VdbTableDeleteMarkedRecs(c, nullptr, false);
  if (r < 0) return r;
  if (changed != nullptr) *changed = count;
  return count;
}

}  // namespace vdb
