// How the viewer's windows name an index to the user: the Sorting Order box
// of the main window and the index box of the export and import wizard
// show the same line for an index, a descending column marked with "-".
#pragma once

#include <string>
#include <vector>

#include "components/IndexDefs.h"

namespace vdb {

// The names of an index's column list: ";" and "," and blanks separate
// them; empty names are dropped.
std::vector<std::string> IndexColumnNames(std::string text);

// The line of an index: an expression index shows its expression, any
// other its columns, each after a blank, a descending one after " -",
// joined by ";".
std::string IndexBoxLine(const IndexDef& def);

}  // namespace vdb
