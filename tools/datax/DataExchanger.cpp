#include "tools/datax/DataExchanger.h"

#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/VdbBatchMove.h"
#include "components/VdbTable.h"

namespace vdb::datax {

TDataExchanger::TDataExchanger()
    : table_(std::make_unique<TVdbTable>()), batchMove_(std::make_unique<TVdbBatchMove>()) {}

TDataExchanger::~TDataExchanger() = default;

void TDataExchanger::SetColumnNames(bool value) { batchMove_->ColumnNames = value; }

void TDataExchanger::Exchange(const std::string& tableName, const std::string& otherName,
                              ExchangeDirection direction, const std::string& condition,
                              const std::string& assignments, char quote, char separator,
                              TTableFormat format, DataxOutput& out) {
  const bool exporting = direction == ExchangeDirection::kExport;
  out.Line(exporting ? "Exporting " + tableName + " to " + otherName + ":"
                     : "Importing to " + tableName + " from " + otherName + ":");
  const std::string directory = ExtractFilePath(tableName);
  table_->SetDatabaseName(directory);
  table_->SetTableName(tableName.substr(directory.size()));
  table_->Open();
  StringList mappings;
  mappings.SetCommaText(assignments);
  TVdbBatchMove& move = *batchMove_;
  move.SetVdbTable(table_.get());
  move.SetMappings(mappings);
  move.Filter = condition;
  move.FileType = format;
  move.Separator = separator;
  move.Quote = quote;
  move.FileName = otherName;
  move.Direction = exporting ? bmdExport : bmdImport;
  move.OnProgress = [&out](Component*, uint8_t, bool&) { out.Write("."); };
  move.Execute();
  table_->Close();
  out.Line("");
  out.Line("Batch move has moved " + std::to_string(move.MovedCount()) + " records.");
}

}  // namespace vdb::datax
