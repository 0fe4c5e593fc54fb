#include "tools/datax/DataExchanger.h"

#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/VdbBatchMove.h"
#include "components/VdbTable.h"
#include "engine/api/VdbEng.h"

namespace vdb::datax {

namespace {

constexpr uint16_t kMessageLen = 255;
// The last error of an XML export that left characters out ("Error in
// output format").
constexpr int16_t kOutputFormatWarning = -9;

}  // namespace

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
  // What the move reports beside its count comes through the last error,
  // which starts empty for it.
  char message[kMessageLen + 1] = "";
  VdbGetLastError(message, kMessageLen);
  try {
    move.Execute();
  } catch (const std::exception& e) {
    if (exporting) throw;
    // A failed import says, after its error, what it kept and what it met.
    out.EndLine();
    out.Line(e.what());
    if (move.MovedCount() > 0)
      out.Line("Batch move has moved " + std::to_string(move.MovedCount()) + " records.");
    for (const std::string& line : ImportReportLines(move.ImportReport(), format, move.MovedCount()))
      out.Line(line);
    return;
  }
  const int16_t warning = VdbGetLastError(message, kMessageLen);
  table_->Close();
  out.Line("");
  out.Line("Batch move has moved " + std::to_string(move.MovedCount()) + " records.");
  for (const std::string& line : ImportReportLines(move.ImportReport(), format, move.MovedCount()))
    out.Line(line);
  // An XML data packet that had to leave characters out says so.
  if (warning == kOutputFormatWarning) out.Line(std::string("Warning: ") + message);
}

}  // namespace vdb::datax
