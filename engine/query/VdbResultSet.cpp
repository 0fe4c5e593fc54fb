// Preparing and evaluating a result set: the table and join list, the
// condition and the order key; the join evaluated into rows and sorted.
#include "engine/query/VdbResultSet.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/query/VdbResult.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// "Index not found": a joined table has no index on its join columns and
// is too large for a temporary one.
constexpr uint16_t kErrJoinWithoutIndex = 6;
// Bytes of record images a result set keeps; beyond it the rows' records
// are read again when the rows are visited.
constexpr size_t kRowImageBudget = size_t{64} << 20;
// Up to this many records of the first table, a condition is evaluated
// without building its plan.
constexpr size_t kFewRecords = 4;

// s[from, to) without the blanks, tabs and carriage returns at its ends.
std::string TrimRange(const std::string& s, size_t from, size_t to) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (from < to && blank(s[from])) ++from;
  while (to > from && blank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

std::string Trim(const std::string& s) { return TrimRange(s, 0, s.size()); }

// Splits at sep outside brackets and parentheses, so that a link naming
// several columns ("$A[Name, Id]=$B[Name, Id]") stays one item. Items are
// trimmed.
std::vector<std::string> SplitItems(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '[' || c == '(') ++depth;
    if ((c == ']' || c == ')') && depth > 0) --depth;
    if (c == sep && depth == 0) {
      out.push_back(TrimRange(s, start, i));
      start = i + 1;
    }
  }
  out.push_back(TrimRange(s, start, s.size()));
  return out;
}

// The order of n rows by their sort records (keySize bytes each: a 4-byte
// row id, then the order key), as sorting the records with IndexLess gives
// it: rows whose keys compare equal keep the order in which they were
// found. Keys alike byte for byte are compared once: where many rows share
// a key, the distinct keys are sorted and ranked (keys that compare equal
// share a rank), and the rows are then placed by their key's rank in the
// order found.
std::vector<uint32_t> SortedRows(const std::vector<uint8_t>& keys, size_t keySize, size_t n,
                                 uint8_t* def, TStrCompare strCompare) {
  const size_t valueBytes = keySize - 4u;
  auto value = [&](size_t row) { return keys.data() + row * keySize + 4; };
  auto hashOf = [&](size_t row) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* v = value(row);
    for (size_t i = 0; i < valueBytes; ++i) h = (h ^ v[i]) * 1099511628211ull;
    return h;
  };
  // Open addressing: slot = 1 + the distinct key's number, 0 empty.
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  std::vector<uint32_t> table(slots, 0);
  std::vector<uint32_t> keyOf(n);    // the distinct key of each row
  std::vector<uint32_t> firstRow;    // the first row of each distinct key
  for (size_t r = 0; r < n; ++r) {
    size_t at = hashOf(r) & (slots - 1);
    for (;;) {
      const uint32_t d = table[at];
      if (d == 0) {
        firstRow.push_back(static_cast<uint32_t>(r));
        table[at] = static_cast<uint32_t>(firstRow.size());
        keyOf[r] = static_cast<uint32_t>(firstRow.size() - 1);
        break;
      }
      if (std::memcmp(value(firstRow[d - 1]), value(r), valueBytes) == 0) {
        keyOf[r] = d - 1;
        break;
      }
      at = (at + 1) & (slots - 1);
    }
  }
  std::vector<uint32_t>().swap(table);
  const size_t distinct = firstRow.size();
  if (distinct * 2 > n) {
    // Mostly distinct keys: the rows are sorted themselves, the row id
    // breaking ties.
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      if (keyOf[a] == keyOf[b]) return a < b;
      return IndexLess(keys.data() + size_t{a} * keySize, keys.data() + size_t{b} * keySize, def,
                       &strCompare);
    });
    return order;
  }
  // The distinct keys with a row id of 0, so that keys comparing equal are
  // equal for the sort.

  std::vector<uint8_t> plain(distinct * keySize);
  for (size_t d = 0; d < distinct; ++d) {
    std::memset(plain.data() + d * keySize, 0, 4);
    std::memcpy(plain.data() + d * keySize + 4, value(firstRow[d]), valueBytes);
  }
  auto less = [&](uint32_t a, uint32_t b) {
    return IndexLess(plain.data() + size_t{a} * keySize, plain.data() + size_t{b} * keySize, def,
                     &strCompare);
  };
  std::vector<uint32_t> byKey(distinct);
  std::iota(byKey.begin(), byKey.end(), 0u);
  std::sort(byKey.begin(), byKey.end(), less);
  std::vector<uint32_t> rank(distinct, 0);
  uint32_t ranks = distinct > 0 ? 1 : 0;
  for (size_t i = 1; i < distinct; ++i) {
    if (less(byKey[i - 1], byKey[i])) ++ranks;
    rank[byKey[i]] = ranks - 1;
  }
  // Counting sort by rank, stable: the order found within a rank.
  std::vector<uint32_t> start(size_t{ranks} + 1, 0);
  for (size_t r = 0; r < n; ++r) ++start[rank[keyOf[r]] + 1];
  for (size_t k = 1; k <= ranks; ++k) start[k] += start[k - 1];
  std::vector<uint32_t> order(n);
  for (size_t r = 0; r < n; ++r) order[start[rank[keyOf[r]]]++] = static_cast<uint32_t>(r);
  return order;
}

}  // namespace

TResultSet::TResultSet(int16_t handle) : TCursor(handle) {}

int16_t TResultSet::CompileCondition(const std::string& text, std::string& code,
                                     TableSet* files) {
  // An unqualified name is a column of the first query table, else of the
  // first other query table that has it; never of a table outside the query
  // that happens to be current.
  ScopedValue<FNr> current(FileNo, TableNo);
  ScopedValue<TableSet> active(AktivFiles, RelationSet);
  code = text.substr(0, kShortStringMax);
  TableSet named = 0;
  const int16_t err = TransForm(code, named);
  if (files != nullptr) *files = named;
  return err;
}

bool TResultSetSetup::Fits(const std::string& columns, const std::string& names,
                           const std::string& tables, const std::string& orderBy,
                           FNr named) const {
  if (!Kept || columns != Columns || names != Names || tables != Tables || orderBy != OrderBy)
    return false;
  if (named != 0 && TableNos.size() != 1) return false;
  for (size_t i = 0; i < TableNos.size(); ++i) {
    const TVdbRelation* rel = OpenTable(TableNos[i]);
    if (rel == nullptr || rel->Columns != TableColumns[i] ||
        (named != 0 ? named : FileNumber(TableNames[i])) != TableNos[i])
      return false;
  }
  return true;
}

int16_t TResultSet::Prepare(const std::string& columns, const std::string& names,
                            const std::string& tables, const std::string& condition,
                            const std::string& orderBy, TResultSetSetup* keep,
                            const std::string& joinComparisons,
                            const std::vector<std::string>& joinConditions) {
  if (keep != nullptr && keep->Fits(columns, names, tables, orderBy)) {
    TakeSetup(*keep);
    return PrepareCondition(condition);
  }
  std::vector<std::string> tableNames;
  if (const int16_t r = PrepareTables(tables, tableNames); r != 0) return r;
  {
    ScopedValue<FNr> current(FileNo, TableNo);
    if (int16_t r = CalcColumns(columns, names, Tables); r != 0) return r;
  }
  for (const std::string& line : SplitItems(joinComparisons, '\n')) {
    std::string code;
    if (!line.empty())
      if (const int16_t r = CheckedCondition(line, code); r != 0) return r;
  }
  if (OuterJoins() || !joinConditions.empty())
    if (const int16_t r = PrepareOuterJoins(joinConditions); r != 0) return r;
  if (const int16_t r = PrepareCondition(condition); r != 0) return r;
  if (const int16_t r = PrepareOrder(orderBy); r != 0) return r;
  if (keep != nullptr) {
    // A join may build a temporary index.
    keep->Kept = false;
    if (!Joins.empty()) return 0;
    keep->KeepColumns(*this, columns, names, tables, orderBy, std::move(tableNames), Tables);
    keep->RelationSet = RelationSet;
    keep->OrderKey = OrderKey;
    keep->OrderKeySize = OrderKeySize;
  }
  return 0;
}

int16_t TResultSet::PrepareTables(const std::string& tables, std::vector<std::string>& names) {
  RelationSet = 0;
  Tables.clear();
  Joins.clear();
  JoinKinds.clear();
  JoinSources.clear();
  JoinConditions.clear();
  BaseTableCount = 0;
  Condition.clear();

  auto addTable = [&](FNr t) -> bool {
    if (Tables.size() >= static_cast<size_t>(kMaxQueryTables)) {
      SetLastError(94, "");
      return false;
    }
    Tables.push_back(t);
    Include(RelationSet, static_cast<int8_t>(t));
    return true;
  };

  for (const std::string& line : SplitItems(tables, '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string> items = SplitItems(line, ',');
    const FNr first = FileNumber(items[0]);
    if (first == 0) {
      SetLastError(88, items[0]);
      return -46;
    }
    if (!addTable(first)) return -46;
    names.push_back(items[0]);
    ++BaseTableCount;
    for (size_t i = 1; i < items.size(); ++i) {
      const std::string& join = items[i];
      if (join.empty()) continue;
      if (Joins.size() >= static_cast<size_t>(kMaxQueryTables)) {
        SetLastError(94, "");
        return -46;
      }
      FNr left = 0, right = 0;
      IndexDefinition leftDef{}, rightDef{};
      if (!SplitLink(1, join, left, leftDef.data()) ||
          !SplitLink(2, join, right, rightDef.data())) {
        SetLastError(static_cast<uint16_t>(LinkError), join);
        return -46;
      }
      const bool hasLeft = InSet(RelationSet, static_cast<int8_t>(left));
      const bool hasRight = InSet(RelationSet, static_cast<int8_t>(right));
      if (hasLeft == hasRight) {
        SetLastError(146, "XXX join YYY on ZZZ");
        return -46;
      }
      // The joined table is read through an index on its side of the join;
      // without one the link would be dropped and every combination of
      // records would become a row. A temporary index is built where the
      // index layer can (a small table); otherwise the join is refused.
      const FNr added = hasLeft ? right : left;
      const uint8_t* addedDef = (hasLeft ? rightDef : leftDef).data();
      // An index that begins with the join's parts serves as well (the link
      // takes it when there is none of exactly them).
      if (IndexNummer(added, addedDef, false, false) < 0 &&
          IndexNummer(added, addedDef, true, true) < 0) {
        SetLastError(kErrJoinWithoutIndex, "");
        return -46;
      }
      Joins.push_back(join);
      // The letter before the left side's table tells the kind.
      const char kind = join[0] == 'L' || join[0] == 'R' || join[0] == 'F' ? join[0] : 'I';
      JoinKinds.push_back(kind);
      const FNr from = hasLeft ? left : right;
      JoinSources.push_back(static_cast<size_t>(
          std::find(Tables.begin(), Tables.end(), from) - Tables.begin()));
      if (!addTable(added)) return -46;
    }
  }
  TableNo = Tables.empty() ? 0 : Tables[0];
  return 0;
}

int16_t TResultSet::PrepareCondition(const std::string& condition) {
  Condition.clear();
  if (Trim(condition).empty()) return 0;
  return CheckedCondition(condition, Condition);
}

bool TResultSet::OuterJoins() const {
  return std::any_of(JoinKinds.begin(), JoinKinds.end(), [](char k) { return k != 'I'; });
}

int16_t TResultSet::PrepareOuterJoins(const std::vector<std::string>& joinConditions) {
  // The joins are applied in order to the combinations of the one table
  // list: the joined table of join j is Tables[j + 1].
  if (BaseTableCount != 1) {
    SetLastError(146, "an outer join beside another table of the FROM list");
    return -46;
  }
  for (size_t j = 0; j + 1 < JoinKinds.size(); ++j) {
    if (JoinKinds[j] == 'R' || JoinKinds[j] == 'F') {
      SetLastError(146, "a RIGHT or FULL join followed by another join");
      return -46;
    }
  }
  JoinConditions.assign(Joins.size(), std::string());
  for (size_t j = 0; j < joinConditions.size() && j < Joins.size(); ++j) {
    if (Trim(joinConditions[j]).empty()) continue;
    TableSet files = 0;
    if (const int16_t r = CheckedCondition(joinConditions[j], JoinConditions[j], &files); r != 0)
      return r;
    // A join's condition reads the tables before it and its own: the
    // records of those joined later are not chosen yet.
    TableSet known = 0;
    for (size_t i = 0; i <= j + 1; ++i) Include(known, static_cast<int8_t>(Tables[i]));
    if ((files & RelationSet & ~known) != 0) {
      SetLastError(146, "ON names a table joined after it");
      JoinConditions.clear();
      return -46;
    }
  }
  return 0;
}

int16_t TResultSet::CheckedCondition(const std::string& text, std::string& code,
                                     TableSet* files) {
  int16_t err = CompileCondition(text, code, files);
  // The check run leaves its skip markers in the code (one comparison
  // alone has none).
  if (err == 0 && !ComparesNumberColumnWithLiteral(code))
    err = TestSelektionMarking(code, kCondUnlessFalse);
  if (err > 0) {
    SetLastError(static_cast<uint16_t>(err), Missed);
    code.clear();
    return -44;
  }
  return 0;
}

int16_t TResultSet::PrepareOrder(const std::string& orderBy) {
  OrderKey.fill(0);
  int parts = 0;
  if (!Trim(orderBy).empty()) {
    for (const std::string& raw : SplitItems(orderBy, ',')) {
      if (parts == kMaxOrderParts) break;
      std::string item = raw;
      bool descending = false;
      if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
        descending = item[0] == '-';
        item = Trim(item.substr(1));
      }
      const int16_t col = FindField(item);
      const TCursorColumn* c = col > 0 ? Column(col) : nullptr;
      if (c == nullptr) {
        SetLastError(98, raw);
        return -46;
      }
      ++parts;
      const uint16_t colBits = static_cast<uint16_t>(col) | (descending ? kPartDescending : 0);
      SetPart(OrderKey.data(), parts, static_cast<int16_t>(colBits),
              static_cast<uint16_t>(c->Definition.Size + 1), c->Definition.DataType);
    }
  }
  if (parts < kMaxOrderParts) SetPart(OrderKey.data(), parts + 1, 0, 0, 0xFF);
  CalcIndSize(OrderKey.data(), OrderKeySize);
  if (OrderKeySize > kKeyRecordSize) {
    SetLastError(11, "");
    return -46;
  }
  return 0;
}

void TResultSet::TakeSetup(const TResultSetSetup& keep) {
  Tables = keep.TableNos;
  Joins.clear();
  JoinKinds.clear();
  JoinSources.clear();
  JoinConditions.clear();
  BaseTableCount = static_cast<int32_t>(keep.TableNos.size());
  RelationSet = keep.RelationSet;
  TableNo = Tables.empty() ? 0 : Tables[0];
  Columns = keep.CursorColumns;
  OrderKey = keep.OrderKey;
  OrderKeySize = keep.OrderKeySize;
}

void TResultSetSetup::KeepColumns(const TCursor& c, const std::string& columns,
                                  const std::string& names, const std::string& tables,
                                  const std::string& orderBy, std::vector<std::string> tableNames,
                                  const std::vector<FNr>& tableNos) {
  Kept = false;
  // A computed column or one of a table outside the query may read what the
  // next run finds otherwise; a column list over several tables may find a
  // name in another table as other tables are opened.
  if (tableNames.size() != tableNos.size()) return;
  if (!columns.empty() && tableNos.size() != 1) return;
  for (const TCursorColumn& col : c.Columns) {
    if (col.Kind != ckTable ||
        std::find(tableNos.begin(), tableNos.end(), col.TableNo) == tableNos.end())
      return;
  }
  Columns = columns;
  Names = names;
  Tables = tables;
  OrderBy = orderBy;
  TableNames = std::move(tableNames);
  TableNos = tableNos;
  TableColumns.clear();
  for (FNr t : tableNos) TableColumns.push_back(TableAt(t).Columns);
  CursorColumns = c.Columns;
  Kept = true;
}

void TResultSet::UnPrepare() {
  Columns.clear();
  Tables.clear();
  Joins.clear();
  JoinKinds.clear();
  JoinSources.clear();
  JoinConditions.clear();
  BaseTableCount = 0;
  RelationSet = 0;
}

void TResultSet::FetchFields() {
  for (const TCursorColumn& c : Columns) {
    if (c.Definition.Width == 0 || c.Kind == ckAggregate) continue;
    const size_t n = c.Definition.Size + 1u;
    if (c.Position + n > RecBuf.size()) continue;
    // Only the bytes copied into the row need clearing first (this runs
    // for every column of every row read).
    uint8_t temp[kValueBufferSize];
    if (c.Kind == ckTable) {
      TVdbRelation* t = OpenTable(c.TableNo);
      if (t == nullptr || t->RecordBuffer == nullptr) continue;
      std::memset(temp, 0, std::min(n, sizeof temp));
      bool isNull = false;
      CopyRecTemp(static_cast<uint16_t>(c.ColumnNo), t->RecordBuffer, temp, isNull, t->Columns,
                  t->Level);
      std::memcpy(RecBuf.data() + c.Position, temp, std::min(n, sizeof temp));
      // The value comes without the null byte of a nullable column: the
      // byte after it says whether the field holds a value (1) or not (0).
      if (HasUndefFlag(c.Definition)) RecBuf[c.Position + c.Definition.Size] = isNull ? 0 : 1;
    } else {
      std::memset(temp, 0, sizeof temp);
      uint16_t type = 0, dep = 0, pos = 1;
      Berechne(c.Code, pos, kModeFull, temp, type, dep);
      std::memcpy(RecBuf.data() + c.Position, temp, std::min(n, sizeof temp));
    }
  }
}

void TResultSet::FillAggregateRecord(uint8_t* rec) {
  std::memcpy(rec, OldRecBuf.data(), OldRecBuf.size());
  std::vector<TColumnDefinition> defs;
  for (const TCursorColumn& c : Columns) defs.push_back(c.Definition);
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TCursorColumn& c = Columns[i];
    if (c.Kind != ckAggregate) continue;
    uint8_t res[kValueBufferSize] = {};
    uint16_t type = 0, dep = 0, pos = 1;
    Berechne(c.Code, pos, kModeFull, res, type, dep);
    PutData(static_cast<uint16_t>(i + 1), rec, defs, res, 9999);
  }
}

bool TResultSet::IsAggregateField(int16_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr && c->Kind == ckAggregate;
}

void TResultSet::StartEvaluation() {
  TCursor::Open();
  rows_.clear();
  pos_ = 0;
  DropImages();
  ColumnCount = static_cast<uint16_t>(Columns.size());
  RecSize = static_cast<uint16_t>(GetRecordSize());
  RecBuf.assign(RecSize, 0);
  OldRecBuf.assign(RecSize, 0);
}

void TResultSet::Evaluate(TQueryEvaluation how, const TCombinationVisitor& visit) {
  if (Tables.empty() || OpenTable(Tables[0]) == nullptr) return;
  ScopedReadLocks locks(RelationSet | FormulaSet);
  ScopedValue<uint8_t> savedAccess(AccessMode);
  const FNr savedFile = FileNo;
  // The query's joins replace the static links while the join is read; the
  // links are cleared again and the previous table made current on every
  // way out.
  struct LinkScope {
    FNr file;
    ~LinkScope() {
      ClrRelRec();
      ClearStatLinks();
      if (file != 0 && OpenTable(file) != nullptr)
        ChangeFile(file);
      else
        FileNo = file;
    }
  } linkScope{savedFile};
  ClearStatLinks();
  for (const std::string& j : Joins) SetStatLink(j, false, true);
  const FNr first = Tables[0];
  ChangeFile(first);
  ClrRelRec();
  if (OuterJoins()) {
    EvaluateOuter(visit);
    return;
  }
  TVdbRelation& firstRel = TableAt(first);

  std::string cond = Condition;
  const TableSet readSet = RelationSet | FormulaSet;
  const int32_t count = firstRel.RecordCount;

  // Every combination that record r of the first table reaches through the
  // joins and that satisfies the condition is visited.
  // A condition's plan pays for reading it over many records; for the few
  // an index range leaves (a point query's one) the general evaluation,
  // which gives the same, is cheaper.
  bool planned = true;
  // A query of one table reads its records under the read lock held here,
  // without taking it again for each record.
  TableSet own = 0;
  Include(own, static_cast<int8_t>(first));
  const bool alone = readSet == own;
  // The range alone settles the condition for each record it holds.
  bool accepted = false;
  auto evaluateRecord = [&](int32_t r) {
    firstRel.CurrentRecord = r;
    if ((alone ? LiesSekHeld(first) : LiesSek(first, readSet, true)) != 0)
      throw std::runtime_error("LiesSek failed in TResultSet.Open");
    if (Missing != 0) return;
    for (;;) {
      visit(TCombinationStep::Read, 0);
      int16_t err = 0;
      uint16_t position = 0;
      bool match = true;
      if (!cond.empty() && !accepted) {
        ScopedValue<bool> extended(ExtendedMode, true);
        match = planned ? X_Passt(cond, kCondFull, err, position)
                        : X_PasstInterpreted(cond, kCondFull, err, position);
        if (err != 0) throw EEvaluationFailed("x_passt failed in TResultSet.Open");
      }
      if (match) visit(TCombinationStep::Matched, 0);
      const uint16_t next = match ? h_FNr(0) : std::max<uint16_t>(position, 1);
      if (!NextRec(next)) break;
    }
  };

  std::vector<int32_t> candidates;
  bool ranged = false;
  if (how == TQueryEvaluation::ChooseIndex && !cond.empty()) {
    ScopedValue<bool> extended(ExtendedMode, true);
    // Without joins a combination is the first table's record alone.
    ranged = RangeCandidates(first, cond, candidates, Joins.empty() ? &accepted : nullptr);
  }
  planned = !ranged || candidates.size() > kFewRecords;
  visit(TCombinationStep::Expect, ranged ? static_cast<int32_t>(candidates.size()) : count);
  if (ranged) {
    VisitRecordsInOrder(first, candidates, [&](int32_t r) {
      evaluateRecord(r);
      return true;
    });
  } else {
    // In record-number order the records come in sequence: one read
    // fetches the following ones into the record cache.
    int32_t prefetched = 0;
    for (int32_t r = 1; r <= count; ++r) {
      if (r > prefetched) prefetched = PrefetchRecords(first, r);
      evaluateRecord(r);
    }
  }
}

void TResultSet::ReadTuple(const int32_t* tuple, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const FNr t = Tables[i];
    if (ReadRec(t, tuple[i]) != 0) throw std::runtime_error("ReadRec failed in TResultSet.Open");
    TableAt(t).CurrentRecord = tuple[i];
  }
}

void TResultSet::EvaluateOuter(const TCombinationVisitor& visit) {
  const FNr first = Tables[0];
  TVdbRelation& firstRel = TableAt(first);
  const TableSet readSet = RelationSet | FormulaSet;
  const size_t width = Tables.size();
  // Every joined table may stay on no record while the links are read.
  const TableSet leavingBefore = GetLeaving();
  ScopedExit restoreLeaving([leavingBefore] { SetLeaving(leavingBefore); });
  TableSet joined = 0;
  for (size_t i = 1; i < width; ++i) Include(joined, static_cast<int8_t>(Tables[i]));
  SetLeaving(joined);

  ScopedValue<bool> extended(ExtendedMode, true);
  // The evaluation runs copies of the compiled conditions, as Evaluate does.
  std::string where = Condition;
  std::vector<std::string> conditions = JoinConditions;
  auto holds = [](std::string& code) {
    if (code.empty()) return true;
    int16_t err = 0;
    uint16_t position = 0;
    const bool match = X_Passt(code, kCondFull, err, position);
    if (err != 0) throw EEvaluationFailed("x_passt failed in TResultSet.Open");
    return match;
  };
  // The last join's records that some combination linked, for R and F.
  const char lastKind = JoinKinds.back();
  const bool keepsRight = lastKind == 'R' || lastKind == 'F';
  std::vector<bool> linked;
  if (keepsRight)
    linked.assign(static_cast<size_t>(std::max(TableAt(Tables.back()).RecordCount, 0)) + 1, false);
  auto emit = [&](const int32_t* tuple) {
    ReadTuple(tuple, width);
    visit(TCombinationStep::Read, 0);
    if (holds(where)) visit(TCombinationStep::Matched, 0);
  };

  const int32_t count = firstRel.RecordCount;
  visit(TCombinationStep::Expect, count);
  std::vector<int32_t> reached;  // the combinations the links reach, width each
  std::vector<int32_t> rows, next;  // the combinations the joins give so far, width each
  for (int32_t r = 1; r <= count; ++r) {
    firstRel.CurrentRecord = r;
    if (LiesSek(first, readSet, true) != 0)
      throw std::runtime_error("LiesSek failed in TResultSet.Open");
    if (Missing != 0) continue;
    reached.clear();
    do {
      for (FNr t : Tables) reached.push_back(TableAt(t).CurrentRecord);
    } while (NextRec(h_FNr(0)));
    rows.assign(width, 0);
    rows[0] = r;
    for (size_t j = 0; j < Joins.size(); ++j) {
      const size_t to = j + 1, from = JoinSources[j];
      // The records of the joined table each record of its source links,
      // in the order the links reached them.
      std::unordered_map<int32_t, std::vector<int32_t>> partners;
      std::unordered_set<uint64_t> paired;
      for (size_t c = 0; c < reached.size(); c += width) {
        const int32_t a = reached[c + from], b = reached[c + to];
        if (a == 0 || b == 0) continue;
        const uint64_t pair = uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b);
        if (paired.insert(pair).second) partners[a].push_back(b);
      }
      next.clear();
      for (size_t c = 0; c < rows.size(); c += width) {
        bool any = false;
        const auto found = rows[c + from] == 0 ? partners.end() : partners.find(rows[c + from]);
        if (found != partners.end()) {
          if (!conditions[j].empty()) ReadTuple(&rows[c], to);
          for (const int32_t b : found->second) {
            if (!conditions[j].empty()) {
              // The condition reads the combination and the record the
              // link reached.
              const FNr t = Tables[to];
              if (ReadRec(t, b) != 0)
                throw std::runtime_error("ReadRec failed in TResultSet.Open");
              TableAt(t).CurrentRecord = b;
              if (!holds(conditions[j])) continue;
            }
            any = true;
            next.insert(next.end(), rows.begin() + static_cast<std::ptrdiff_t>(c),
                        rows.begin() + static_cast<std::ptrdiff_t>(c + width));
            next[next.size() - width + to] = b;
            if (keepsRight && to + 1 == width && static_cast<size_t>(b) < linked.size())
              linked[static_cast<size_t>(b)] = true;
          }
        }
        // A combination without a partner stays, the joined table on no
        // record, where the join keeps the tables before it.
        if (!any && (JoinKinds[j] == 'L' || JoinKinds[j] == 'F'))
          next.insert(next.end(), rows.begin() + static_cast<std::ptrdiff_t>(c),
                      rows.begin() + static_cast<std::ptrdiff_t>(c + width));
      }
      rows.swap(next);
    }
    for (size_t c = 0; c < rows.size(); c += width) emit(&rows[c]);
  }
  if (keepsRight) {
    // The last table's records that no combination linked, every other
    // table on no record.
    std::vector<int32_t> alone(width, 0);
    for (size_t n = 1; n < linked.size(); ++n) {
      if (linked[n]) continue;
      alone.back() = static_cast<int32_t>(n);
      emit(alone.data());
    }
  }
}

void TResultSet::Open(TQueryEvaluation how) {
  StartEvaluation();
  if (Tables.empty() || OpenTable(Tables[0]) == nullptr) return;

  const size_t width = Tables.size();
  std::vector<int32_t> found;
  std::vector<uint8_t> keys;  // OrderKeySize bytes per row, in order of finding
  const bool ordered = PartColumn(OrderKey.data(), 1) != 0;

  // The records of a combination are kept as read, before the condition
  // runs (an assignment in it changes only the record buffer).
  // images_ holds the kept rows' images and, behind them, the image of the
  // combination being evaluated.
  bool keepImages = true;
  size_t keptImages = 0;

  auto visit = [&](TCombinationStep step, int32_t expected) {
    if (step == TCombinationStep::Expect) {
      // The images stand for the tables at the change counters they have
      // now, under the evaluation's read locks: taking them took in what
      // another station changed (which drops images noted before).
      DropImages();
      for (FNr t : Tables) {
        imageSizes_.push_back(TableAt(t).RecordSize);
        imageChanges_.push_back(TableAt(t).LastChange);
        imageSize_ += imageSizes_.back();
      }
      // Room for as many rows as records may match (untouched room costs
      // no memory), so that the rows are not copied as they grow.
      const size_t rows = static_cast<size_t>(std::max(expected, 0));
      found.reserve(rows * width);
      if (ordered) keys.reserve(rows * OrderKeySize);
      images_.reserve(std::min((rows + 1) * imageSize_, kRowImageBudget));
      return;
    }
    if (step == TCombinationStep::Read) {
      if (!keepImages) return;
      // Images dropped during the evaluation are not kept again: the rows
      // read their records. So are images past the room reserved for them
      // (the joins reach more combinations than the first table has
      // records): growing the room would copy every image kept and take
      // fresh memory for as many again, which costs more than the rows'
      // reads it would spare.
      if (imageSizes_.size() != width || (keptImages + 1) * imageSize_ > images_.capacity()) {
        keepImages = false;
        std::vector<uint8_t>().swap(images_);
        return;
      }
      images_.resize((keptImages + 1) * imageSize_);
      uint8_t* at = images_.data() + keptImages * imageSize_;
      for (size_t i = 0; i < width; ++i) {
        std::memcpy(at, TableAt(Tables[i]).RecordBuffer, imageSizes_[i]);
        at += imageSizes_[i];
      }
      return;
    }
    const size_t index = found.size() / width;
    for (FNr t : Tables) found.push_back(TableAt(t).CurrentRecord);
    if (keepImages) ++keptImages;
    if (ordered) {
      FetchFields();
      const size_t at = keys.size();
      keys.resize(at + OrderKeySize, 0);
      AppendOrderKey(static_cast<uint32_t>(index + 1), keys.data() + at);
    }
  };

  try {
    Evaluate(how, visit);

    if (keepImages)
      images_.resize(keptImages * imageSize_);
    else
      std::vector<uint8_t>().swap(images_);
    if (!ordered) {
      rows_ = std::move(found);
      return;
    }
    // Sort by the order key; equal keys keep the order in which they were
    // found.
    const size_t n = found.size() / width;
    std::vector<uint32_t> order =
        SortedRows(keys, OrderKeySize, n, OrderKey.data(), TableAt(Tables[0]).StringCompare);
    rows_.resize(found.size());
    for (size_t i = 0; i < n; ++i)
      std::memcpy(rows_.data() + i * width, found.data() + size_t{order[i]} * width,
                  width * sizeof(int32_t));
    if (keepImages) imageOf_ = std::move(order);
  } catch (const std::bad_alloc&) {
    rows_.clear();
    DropImages();
    SetLastError(99, "");
  }
}

void TResultSet::AppendOrderKey(uint32_t id, uint8_t* item) const {
  item[0] = static_cast<uint8_t>(id);
  item[1] = static_cast<uint8_t>(id >> 8);
  item[2] = static_cast<uint8_t>(id >> 16);
  item[3] = static_cast<uint8_t>(id >> 24);
  uint32_t off = 4;
  for (int i = 1; i <= kMaxOrderParts; ++i) {
    const int16_t col = PartColumn(OrderKey.data(), i);
    if (col == 0) break;
    const uint16_t len = PartLength(OrderKey.data(), i);
    const TCursorColumn& c = Columns[(static_cast<uint16_t>(col) & 0x3FFF) - 1u];
    const uint8_t* value = RecBuf.data() + c.Position;
    if (c.Definition.DataType == kColString) {
      std::string s(reinterpret_cast<const char*>(value + 1), value[0]);
      SwitchString(s);
      if (s.size() > len - 1u) s.resize(len - 1u);
      item[off] = static_cast<uint8_t>(s.size());
      std::memcpy(item + off + 1, s.data(), s.size());
    } else {
      std::memcpy(item + off, value, len);
    }
    off += len;
  }
}

void TResultSet::Close() {
  rows_.clear();
  rows_.shrink_to_fit();
  DropImages();
  pos_ = 0;
  TCursor::Close();
}

}  // namespace vdb
