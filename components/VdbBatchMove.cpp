#include "components/VdbBatchMove.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/TimeStamp.h"
#include "components/VdbErrors.h"
#include "components/VdbFloatField.h"
#include "components/VdbStringField.h"
#include "components/VdbTable.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbWriteRun.h"

namespace vdb {

namespace {

constexpr int16_t kAutoIncType = 9;          // the engine's auto-increment column
constexpr int32_t kInvalidTableHandle = -101;
constexpr int32_t kImportFailed = -205;       // "Import failed"
constexpr int16_t kConditionCompileError = -44;
constexpr int16_t kConditionEvalError = -7;  // "Invalid expression"
constexpr int32_t kCompiledMax = 255;        // p-code of a condition, in bytes

// The batch move that executes in this process: the target of the engine's
// progress routine, which has no room for a context.
TVdbBatchMove* ProgressBatchMove = nullptr;

// Makes a batch move the progress target for its lifetime.
class ProgressTargetScope {
 public:
  explicit ProgressTargetScope(TVdbBatchMove& move) : saved_(ProgressBatchMove) {
    ProgressBatchMove = &move;
  }
  ~ProgressTargetScope() { ProgressBatchMove = saved_; }
  ProgressTargetScope(const ProgressTargetScope&) = delete;
  ProgressTargetScope& operator=(const ProgressTargetScope&) = delete;

 private:
  TVdbBatchMove* saved_;
};

// Splits a mapping line at its first '=': the name part (the whole line
// without one) and the value part (empty without one).
void SplitMapping(const std::string& line, std::string& name, std::string& value) {
  const size_t eq = line.find('=');
  name = eq == std::string::npos ? line : line.substr(0, eq);
  value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// One value the transfer copies per record: target.SetValue(source.Value()).
// For pairs of plain fields of one kind the copy makes the very conversion
// that call makes (the same field data read and written, the same date
// routines) straight between the two fields' data, without a variant and a
// string per value; any other pair goes through the variant.
class FieldCopy {
 public:
  FieldCopy(Field& target, Field& source) : target_(&target), source_(&source) {
    way_ = WayOf(target, source);
    if (way_ == Way::kString) {
      sourceText_.assign(static_cast<size_t>(std::max(0, source.DataSize())) + 1, '\0');
      targetText_.assign(static_cast<size_t>(std::max(0, target.DataSize())), '\0');
    }
  }

  void Copy() {
    switch (way_) {
      case Way::kInteger: {
        // IntegerField: no data is null; Integer and AutoInc take any int32.
        int32_t v = 0;
        target_->SetData(source_->GetData(&v) ? &v : nullptr);
        return;
      }
      case Way::kFloat: {
        // FloatField of type Float (a Currency value would be rounded).
        double v = 0;
        target_->SetData(source_->GetData(&v) ? &v : nullptr);
        return;
      }
      case Way::kDate: {
        // DateTimeField of type Date: the day as a date-time and back.
        int32_t day = 0;
        if (!source_->GetData(&day)) return target_->SetData(nullptr);
        int32_t stored = DateTimeToTimeStamp(TimeStampToDateTime(TTimeStamp{0, day})).Date;
        return target_->SetData(&stored);
      }
      case Way::kString: {
        // StringField: the text up to its first zero byte, cut to the
        // target's size, in a zero-filled buffer.
        std::fill(sourceText_.begin(), sourceText_.end(), '\0');
        if (!source_->GetData(sourceText_.data())) return target_->SetData(nullptr);
        sourceText_.back() = '\0';
        const size_t n = std::min(std::char_traits<char>::length(sourceText_.data()),
                                  static_cast<size_t>(std::max(0, target_->Size())));
        std::fill(targetText_.begin(), targetText_.end(), '\0');
        std::copy_n(sourceText_.data(), std::min(n, targetText_.size()), targetText_.data());
        return target_->SetData(targetText_.data());
      }
      case Way::kVariant:
        target_->SetValue(source_->Value());
        return;
    }
  }

 private:
  enum class Way { kVariant, kInteger, kFloat, kDate, kString };

  static bool IsIntegerType(FieldType type) {
    return type == FieldType::Integer || type == FieldType::AutoInc;
  }

  static Way WayOf(const Field& target, const Field& source) {
    const std::type_info& t = typeid(target);
    const std::type_info& s = typeid(source);
    if (t == typeid(IntegerField) && s == typeid(IntegerField) && IsIntegerType(target.DataType()) &&
        IsIntegerType(source.DataType()))
      return Way::kInteger;
    const auto isFloat = [](const std::type_info& c, const Field& f) {
      return (c == typeid(FloatField) || c == typeid(TVdbFloatField)) &&
             f.DataType() == FieldType::Float;
    };
    if (isFloat(t, target) && isFloat(s, source)) return Way::kFloat;
    if (t == typeid(DateTimeField) && s == typeid(DateTimeField) &&
        target.DataType() == FieldType::Date && source.DataType() == FieldType::Date)
      return Way::kDate;
    const auto isString = [](const std::type_info& c, const Field& f) {
      return (c == typeid(StringField) || c == typeid(TVdbStringField)) &&
             f.DataType() == FieldType::String;
    };
    if (isString(t, target) && isString(s, source)) return Way::kString;
    return Way::kVariant;
  }

  Field* target_;
  Field* source_;
  Way way_ = Way::kVariant;
  std::vector<char> sourceText_;  // the source's data: DataSize() + 1 bytes
  std::vector<char> targetText_;  // the target's data: DataSize() bytes
};

}  // namespace

TVdbBatchMove::TVdbBatchMove(Component* owner) : Component(owner) {}

TVdbBatchMove::~TVdbBatchMove() {
  Destroying();
  if (ProgressBatchMove == this) ProgressBatchMove = nullptr;
}

void TVdbBatchMove::SetVdbTable(TVdbTable* table) {
  if (table == vdbTable_) return;
  if (vdbTable_ != nullptr && vdbTable_ != dataSet_) vdbTable_->RemoveFreeNotification(this);
  vdbTable_ = table;
  if (table != nullptr) table->FreeNotification(this);
}

void TVdbBatchMove::SetDataSet(vdb::DataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr && dataSet_ != vdbTable_) dataSet_->RemoveFreeNotification(this);
  dataSet_ = dataSet;
  if (dataSet != nullptr) dataSet->FreeNotification(this);
}

void TVdbBatchMove::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation != Operation::Remove) return;
  if (component == vdbTable_) vdbTable_ = nullptr;
  if (component == dataSet_) dataSet_ = nullptr;
}

void TVdbBatchMove::Execute() {
  if (vdbTable_ == nullptr)
    throw DatabaseError(Format("No table defined for batch move %s.", {Name()}));
  if (FileName.empty() && dataSet_ == nullptr)
    throw DatabaseError(
        Format("%s: Either FileName or DataSet must be set for batch move.", {Name()}));
  importReport_ = TVdbImportReport{};
  movedCount_ = 0;
  ProgressTargetScope target(*this);
  vdb::DataSet::ControlsDisabledScope controls(*vdbTable_);
  if (dataSet_ != nullptr)
    ExecuteTransfer();
  else
    ExecuteImportExport();
}

decltype(&TVdbBatchMove::ProgressCallback) TVdbBatchMove::EngineProgress() const {
  return OnProgress ? ProgressCallback : nullptr;
}

int16_t TVdbBatchMove::ProgressCallback(int32_t done, int32_t total) {
  if (total == 0) total = done == 0 ? 100 : done;
  if (ProgressBatchMove == nullptr || !ProgressBatchMove->OnProgress) return 0;
  const double exact = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  const int percent = static_cast<int>(std::clamp(exact + 0.5, 0.0, 255.0));
  bool stop = false;
  ProgressBatchMove->OnProgress(ProgressBatchMove, static_cast<uint8_t>(percent), stop);
  return stop ? 1 : 0;
}

bool TVdbBatchMove::Progress(int percent) {
  bool stop = false;
  if (OnProgress) OnProgress(this, static_cast<uint8_t>(std::clamp(percent, 0, 100)), stop);
  return stop;
}

void TVdbBatchMove::CheckSeparator() const {
  // The engine's text reader takes #0 as the end of its input: a file
  // written or read with it would lose every value after the first.
  if (FileType == tffSDF && Separator == '\0')
    throw DatabaseError(Format(
        "%s: No separator character set for the text file %s.", {Name(), FileName}));
}

// ---------------------------------------------------------------------------
// File exchange: one engine call.

void TVdbBatchMove::ExecuteImportExport() {
  CheckSeparator();
  if (Direction == bmdImport)
    ExecuteImport();
  else
    ExecuteExport();
}

void TVdbBatchMove::ExecuteImport() {
  if (FileType == tffMyBase) throw DatabaseError("Cannot import from this table format.");
  const int8_t handle = vdbTable_->TableHandle();
  const int columns = std::max<int>(0, VdbTableGetNumFields(handle));
  // Entry i - 1: the 1-based file column that fills table column i; 0 none.
  std::vector<int16_t> map(static_cast<size_t>(columns) + 1, 0);
  if (mappings_.Empty()) {
    for (int i = 1; i <= columns; ++i)
      if (VdbTableGetDataType(handle, static_cast<int16_t>(i)) != kAutoIncType)
        map[static_cast<size_t>(i - 1)] = static_cast<int16_t>(i);
  } else {
    for (int line = 0; line < mappings_.Count(); ++line) {
      std::string targetPart, sourcePart;
      SplitMapping(mappings_[line], targetPart, sourcePart);
      const int16_t target = VdbTableGetFieldNo(handle, Trim(targetPart).c_str());
      if (target < 1 || target > columns)
        throw DatabaseError(Format("Wrong target column name '%s'", {targetPart}));
      const std::string source = Trim(sourcePart);
      if (source.empty() || source[0] != '$')
        throw DatabaseError(Format("Wrong source column name '%s'", {source}));
      map[static_cast<size_t>(target - 1)] = static_cast<int16_t>(StrToInt(source.substr(1)));
    }
  }

  const char* file = FileName.c_str();
  const char* condition = Filter.c_str();
  int32_t result = 0;
  badCount_ = 0;
  switch (FileType) {
    case tffDBase:
      result = VdbTableImportFromDBase(handle, file, Mode, CharSet, map.data(), condition, false,
                                       EngineProgress(), badCount_, &importReport_);
      break;
    case tffSDF:
      result = VdbTableImportFromSdf(handle, file, Mode, Quote, Separator, ColumnNames, CharSet,
                                     map.data(), condition, false, EngineProgress(), badCount_,
                                     &importReport_);
      break;
    case tffVdb:
      result = VdbTableImportFromVdb(handle, file, "", 0, Mode, map.data(), condition, false,
                                     EngineProgress(), badCount_, &importReport_);
      break;
    default:
      throw DatabaseError("Cannot import from this table format.");
  }
  movedCount_ = std::max<int32_t>(result, 0);
  // A run that ended early on an error failed, also when the records
  // before the error stayed (the moved count).
  if (result < 0 || importReport_.StopError != 0)
    VdbDatabaseErrorFmt("Importing from file %s into table %s", {FileName, vdbTable_->TableName()},
                        result < 0 ? result : kImportFailed);
}

void TVdbBatchMove::ExecuteExport() {
  const int8_t handle = vdbTable_->TableHandle();
  const char* file = FileName.c_str();
  const char* condition = Filter.c_str();
  int32_t result = 0;
  switch (FileType) {
    case tffDBase:
      result = VdbTableExportToDBase(handle, file, CharSet, condition, EngineProgress());
      break;
    case tffSDF:
      result = VdbTableExportToSdf(handle, file, Quote, Separator, ColumnNames, CharSet,
                                   condition, EngineProgress());
      break;
    case tffMyBase:
      result = VdbTableExportToMyBase(handle, file, condition, EngineProgress());
      break;
    case tffVdb:
      result = VdbTableExportToVdb(handle, file, condition, EngineProgress());
      break;
    default:
      throw DatabaseError("Export to this table format is not yet implemented.");
  }
  if (result == kInvalidTableHandle)
    throw DatabaseError(Format("%s: Table %s must be open and must not be a detail table.",
                               {Name(), vdbTable_->TableName()}));
  if (result < 0)
    VdbDatabaseErrorFmt("Exporting from table %s into file %s", {vdbTable_->TableName(), FileName},
                        result);
  movedCount_ = result;
}

std::vector<std::string> ImportReportLines(const TVdbImportReport& report, TTableFormat format,
                                           int32_t kept) {
  const std::string where = format == tffSDF ? "line" : "record";
  std::vector<std::string> lines;
  if (report.StopError != 0) {
    // Where the run ended, and what became of the rows before it.
    const std::string at =
        report.StopRow > 0 ? Format(" at %s %d", {where, report.StopRow}) : std::string();
    if (kept <= 0)
      lines.push_back("Nothing was imported: the import stopped" + at +
                      " and kept none of the records before it.");
    else if (report.StopRow > 0)
      lines.push_back(Format("The import stopped%s; the %d records imported before it were kept.",
                             {at, kept}));
    if (report.StopSystemError != 0)
      lines.push_back("The system gave as the reason: " +
                      std::generic_category().message(report.StopSystemError) + ".");
  }
  if (report.BadCount > 0)
    lines.push_back(Format(
        "Records with a value that could not be converted: %d (the first at %s %d); their values "
        "from there on were not read.",
        {report.BadCount, where, report.FirstBadRow}));
  if (report.ZeroedCount > 0)
    lines.push_back(Format("Values stored as 0: %d (the first at %s %d).",
                           {report.ZeroedCount, where, report.FirstZeroedRow}));
  if (report.EmptiedCount > 0)
    lines.push_back(Format("Values left empty: %d (the first at %s %d).",
                           {report.EmptiedCount, where, report.FirstEmptiedRow}));
  if (report.CutCount > 0)
    lines.push_back(Format("Values cut to the width of their column: %d (the first at %s %d).",
                           {report.CutCount, where, report.FirstCutRow}));
  if (report.JoinedCount > 0)
    lines.push_back(Format(
        "Records that ran over more than one line: %d (the first at line %d); a quoted value held "
        "a line break or lacked its closing quote.",
        {report.JoinedCount, report.FirstJoinedRow}));
  return lines;
}

// ---------------------------------------------------------------------------
// Transfer from a data set, record by record.

void TVdbBatchMove::ExecuteTransfer() {
  vdb::DataSet& source = *dataSet_;
  TVdbTable& table = *vdbTable_;
  source.Open();
  if (Direction == bmdExport) throw DatabaseError("Export is available to files only.");

  // Each mapping line as (target name, source name); an empty source part
  // names the source column of the target's name.
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < mappings_.Count(); ++i) {
    std::string name, value;
    SplitMapping(mappings_[i], name, value);
    lines.emplace_back(name, value.empty() ? name : value);
  }
  FieldDefs& sourceDefs = source.GetFieldDefs();

  if (Mode == tbmCopy) {
    TVdbFieldDefs& defs = table.FieldDefsVdb();
    if (lines.empty()) {
      defs.Assign(sourceDefs);
    } else {
      // Every source is checked before the table is recreated: a bad line
      // must not cost the table its records.
      std::vector<const FieldDef*> from;
      for (const auto& [target, name] : lines) {
        const FieldDef* def = sourceDefs.Find(name);
        if (def == nullptr)
          throw DatabaseError(Format("Wrong source column name \"%s\".", {name}));
        from.push_back(def);
      }
      defs.BaseFieldDefs()->Clear();
      for (size_t i = 0; i < lines.size(); ++i)
        defs.BaseFieldDefs()->Add(lines[i].first, from[i]->DataType(), from[i]->Size(),
                                  from[i]->Required());
    }
    table.Close();
    // Creating over the old files would rewrite the data file but leave the
    // old user index files behind, holding keys of records that are gone, and
    // recreating those indexes would then fail on the existing files: the
    // old table goes first, with all of its files.
    if (table.Exists()) table.DeleteTable();
    table.CreateTable();
  }
  table.Open();

  // The filter is compiled against the open target table: its column
  // numbers are those of the (possibly recreated) table.
  uint8_t compiled[kCompiledMax + 1] = {};
  const bool filtered = !Filter.empty();
  if (filtered) {
    const int16_t result =
        VdbTokenizeSelection(table.TableHandle(), compiled, kCompiledMax, Filter.c_str());
    if (result > 0) VdbDatabaseErrorFmt("Import filter '%s'", {Filter}, kConditionCompileError);
    if (result < 0) VdbDatabaseErrorFmt("Import filter '%s'", {Filter}, result);
  }

  vdb::DataSet::ControlsDisabledScope sourceControls(source);
  // The values the move copies, from source field to target field.
  std::vector<FieldCopy> pairs;
  FieldDefs& targetDefs = table.GetFieldDefs();
  auto pair = [&](const std::string& target, const std::string& from) {
    Field* t = table.FindField(target);
    Field* s = source.FindField(from);
    if (t != nullptr && s != nullptr) pairs.emplace_back(*t, *s);
  };
  if (lines.empty()) {
    const int count = std::min(targetDefs.Count(), sourceDefs.Count());
    for (int i = 0; i < count; ++i) {
      if (table.FieldDefsVdb().Items(i)->DataTypeVdb() == TVdbDataType::dtAutoInc) continue;
      pair(targetDefs.Items(i)->Name(), sourceDefs.Items(i)->Name());
    }
  } else {
    for (const auto& [target, from] : lines) {
      if (targetDefs.Find(target) == nullptr)
        throw DatabaseError(Format("Wrong destination column name \"%s\".", {target}));
      if (sourceDefs.Find(from) == nullptr)
        throw DatabaseError(Format("Wrong source column name \"%s\".", {from}));
      pair(target, from);
    }
  }
  auto copyValues = [&] {
    for (FieldCopy& copy : pairs) copy.Copy();
  };

  movedCount_ = 0;
  const int total = source.RecordCount();
  // (processed + 1) * 100 div (total + 1), kept within 0..100 also when the
  // source does not know its count.
  auto percent = [&](int processed) {
    return (processed + 1) * 100 / std::max(total + 1, processed + 1);
  };
  bool stop = Progress(percent(0));
  int processed = 0;
  // The whole transfer is one journaled run on the target under its write
  // lock: a process killed inside it leaves the target as before the move.
  TableWriteRun run(table.TableHandle());
  if (const int16_t e = run.StartError(); e != 0)
    VdbDatabaseErrorFmt("Moving records into table %s", {table.TableName()}, e);
  // A post that raises (a record the table refused) or a source that fails
  // ends the move with the records moved before it kept: the run writes
  // them before the exception passes on.
  auto keepingWhatWasMoved = [&run](auto&& part) {
    try {
      part();
    } catch (...) {
      (void)run.End();
      throw;
    }
  };
  auto moveRecord = [&] {
    if (Mode == tbmUpdate || Mode == tbmAppendUpdate || Mode == tbmDelete) {
      table.SetKey();
      copyValues();
      if (table.GotoKey()) {
        if (Mode == tbmDelete)
          table.Delete();
        else
          table.Edit();
      } else if (Mode != tbmDelete) {
        table.Append();
      }
    } else {
      table.Append();
    }
    if (table.State() == DataSetState::Edit || table.State() == DataSetState::Insert) {
      copyValues();
      const int16_t selected = filtered ? table.EvalSelection(compiled) : 0;
      if (selected < 0) {
        // A record the filter cannot be evaluated on ends the move.
        try {
          VdbDatabaseErrorFmt("Import filter '%s'", {Filter}, kConditionEvalError);
        } catch (...) {
          table.Cancel();
          throw;
        }
      }
      if (selected == 0) {
        table.Post();
        ++movedCount_;
      } else {
        table.Cancel();
      }
    }
  };
  bool more = false;
  keepingWhatWasMoved([&] {
    source.First();
    more = !source.Eof();
  });
  while (more && !stop) {
    keepingWhatWasMoved(moveRecord);
    {
      // The progress handler is no part of the run: a change it makes to
      // the target is refused, and an exception it raises rolls the run
      // back (the target is as before the move), as does a state of the
      // engine that it saved and left (the guard raises as it ends).
      // Without a handler no code runs, and nothing needs the guard.
      try {
        ++processed;
        if (OnProgress) {
          TableWriteRun::Callout outside;
          stop = Progress(percent(processed));
        }
      } catch (...) {
        movedCount_ = 0;
        throw;
      }
    }
    keepingWhatWasMoved([&] {
      source.Next();
      more = !source.Eof();
    });
  }
  if (const int16_t e = run.End(); e != 0) {
    movedCount_ = 0;
    VdbDatabaseErrorFmt("Moving records into table %s", {table.TableName()}, e);
  }
}

}  // namespace vdb
