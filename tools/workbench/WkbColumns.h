// A table's column list as the workbench holds it: one engine API column
// record per column, read from a table handle and handed back to the
// engine when a table is created or restructured.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/api/VdbEng.h"

namespace vdb::wkb {

// The column callback of VdbRltnCreate and VdbRltnRestructure; userData is
// the std::vector<TFieldSpec> that holds the columns in order.
void CopyColumnSpec(uint16_t fieldNo, TFieldSpec& spec, void* userData);

// Every column of the table handle's table, each with FieldNo set to its
// position.
void ReadColumns(int8_t table, std::vector<TFieldSpec>& columns);

}  // namespace vdb::wkb
