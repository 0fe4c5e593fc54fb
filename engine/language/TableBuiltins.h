// The language's table built-ins (group 203): access to open tables by
// table number for navigation, reading and writing records, marks, locks,
// transactions, index names and definitions, index building, columns as
// text, new tables and the full-text and relation marking services.
//
// Every member takes the table number T as its first argument. While
// ExecuteFlag is set, T must name an open table (else error 58 and nothing
// runs); otherwise the members parse their arguments and act only where
// they have no side effect. The members act on the open-table descriptor in
// DF and on the routines of the storage engine; the table's password and
// cipher key are never handed out (the two nameless members that would
// give them answer "" and 0).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// The record number that the key text finds in an index of table t: the
// index named indexName (case ignored; empty: the index of t's access
// path), searched with the key built from the text; with exact only when
// the found key equals the search key. 0 when nothing is found; error 87
// for an unknown index name or an access path that is not an index; the
// index layer's error otherwise.
int32_t FindRecByKey(FNr t, const std::string& key, const std::string& indexName, bool exact,
                     int16_t& error);

// Puts the handler of group 203 into FactorHandlers.
void InstallTableBuiltins();

}  // namespace vdb
