// TDataExchanger: the one exchange of a vdbdatax run. It owns a table
// component over the VireoDB table and a batch move between that table and
// the other file (both without owner; the batch move is freed first), and
// reports the exchange on the program's output.
#pragma once

#include <memory>
#include <string>

#include "engine/api/VdbTypes.h"
#include "tools/datax/DataxOutput.h"

namespace vdb {
class TVdbTable;
class TVdbBatchMove;
}  // namespace vdb

namespace vdb::datax {

// Export: from the VireoDB table into the other file. Import: from the
// other file into the VireoDB table.
enum class ExchangeDirection { kExport, kImport };

class TDataExchanger {
 public:
  TDataExchanger();
  ~TDataExchanger();
  TDataExchanger(const TDataExchanger&) = delete;
  TDataExchanger& operator=(const TDataExchanger&) = delete;

  // Text files: the first line holds the column names.
  void SetColumnNames(bool value);

  // Opens tableName (its directory part as the database, its file part as
  // the table), moves the records between it and otherName in direction
  // (only those for which condition holds; assignments is the column
  // mapping as comma text), closes the table and reports the moved count:
  // a heading line, a '.' for every progress call, then the count and what
  // an import met. An import that fails is reported here: its error, then
  // what it kept and met. Raises what the table or any other move raise.
  void Exchange(const std::string& tableName, const std::string& otherName,
                ExchangeDirection direction, const std::string& condition,
                const std::string& assignments, char quote, char separator, TTableFormat format,
                DataxOutput& out);

 private:
  std::unique_ptr<TVdbTable> table_;
  std::unique_ptr<TVdbBatchMove> batchMove_;  // declared last: destroyed first
};

}  // namespace vdb::datax
