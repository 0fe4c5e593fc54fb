// TableIndexes: the user indexes of an open table file as the table
// component sees them. It turns index definitions (key fields "A;B",
// descending fields, options, or an expression) into the engine's index
// descriptions and back, and creates, deletes and rebuilds index files.
//
// Descriptions: a field index is "$A,-$B" (a '-' before a descending
// field); an expression index is the expression in parentheses. The engine
// reads them back as "A, -B" and "(expression)".
//
// Index names are file names: a name without extension means the name plus
// ".ind" where a routine says so. Every engine failure raises EVireoDBError
// with the operation's message and the engine's result code; a refused
// definition raises DatabaseError before the engine is called.
#pragma once

#include <cstdint>
#include <string>

#include "components/IndexDefs.h"
#include "components/StringList.h"
#include "engine/api/VdbEng.h"

namespace vdb {

// The fields of a ';'-separated key list ("A;B"), read as a comma list.
StringList IndexFieldList(const std::string& fields);

// True for the name of a user index: no extension or ".ind" (compared
// case-sensitively); other extensions name the engine's own index files.
bool IsUserIndexName(const std::string& name);

// The engine's description of an index. With kIndexExpression in options,
// `fields` is the expression. Otherwise `fields` and `descFields` are lists
// separated by ';'; a descending field that is not among `fields` raises
// DatabaseError "Descending fields list contains invalid field for index".
std::string IndexDescription(const std::string& name, const std::string& fields,
                             IndexOptions options, const std::string& descFields);

// Builds the index `name` (passed unchanged) on the open table `rltn`;
// kIndexUnique makes it unique, the other options are not passed on. A
// unique index that meets duplicate keys raises (the engine keeps the index
// without its unique flag).
void AddTableIndex(int8_t rltn, const std::string& name, const std::string& fields,
                   IndexOptions options, const std::string& descFields, TVdbProgress progress);

// Deletes the index `name` (".ind" added when it has no extension); returns
// the name deleted.
std::string DeleteTableIndex(int8_t rltn, const std::string& name);

// Rebuilds the index `name` (passed unchanged).
void RefreshTableIndex(int8_t rltn, const std::string& name, TVdbProgress progress);

// Replaces `defs` by the indexes of the open table: the name, and either
// the expression (kIndexExpression) or the fields, the descending fields
// and kIndexUnique. An index whose description cannot be read is left out.
void ReadIndexDefs(int8_t rltn, IndexDefs& defs);

}  // namespace vdb
