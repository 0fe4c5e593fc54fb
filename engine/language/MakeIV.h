// Index descriptions. An index is described by a text: a list of columns
// (and variables), each optionally descending ("-") and with a width
// (":n"), or one expression in parentheses whose value is the key, with an
// optional width after the closing parenthesis. This unit compiles such a
// text with the language's compiler, reads the compiled form into the
// 50-byte key definition of the index layer (Vdb00.h, IndexDefinition) and
// creates new user indexes from a description. It owns IndDefError and
// fills the language's index-creation hook GenInd and the storage layer's
// description checker CheckIVHook at start-up.
//
// Limits: at most eight elements; a key of at most 256 bytes; a computed
// key's expression text shorter than 40 characters (it is stored in the
// definition). All state is process-global and used from one thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"

namespace vdb {

// Engine error number of the last description checked (0 = valid).
extern int16_t IndDefError;

// True when Spec is a valid description for the open table FileNo; Def
// receives the definition (cleared first; partly filled after a failure).
// Spec is not changed. Errors go to IndDefError and, unless the compiler
// placed them (ErrorPos not 0), to the engine's last error:
//   41 nothing compiled; 87 a table other than FileNo is used, or FileNo is
//   no open table; 14 an element that is no column of FileNo nor a
//   variable; 44 a memo, blob or relation column, a variable that holds
//   neither text nor number, a computed key whose value is neither; 60 a
//   ninth element, or a computed key's text of 40 characters or more; 11 a
//   key of more than 256 bytes; 45 text after a computed key's width.
// A computed key is probed once on an empty record with the side effects of
// the built-ins switched off, to learn its type.
bool CheckIV(FNr FileNo, const std::string& Spec, IndexDefinition& Def);

// Creates and builds a new user index of table FileNo named Name (file
// Name's base name with ".ind", in the table's directory) from the
// description Spec; Unique marks it unique. The result is the new index
// number, or 0 (nothing created) with the error recorded: 149 the table is
// not open exclusively, 22 the table has an index of that file name already,
// a description error of CheckIV, 67 the table has 15 indexes, 99 no memory,
// 4 the build failed. With Create false nothing is done and the result is 0.
int16_t NewIndex(bool Create, FNr FileNo, const std::string& Spec, const std::string& Name,
                 bool Unique, TProgress Progress);

// Module start: GenInd := NewIndex, and CheckIV becomes the storage layer's
// description checker (CheckIVHook). After the index layer and the links in
// the start order.
void StartMakeIV();

}  // namespace vdb
