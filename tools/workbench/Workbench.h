// One workbench session: the banner, batch and interactive mode, the
// command dispatcher and the command handlers, with the state that lasts
// across commands (the debug switch; the current directory is the
// process's). The engine must be started before a session runs. Every
// command closes all tables it opened before it returns, also when it ends
// by an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tools/workbench/WkbConsole.h"

namespace vdb::wkb {

// The workbench's own version, shown in the banner.
constexpr int kWorkbenchMajor = 3;
constexpr int kWorkbenchMinor = 5;
constexpr int kWorkbenchRelease = 0;

class Workbench {
 public:
  explicit Workbench(Console& console);
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // Runs the program for its arguments (without the program name, as the
  // user gave them): with any, the one command they form; otherwise the
  // prompt loop until bye, exit, quit or the end of input. Returns the exit
  // status (0).
  int Run(const std::vector<std::string>& args);

  // Runs one command line; false when it ends the session.
  bool ExecuteCommand(const std::string& line);

 private:
  // Writes the line of an engine result (its last error, or "VireoDB
  // error", and the code) or of a workbench code (its message and the hint
  // to the help).
  void ReportError(int32_t code);
  // Opens a table with all rights, exclusively; on a wrong password or key
  // asks for both until they fit or the user answers with an empty line (an
  // empty key tries the password given without a key, once, and ends the
  // attempts). password and key keep what was tried last. The relation
  // handle or the failing result.
  int16_t OpenTableWithPassword(const std::string& name, std::string& password, int32_t& key);
  // The same, starting from an empty password and key 0.
  int16_t OpenTableWithPassword(const std::string& name);

  // The command handlers; args is the text after the command word.
  void CmdAlterTable(std::string args);
  void CmdCd(const std::string& args);
  void CmdDebug();
  void CmdDelIndex(std::string args);
  void CmdDelTable(const std::string& args);
  void CmdHelp(const std::string& args);
  void CmdNewFtIndex(std::string args);
  void CmdNewIndex(std::string args);
  void CmdNewTable(std::string args);
  void CmdPwd();
  void CmdRename(std::string args);
  void CmdRepair(const std::string& args);
  void CmdShow(std::string args);
  void CmdTableInfo(const std::string& args);

  // altertable's work after the table name is known; the code to report or
  // 0. Lines that end the command are written here.
  int32_t AlterTable(const std::string& name, std::string args);
  // Applies one item of altertable's modification list to columns (whose
  // FieldNo name the old columns the values come from). 0, a workbench
  // code, or 1 when a message has been written and the command ends.
  int32_t ApplyModification(const std::string& item, std::vector<TFieldSpec>& columns);
  // Opens the relation table behind relation column `column` of the open
  // table rltn unless it is open already; a failure is left to the caller's
  // next engine call to report.
  void OpenRelationTable(int16_t rltn, const std::string& column);
  // The line that refuses to replace an existing table file.
  void ReportTableExists();
  static bool PathExists(const std::string& path);
  // Writes "%3d <descriptor>" for each column.
  void WriteColumnList(const std::vector<TFieldSpec>& columns);

  Console& console_;
  bool debug_ = false;
};

}  // namespace vdb::wkb
