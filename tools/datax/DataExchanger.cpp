#include "tools/datax/DataExchanger.h"

#include "components/Exceptions.h"

namespace vdb::datax {

TDataExchanger::TDataExchanger() = default;
TDataExchanger::~TDataExchanger() = default;

void TDataExchanger::SetColumnNames(bool) {}

void TDataExchanger::Exchange(const std::string& tableName, const std::string& otherName,
                              ExchangeDirection direction, const std::string&, const std::string&,
                              char, char, TTableFormat, DataxOutput& out) {
  out.Line(direction == ExchangeDirection::kExport
               ? "Exporting " + tableName + " to " + otherName + ":"
               : "Importing to " + tableName + " from " + otherName + ":");
  throw DatabaseError("No batch move available.");
}

}  // namespace vdb::datax
