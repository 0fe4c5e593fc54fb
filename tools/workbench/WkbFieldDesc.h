// The field descriptor language: a column written as "<type><modifier><name>"
// (S40Name, F02Price, A'male,female'Sex, Nu'Name'Id, L'COMPANIES'Company).
// ParseFieldDesc turns a descriptor into the engine API's column record;
// FieldSpecToDesc prints a column record in the same notation, as the
// workbench lists columns.
#pragma once

#include <cstdint>
#include <string>

#include "engine/api/VdbEng.h"

namespace vdb::wkb {

// Parses text into spec (zeroed first; FieldNo stays 0 for the caller to
// set). 0, or the workbench error code of the last problem met: -999
// unknown type letter or empty text, -998 string without length, -997
// record id without index definition, -996 link or relation without target
// table, -995 enumeration without values, -994 no name.
int32_t ParseFieldDesc(const std::string& text, TFieldSpec& spec);

// The descriptor of spec: the type code padded to four characters, one
// blank and the name, then ", Values = ...", ", Table = ..." or ", Table ..."
// for an enumeration, a link or a relation.
std::string FieldSpecToDesc(const TFieldSpec& spec);

}  // namespace vdb::wkb
