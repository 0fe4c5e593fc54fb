// The message texts of the data-access components (the database component,
// the data set and its helpers). Texts with "%s" or "%d" are formats for
// Format(). Kept in one place so that every unit raises the same words.
#pragma once

namespace vdb::msg {

// Database component.
inline constexpr const char* SNoDatabaseName = "%s: Database name missing.";
// This text has no format arguments, so it is raised exactly as written.
inline constexpr const char* SOldEngine = "VireoDB Engine vdbeng51.dll is an old version.";
// Takes one %s, which is placed at the end of the sentence after the word "open".
inline constexpr const char* STooManyDatabases =
    "Cannot open more than one VireoDB databases at the same time. Please close all databases "
    "and all data sets that use the default database before you open %s.";
// Takes no arguments; the message refers to changing the database name while connected.
inline constexpr const char* SAlreadyConnected = "Cannot change the database name when connected";
inline constexpr const char* SNotImplemented = "Method not implemented";
inline constexpr const char* SClosingTable = "Closing table %s";
// Takes %s first, like SNoDatabaseName. The number 127 in it is plain text and is not a format
// argument.
inline constexpr const char* SPrivateDirTooLong =
    "%s: The private directory is longer than 127 characters.";

// Field definitions.
inline constexpr const char* SReadingFieldDefs = "Reading field definitions";
// This is the text that TFilterParser::GetFieldType raises when a filter names an unknown field;
// %s takes the name.
inline constexpr const char* SFieldNotFound = "Field %s not found.";
inline constexpr const char* SFieldDefMissing = "FieldDef does not exist.";
inline constexpr const char* SUnknownEngType =
    "Unknown VDB data type in GetVdbDataTypeFromEngDataType";

// Data set: cursor, navigation, filters.
inline constexpr const char* SCreateHandleAbstract = "TVdbDataSet.CreateHandle is abstract.";
// %d takes an integer, namely the result that GetRecord returned.
inline constexpr const char* SGetRecordReturns = "GetRecord returns %d.";
inline constexpr const char* SGoingToBookmark = "Going to bookmark";
// %d takes the record number being set.
inline constexpr const char* SSettingToRecordNo = "Setting to record number %d";
// %d takes the number of the record that was not found.
inline constexpr const char* SRecordNotFound = "Record %d not found";
inline constexpr const char* SSettingFilter = "Setting filter";
inline constexpr const char* SFullTextTableClosed =
    "Full text table must be defined and active for full-text filtering.";
inline constexpr const char* SFullTextTableNotLinked =
    "The full text table is not linked via a relation field or its first column is not "
    "alphanumeric.";

// Data set: field data, editing, blob streams.
inline constexpr const char* SNotALinkField = "Field %s is not a link field.";
// %s takes the enumeration value being retrieved.
inline constexpr const char* SRetrievingEnumValue = "Retrieving enumeration value %s";
inline constexpr const char* SSeekingLinkedRecords = "While seeking for linked records";
inline constexpr const char* SNoBufferActive = "No buffer active in TVdbDataSet.SetFieldData.";
// %s is placed between single quotes, so the value appears quoted in the message.
inline constexpr const char* SInvalidEnumValue = "'%s' is not a valid enumeration value.";
// %s is placed between single quotes and names the table that must be open.
inline constexpr const char* SLinkTableMustBeOpen = "Table '%s' must be open to edit link field.";
inline constexpr const char* SFindingLinkedRecord = "Finding linked record";
inline constexpr const char* SNoRecordId = "Linked table has no record id.";
inline constexpr const char* SReadingMemo = "Reading memo";
inline constexpr const char* SReadingBlob = "Reading blob";
// %s takes the data set, as in SWritingRecord and SAppendingRecord.
inline constexpr const char* SInsertingRecord = "Inserting record into dataset %s";
inline constexpr const char* SAddingRecord = "Adding record";
inline constexpr const char* SEnteringRecord = "Entering record";
inline constexpr const char* SCheckingResults = "Checking results";
inline constexpr const char* SWritingRecord = "Writing record to dataset %s";
inline constexpr const char* SAppendingRecord = "Appending record to dataset %s";
// Takes no arguments, unlike the inserting, writing and appending messages, which name their data
// set.
inline constexpr const char* SDeletingRecord = "Deleting record";

}  // namespace vdb::msg
