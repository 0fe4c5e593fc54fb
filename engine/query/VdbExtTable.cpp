/*
 * Shared helpers for external tables: the ETable raise, list bounds checks, file-name extension
 * handling, and TFileTable's column lists and current row, all held in memory.
 */
#include "engine/query/VdbExtTable.h"

#include "engine/language/VdbClass.h"

namespace vdb {

void TExternalTable::TableError(const std::string& msg) { throw ETable(msg); }

void CheckListIndex(int32_t index, size_t size) {
  // The negative test comes first, so the cast to size_t never turns a negative index into a large
  // valid one.
  if (index < 0 || static_cast<size_t>(index) >= size)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

size_t FileExtPos(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // Only a dot after the last slash counts: "a/b.csv" gives 3, "dir.v/file" gives npos.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return dot;
  return std::string::npos;
}

std::string WithDefaultExt(const std::string& name, const std::string& ext) {
  return FileExtPos(name) == std::string::npos ? name + ext : name;
}

std::string WithExt(const std::string& name, const std::string& ext) {
  // With npos, substr keeps the whole name, so ext is just appended.
  return name.substr(0, FileExtPos(name)) + ext;
}

std::string TFileTable::GetColumnName(int32_t index) {
  CheckListIndex(index, ColumnNames.size());
  return ColumnNames[index];
}

int32_t TFileTable::GetColumnType(int32_t index) {
  CheckListIndex(index, ColumnTypes.size());
  return ColumnTypes[index];
}

int32_t TFileTable::GetColumnWidth(int32_t index) {
  CheckListIndex(index, ColumnWidths.size());
  return ColumnWidths[index];
}

std::string TFileTable::GetFieldString(int32_t index) {
  CheckListIndex(index, Row.size());
  return Row[index];
}

void TFileTable::SetFieldString(int32_t index, const std::string& value) {
  // Negative indexes raise; any larger index grows the row. Example: index 3 on a one-entry row
  // leaves four entries.
  if (index < 0) CheckListIndex(index, Row.size());
  if (Row.size() < static_cast<size_t>(index) + 1) Row.resize(static_cast<size_t>(index) + 1);
  Row[index] = value;
}

void TFileTable::Append() {
  if (!Writing) TableError("Must be in writing mode to append");
  const size_t n = static_cast<size_t>(GetColumnCount());
  if (Row.size() < n) Row.resize(n);
  for (size_t i = 0; i < n; ++i) Row[i].clear();
}

void TFileTable::AddColumn(const std::string& name, int32_t columnType, int32_t width) {
  ColumnNames.push_back(name);
  ColumnTypes.push_back(columnType);
  ColumnWidths.push_back(width);
}

}  // namespace vdb
