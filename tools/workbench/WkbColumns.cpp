/*
 * Moves a table's column records between the engine and a vector in column order, where vector
 * index n - 1 holds column n.
 */
#include "tools/workbench/WkbColumns.h"

namespace vdb::wkb {

void CopyColumnSpec(uint16_t fieldNo, TFieldSpec& spec, void* userData) {
  const auto& columns = *static_cast<const std::vector<TFieldSpec>*>(userData);
  // A position outside 1..size leaves spec as the engine passed it.
  if (fieldNo >= 1 && fieldNo <= columns.size()) spec = columns[fieldNo - 1];
}

void ReadColumns(int8_t table, std::vector<TFieldSpec>& columns) {
  columns.clear();
  const int16_t count = VdbTableGetNumFields(table);
  for (int16_t n = 1; n <= count; ++n) {
    TFieldSpec spec{};
    VdbTableGetFieldSpec(table, n, spec);
    spec.FieldNo = static_cast<uint16_t>(n);
    columns.push_back(spec);
  }
}

}  // namespace vdb::wkb
