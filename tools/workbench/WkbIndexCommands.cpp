// The commands that create and delete indexes: newindex, delindex.
#include <string>

#include "tools/workbench/WkbGuards.h"
#include "tools/workbench/WkbText.h"
#include "tools/workbench/Workbench.h"

namespace vdb::wkb {

void Workbench::CmdNewIndex(std::string args) {
  const std::string word = NextWord(args);
  if (word.empty()) {
    console_.WriteLine("No table specified.");
    return;
  }
  const std::string name = DefaultTableExt(word, ".dat");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    console_.WriteLine("Cannot open table " + name + ".");
    return;
  }
  const std::string index = NextWord(args);
  if (index.empty()) {
    console_.WriteLine("No index name specified.");
    return;
  }
  const std::string definition = NextWord(args);
  if (definition.empty()) {
    console_.WriteLine("No index definition specified.");
    return;
  }
  const bool unique = args.size() >= 2 && args[0] == '-' && (args[1] == 'u' || args[1] == 'U');
  const int16_t result = VdbRltnCreateIndex(static_cast<int8_t>(rltn), index.c_str(),
                                            definition.c_str(), unique, nullptr);
  // 1: a unique index met equal keys and was built without uniqueness;
  // that is no success for the user who asked for it.
  if (result < 0 || result == 1) ReportError(result);
}

void Workbench::CmdDelIndex(std::string args) {
  const std::string name = DefaultTableExt(NextWord(args), ".dat");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    console_.WriteLine("Could not open table " + name + ".");
    return;
  }
  const int16_t result = VdbRltnDeleteIndex(static_cast<int8_t>(rltn), args.c_str());
  if (result < 0) ReportError(result);
}

}  // namespace vdb::wkb
