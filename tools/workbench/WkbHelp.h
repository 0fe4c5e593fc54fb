// The workbench's help: the command list and one text per topic (each
// command and the field descriptors). Texts are engine text; the console
// converts them.
#pragma once

#include <string_view>
#include <vector>

namespace vdb::wkb {

// The lines of help topic `topic` (compared exactly); the command list for
// any other text, the empty one included.
std::vector<std::string_view> HelpLines(std::string_view topic);

}  // namespace vdb::wkb
