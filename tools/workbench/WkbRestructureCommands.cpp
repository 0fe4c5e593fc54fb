// The commands that change a table's files as a whole: altertable, repair,
// rename, deltable; and newftindex.
#include <string>
#include <vector>

#include "tools/workbench/Workbench.h"

namespace vdb::wkb {

void Workbench::CmdAlterTable(std::string) { console_.WriteLine("Not available yet."); }
void Workbench::CmdRepair(const std::string&) { console_.WriteLine("Not available yet."); }
void Workbench::CmdRename(std::string) { console_.WriteLine("Not available yet."); }
void Workbench::CmdDelTable(const std::string&) { console_.WriteLine("Not available yet."); }
void Workbench::CmdNewFtIndex(std::string) { console_.WriteLine("Not available yet."); }
int32_t Workbench::AlterTable(const std::string&, std::string) { return 0; }
int32_t Workbench::ApplyModification(const std::string&, std::vector<TFieldSpec>&) { return 0; }

}  // namespace vdb::wkb
