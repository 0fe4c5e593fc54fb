// Preparing and evaluating a result set: the table and join list, the
// condition and the order key; the join evaluated into rows and sorted.
#include "engine/query/VdbResultSet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/IndexCandidates.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/RecordBlocks.h"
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
// An index range's records are fetched a block at a time where at least
// this many of them lie in the block.
constexpr ptrdiff_t kPrefetchDensity = 4;

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits at sep outside brackets and parentheses, so that a link naming
// several columns ("$A[Name, Id]=$B[Name, Id]") stays one item. Items are
// trimmed.
std::vector<std::string> SplitItems(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  int depth = 0;
  for (char c : s) {
    if (c == '[' || c == '(') ++depth;
    if ((c == ']' || c == ')') && depth > 0) --depth;
    if (c == sep && depth == 0) {
      out.push_back(Trim(item));
      item.clear();
    } else {
      item += c;
    }
  }
  out.push_back(Trim(item));
  return out;
}

}  // namespace

TResultSet::TResultSet(int16_t handle) : TCursor(handle) {}

int16_t TResultSet::CompileCondition(const std::string& text, std::string& code) {
  // An unqualified name is a column of the first query table, else of the
  // first other query table that has it; never of a table outside the query
  // that happens to be current.
  ScopedValue<FNr> current(FileNo, TableNo);
  ScopedValue<TableSet> active(AktivFiles, RelationSet);
  code = text.substr(0, kShortStringMax);
  TableSet files = 0;
  return TransForm(code, files);
}

int16_t TResultSet::Prepare(const std::string& columns, const std::string& names,
                            const std::string& tables, const std::string& condition,
                            const std::string& orderBy) {
  RelationSet = 0;
  Tables.clear();
  Joins.clear();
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
      if (IndexNummer(added, (hasLeft ? rightDef : leftDef).data(), true, true) < 0) {
        SetLastError(kErrJoinWithoutIndex, "");
        return -46;
      }
      Joins.push_back(join);
      if (!addTable(added)) return -46;
    }
  }
  TableNo = Tables.empty() ? 0 : Tables[0];

  {
    ScopedValue<FNr> current(FileNo, TableNo);
    if (int16_t r = CalcColumns(columns, names, Tables); r != 0) return r;
  }

  if (!Trim(condition).empty()) {
    int16_t err = CompileCondition(condition, Condition);
    if (err == 0) err = TestSelektion(Condition, kCondUnlessFalse);
    if (err > 0) {
      SetLastError(static_cast<uint16_t>(err), Missed);
      Condition.clear();
      return -44;
    }
  }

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

void TResultSet::UnPrepare() {
  Columns.clear();
  Tables.clear();
  Joins.clear();
  BaseTableCount = 0;
  RelationSet = 0;
}

void TResultSet::FetchFields() {
  for (const TCursorColumn& c : Columns) {
    if (c.Definition.Width == 0 || c.Kind == ckAggregate) continue;
    const size_t n = c.Definition.Size + 1u;
    if (c.Position + n > RecBuf.size()) continue;
    uint8_t temp[kValueBufferSize] = {};
    if (c.Kind == ckTable) {
      TVdbRelation* t = OpenTable(c.TableNo);
      if (t == nullptr || t->RecordBuffer == nullptr) continue;
      bool isNull = false;
      CopyRecTemp(static_cast<uint16_t>(c.ColumnNo), t->RecordBuffer, temp, isNull, t->Columns,
                  t->Level);
      std::memcpy(RecBuf.data() + c.Position, temp, std::min(n, sizeof temp));
      // The value comes without the null byte of a nullable column: the
      // byte after it says whether the field holds a value (1) or not (0).
      if (HasUndefFlag(c.Definition)) RecBuf[c.Position + c.Definition.Size] = isNull ? 0 : 1;
    } else {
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

void TResultSet::Open(TQueryEvaluation how) {
  TCursor::Open();
  rows_.clear();
  pos_ = 0;
  ColumnCount = static_cast<uint16_t>(Columns.size());
  RecSize = static_cast<uint16_t>(GetRecordSize());
  RecBuf.assign(RecSize, 0);
  OldRecBuf.assign(RecSize, 0);
  if (Tables.empty() || OpenTable(Tables[0]) == nullptr) return;

  const size_t width = Tables.size();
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
  for (const std::string& j : Joins) SetStatLink(j, false);
  const FNr first = Tables[0];
  ChangeFile(first);
  ClrRelRec();
  TVdbRelation& firstRel = TableAt(first);

  std::vector<int32_t> found;
  std::vector<uint8_t> keys;  // OrderKeySize bytes per row, in order of finding
  std::string cond = Condition;
  const TableSet readSet = RelationSet | FormulaSet;
  const int32_t count = firstRel.RecordCount;
  const bool ordered = PartColumn(OrderKey.data(), 1) != 0;

  // The records of a combination are kept as read, before the condition
  // runs (an assignment in it changes only the record buffer).
  DropImages();
  for (FNr t : Tables) {
    imageSizes_.push_back(TableAt(t).RecordSize);
    imageChanges_.push_back(TableAt(t).LastChange);
    imageSize_ += imageSizes_.back();
  }
  bool keepImages = true;
  std::vector<uint8_t> image(imageSize_);
  std::vector<uint8_t> images;

  // Every combination that record r of the first table reaches through the
  // joins and that satisfies the condition becomes a row.
  auto evaluateRecord = [&](int32_t r) {
    firstRel.CurrentRecord = r;
    if (LiesSek(first, readSet, true) != 0)
      throw std::runtime_error("LiesSek failed in TResultSet.Open");
    if (Missing != 0) return;
    for (;;) {
      if (keepImages) {
        size_t at = 0;
        for (size_t i = 0; i < width; ++i) {
          const TVdbRelation& rel = TableAt(Tables[i]);
          std::memcpy(image.data() + at, rel.RecordBuffer, imageSizes_[i]);
          at += imageSizes_[i];
        }
      }
      int16_t err = 0;
      uint16_t position = 0;
      bool match = true;
      if (!cond.empty()) {
        ScopedValue<bool> extended(ExtendedMode, true);
        match = X_Passt(cond, kCondFull, err, position);
        if (err != 0) throw std::runtime_error("x_passt failed in TResultSet.Open");
      }
      if (match) {
        const size_t index = found.size() / width;
        for (FNr t : Tables) found.push_back(TableAt(t).CurrentRecord);
        if (keepImages && images.size() + imageSize_ > kRowImageBudget) {
          keepImages = false;
          std::vector<uint8_t>().swap(images);
        }
        if (keepImages) images.insert(images.end(), image.begin(), image.end());
        if (ordered) {
          FetchFields();
          const size_t at = keys.size();
          keys.resize(at + OrderKeySize, 0);
          AppendOrderKey(static_cast<uint32_t>(index + 1), keys.data() + at);
        }
      }
      const uint16_t next = match ? h_FNr(0) : std::max<uint16_t>(position, 1);
      if (!NextRec(next)) break;
    }
  };

  try {
    std::vector<int32_t> candidates;
    bool ranged = false;
    if (how == TQueryEvaluation::ChooseIndex && !cond.empty()) {
      ScopedValue<bool> extended(ExtendedMode, true);
      ranged = RangeCandidates(first, cond, candidates);
    }
    if (ranged) {
      // Where several candidates lie close together, one read fetches them
      // all into the record cache.
      const int32_t window = std::min<int32_t>(firstRel.CacheSlots, RecordsPerBlock(firstRel));
      int32_t prefetched = 0;
      for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const int32_t r = *it;
        if (r > prefetched && window > 1 &&
            std::lower_bound(it, candidates.end(), r + window) - it >= kPrefetchDensity)
          prefetched = PrefetchRecords(first, r);
        evaluateRecord(r);
      }
    } else {
      // In record-number order the records come in sequence: one read
      // fetches the following ones into the record cache.
      int32_t prefetched = 0;
      for (int32_t r = 1; r <= count; ++r) {
        if (r > prefetched) prefetched = PrefetchRecords(first, r);
        evaluateRecord(r);
      }
    }

    // Sort by the order key; the leading row index breaks ties, so equal
    // keys keep the order in which they were found.
    const size_t n = found.size() / width;
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    TStrCompare strCompare = firstRel.StringCompare;
    if (ordered) {
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return IndexLess(keys.data() + size_t{a} * OrderKeySize,
                         keys.data() + size_t{b} * OrderKeySize, OrderKey.data(), &strCompare);
      });
    }
    rows_.resize(found.size());
    for (size_t i = 0; i < n; ++i)
      std::memcpy(rows_.data() + i * width, found.data() + size_t{order[i]} * width,
                  width * sizeof(int32_t));
    if (keepImages && ordered) {
      images_.resize(images.size());
      for (size_t i = 0; i < n; ++i)
        std::memcpy(images_.data() + i * imageSize_, images.data() + size_t{order[i]} * imageSize_,
                    imageSize_);
    } else if (keepImages) {
      images_ = std::move(images);
    }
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
