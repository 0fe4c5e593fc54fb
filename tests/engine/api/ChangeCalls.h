// The engine calls that change several files of a table, each named by a
// word and run through the public engine API with up to three text
// arguments, for the crash, pause and failing-device tests of such changes
// and their helper process (tests/helpers/vdb_change_helper).
#pragma once

#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb::test {

// Runs call with its arguments; its result (-9999 for an unknown call).
//   rename OLD NEW        VdbRenameDatFile
//   delete PATH           VdbDeleteDatFile
//   restructure PATH      the table opened shared and restructured to
//                         PeopleRestructured
//   copy SOURCE DEST      VdbCopyStructure
//   convert DBF DEST      VdbConvertFromDBase
//   todbase SOURCE DBF    VdbConvertToDBase
//   index PATH NAME DESC  the table opened shared, VdbRltnCreateIndex
//   delindex PATH NAME    the table opened shared, VdbRltnDeleteIndex
// The tables a call opens are closed after it.
inline int16_t RunChangeCall(const std::string& call, const std::string& a,
                             const std::string& b = "", const std::string& c = "") {
  if (call == "rename") return VdbRenameDatFile(a.c_str(), b.c_str(), "", 0);
  if (call == "delete") return VdbDeleteDatFile(a.c_str(), "", 0);
  if (call == "copy") return VdbCopyStructure(a.c_str(), b.c_str(), "", 0);
  if (call == "convert") return VdbConvertFromDBase(a.c_str(), b.c_str(), nullptr);
  if (call == "todbase") return VdbConvertToDBase(a.c_str(), b.c_str(), nullptr);
  const int16_t h = VdbRltnOpen(a.c_str(), "", 0, 0x0F);
  if (h <= 0) return h;
  const auto r = static_cast<int8_t>(h);
  int16_t result = -9999;
  if (call == "restructure") {
    std::vector<TFieldSpec> specs = PeopleRestructured();
    result = VdbRltnRestructure(r, "", "", 0, 3, static_cast<uint16_t>(specs.size()), FromSpecs,
                                &specs, nullptr);
  } else if (call == "index") {
    result = VdbRltnCreateIndex(r, b.c_str(), c.c_str(), false, nullptr);
  } else if (call == "delindex") {
    result = VdbRltnDeleteIndex(r, b.c_str());
  }
  VdbRltnCloseAll();
  return result;
}

}  // namespace vdb::test
