// MasterDetailLink: the texts that tie a detail table to its master.
//
// With a table master the engine links the two cursors statically: each
// pair of master and detail field gives "_Detail[$DField]=_Master[$MField]"
// (table names without directory), the pairs as a list of texts each ended
// by a zero byte, and one more zero byte at the end.
//
// With any other master the detail cursor marks the records whose detail
// fields equal the master's current values: "DField = value" pairs joined
// by " and ". Text values are quoted; numbers, Booleans, dates, times and
// record ids are written as their text.
#pragma once

#include <string>

namespace vdb {

class DataSet;

// `masterFields` is a ';' list; `detailFields` gives, part by part, the
// detail field of each master field (a part shorter than two characters
// takes the master field's name).
std::string EquateJoinText(const std::string& detailTable, const std::string& detailFields,
                           const std::string& masterTable, const std::string& masterFields);

// The search condition for the master's current record. Both lists are
// split at ';' outside double quotes, pair by pair until either ends or has
// an empty part. A master field of another type raises DatabaseError
// "Cannot use this field type for master-detail relationship.".
std::string DetailCondition(const DataSet& master, const std::string& masterFields,
                            const std::string& detailFields);

// `text` as a string literal of the engine's conditions, which have no
// escape character: in double quotes, and a double quote inside the text
// as the literal '"' joined with '+'.
std::string ConditionStringLiteral(const std::string& text);

}  // namespace vdb
