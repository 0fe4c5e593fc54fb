// The help texts of vdbdatax: level 1, the overview with the syntax, and
// level 2, the extended syntax. Plain ASCII, one entry per line.
#pragma once

#include <string_view>
#include <vector>

namespace vdb::datax {

// The lines of help level `level` (2: extended syntax; any other: overview).
const std::vector<std::string_view>& HelpLines(int level);

}  // namespace vdb::datax
