// The message texts of the table and query components. Texts with "%s" or
// "%d" are formats for Format().
#pragma once

namespace vdb::msg {

// Opening, indexes, keys, master/detail, locks.
inline constexpr const char* SOpeningTable = "Opening VireoDB table %s";
inline constexpr const char* SOpeningDetailTable = "Opening VireoDB detail table %s";
inline constexpr const char* SMasterFieldsMissing = "You need to define a value for MasterFields.";
inline constexpr const char* SCannotLink =
    "Cannot use this field type for master-detail relationship.";
inline constexpr const char* SLinkingTables = "Linking tables";
inline constexpr const char* SApplyingIndexName = "Applying index %s";
inline constexpr const char* SIndexNotFound = "Index not found";
inline constexpr const char* SNeedActiveIndex = "GotoKey needs an active index.";
inline constexpr const char* SKeySearchingRecord = "Searching record by key";
inline constexpr const char* SSearchingNearestRecord = "Searching nearest record";
inline constexpr const char* SLockingTable = "Locking table %s";
inline constexpr const char* SUnlockingTable = "Unlocking table %s";

// Maintenance.
inline constexpr const char* SCreatingTable = "Creating VireoDB table %s";
// %s takes the table's file name in RestructureTableFile.
inline constexpr const char* SAlteringTable = "Altering table %s";
// %s takes the name the caller passes to EmptyTableRecords.
inline constexpr const char* SEmptyingTable = "Emptying table %s";
// %s takes the file name given to DeleteTableFile.
inline constexpr const char* SDeletingTable = "Deleting table %s";
// %s takes the old file name, not the new one, in RenameTableFile.
inline constexpr const char* SRenamingTable = "Renaming table %s";
// Has no placeholder; RenameTableFile raises it directly as DatabaseError.
inline constexpr const char* SCannotMove = "Renaming a table cannot move it. Omit directory.";
// The text itself quotes the index name, so callers pass it bare. AddTableIndex uses it both for
// engine failures and for duplicate keys.
inline constexpr const char* SCreatingIndex = "Creating index \"%s\"";
// Raised as DatabaseError by IndexDescription with the index name, before the engine is called.
inline constexpr const char* SDescFieldNotValid =
    "Descending fields list contains invalid field for index \"%s\".";
// %s takes the name after ".ind" has been defaulted, as DeleteTableIndex builds it.
inline constexpr const char* SDeletingIndex = "Deleting index %s";
// %s takes the index name as passed to RefreshTableIndex.
inline constexpr const char* SUpdatingIndex = "Updating index %s";
// %s takes the component name, not a file name, in BuildFullTextIndex.
inline constexpr const char* SCreatingFullTextIndex = "Creating full-text index %s";
inline constexpr const char* SFullTextTableNotAssigned =
    "FullTextTable must be assigned and open to create full-text index.";

// Query component.
inline constexpr const char* SPreparingSql = "Preparing SQL statement";
// Two %d placeholders, filled in order: row, then column.
inline constexpr const char* SPreparingSqlAt = "Preparing SQL statement (row %d, column %d)";
inline constexpr const char* SExecutingSql = "Executing SQL statement";
inline constexpr const char* SOpeningQuery = "Opening VireoDB query";
inline constexpr const char* SNoSqlStatement = "No SQL statement available";
inline constexpr const char* SUnknownParamType = "Unknown SQL parameter type.";
// Two %s placeholders: the parameter's name, then a second text.
inline constexpr const char* SInvalidParamValue = "Invalid value for parameter \"%s\": %s";
// Two %s placeholders, filled in order.
inline constexpr const char* SQueryCircularLink =
    "DataSource property of query %s refers to a data source that is itself linked to %s";

}  // namespace vdb::msg
