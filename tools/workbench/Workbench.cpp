/*
 * Runs a workbench session and provides the services its commands share. Run writes the banner and
 * then either executes the process arguments as one command (batch mode) or loops prompting,
 * reading and dispatching lines until bye, exit, quit or the end of input. ExecuteCommand picks
 * the handler by the first word and turns any exception into a console line. ReportError picks an
 * engine message or a workbench message by the code's range. OpenTableWithPassword opens tables
 * and asks again for a password and key while the engine reports them wrong, and the debug_ flag
 * adds progress lines.
 */
#include "tools/workbench/Workbench.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbFieldDesc.h"
#include "tools/workbench/WkbHelp.h"
#include "tools/workbench/WkbText.h"

namespace vdb::wkb {

namespace {

constexpr uint16_t kOpenAllRightsExclusive = 0xFFFF;
constexpr uint16_t kMessageLen = 255;

// The command line as the batch mode echoes it, with the values of the
// password and key options hidden.
std::string EchoedCommand(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    // Only words longer than two characters are hidden: "-psecret" is echoed as "-p***", while a
    // bare "-p" is echoed unchanged.
    const bool secret = a.size() > 2 && a[0] == '-' &&
                        (a[1] == 'p' || a[1] == 'P' || a[1] == 'k' || a[1] == 'K');
    line += secret ? a.substr(0, 2) + "***" : a;
    line += ' ';
  }
  return line;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // On ERANGE the buffer doubles and the call is retried. Any other failure gives an empty string.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

Workbench::Workbench(Console& console) : console_(console) {}

int Workbench::Run(const std::vector<std::string>& args) {
  // The version number is split by decimal position. For example, 2105 gives major 2, minor 1 and
  // release 5.
  const int v = VdbGetVersion();
  char banner[128];
  std::snprintf(banner, sizeof banner,
                "fernLab Vireo Database Workbench Version %d.%d.%d (VDB %d.%d.%d)",
                kWorkbenchMajor, kWorkbenchMinor, kWorkbenchRelease, v / 1000, v % 1000 / 100,
                v % 10);
  console_.WriteLine("");
  console_.WriteLine(banner);
  console_.WriteLine("Table and index administration for VireoDB tables.");
  console_.WriteLine("Copyright (c) the VireoDB developers.");
  if (!args.empty()) {
    std::string line;
    // Each argument gets a trailing space, which NextWord trims. Batch mode runs this single
    // command and returns 0 whatever its outcome.
    for (const std::string& a : args) line += a + ' ';
    console_.WriteLine("Executing command " + EngineText(EchoedCommand(args)) + "...");
    ExecuteCommand(line);
    return 0;
  }
  console_.WriteLine("Type 'help' to get a list of available commands.");
  for (;;) {
    console_.WriteLine("");
    console_.Prompt("vdbwkb> ");
    std::string line;
    // The end of input ends the session as "bye" would.
    if (!console_.ReadLine(line)) break;
    // ExecuteCommand returns false only for bye, exit or quit.
    if (!ExecuteCommand(line)) break;
  }
  console_.WriteLine("");
  return 0;
}

bool Workbench::ExecuteCommand(const std::string& line) {
  std::string args = line;
  const std::string word = NextWord(args);
  // The match is exact and case-sensitive, so "Bye" is treated as an unknown command.
  if (word == "bye" || word == "exit" || word == "quit") return false;
  // An error that an earlier command left behind is not this command's.
  char stale[kMessageLen + 1];
  // The message read into stale is never used.
  VdbGetLastError(stale, kMessageLen);
  try {
    if (word == "altertable") CmdAlterTable(args);
    else if (word == "cd") CmdCd(args);
    else if (word == "debug") CmdDebug();
    else if (word == "delindex") CmdDelIndex(args);
    else if (word == "deltable") CmdDelTable(args);
    else if (word == "help") CmdHelp(args);
    else if (word == "newftindex") CmdNewFtIndex(args);
    else if (word == "newindex") CmdNewIndex(args);
    else if (word == "newtable") CmdNewTable(args);
    else if (word == "pwd") CmdPwd();
    else if (word == "rename") CmdRename(args);
    else if (word == "repair") CmdRepair(args);
    else if (word == "show") CmdShow(args);
    else if (word == "tableinfo") CmdTableInfo(args);
    else
      console_.WriteLine("Unknown command " + EngineText(word) +
                         ". Type 'help' to get a list of available commands.");
  } catch (const std::exception& e) {
    // A ConvertError, for example, appears as "Exception: 'x' is not a valid integer value".
    console_.WriteLine(std::string("Exception: ") + e.what());
  } catch (...) {
    console_.WriteLine("Exception: unknown error");
  }
  return true;
}

void Workbench::ReportError(int32_t code) {
  // Codes at or above kLowestEngineResult are engine results. Lower codes are the workbench's own,
  // and their message is followed by a pointer to the help.
  if (code >= kLowestEngineResult) {
    char message[kMessageLen + 1] = "";
    VdbGetLastError(message, kMessageLen);
    // A result the engine recorded no error for is told by the result's
    // own text.
    if (message[0] == '\0') VdbGetErrorMsg(code, message, kMessageLen);
    char line[kMessageLen + 32];
    // The line has the form "<message> (<code>)". "VireoDB error" stands in when neither the last
    // error nor the code's text gives a message.
    std::snprintf(line, sizeof line, "%s (%d)", message[0] != '\0' ? message : "VireoDB error",
                  code);
    console_.WriteLine(line);
    return;
  }
  console_.WriteLine(std::string(WorkbenchErrorMessage(code)) +
                     " Type 'help <command>' for more information.");
}

int16_t Workbench::OpenTableWithPassword(const std::string& name, std::string& password,
                                         int32_t& key) {
  // The first attempt uses the password and key passed in. The prompts below appear only while the
  // engine answers VDB_INVALID_PASSWORD.
  int16_t result = VdbRltnOpen(name.c_str(), password.c_str(), key, kOpenAllRightsExclusive);
  while (result == VDB_INVALID_PASSWORD) {
    console_.WriteLine("Password and/or key is wrong.");
    console_.Prompt("Password ('Return' to cancel): ");
    std::string answer;
    // An empty answer or the end of input stops asking, and the caller receives the last failed
    // result.
    if (!console_.ReadSecret(answer) || answer.empty()) break;
    // The password is upper-cased, as the -p option does.
    password = UpperCase(answer);
    console_.Prompt("Key ('Return' to cancel): ");
    const bool keyGiven = console_.ReadSecret(answer) && !answer.empty();
    if (!keyGiven) {
      // Return at the key ends the attempts, after the one the password
      // just given makes without a key (a table protected by a password
      // alone opens with it).
      key = 0;
      result = VdbRltnOpen(name.c_str(), password.c_str(), key, kOpenAllRightsExclusive);
      break;
    }
    // A key that cannot be parsed is tried as 0.
    if (!ParseKey(Trim(answer), key)) key = 0;
    result = VdbRltnOpen(name.c_str(), password.c_str(), key, kOpenAllRightsExclusive);
  }
  return result;
}

// This overload discards any password and key the user enters at the prompts.
int16_t Workbench::OpenTableWithPassword(const std::string& name) {
  std::string password;
  int32_t key = 0;
  return OpenTableWithPassword(name, password, key);
}

void Workbench::ReportTableExists() {
  // The engine's error 72, in the form of an engine report.
  console_.WriteLine("Table file already exists (-72)");
}

bool Workbench::PathExists(const std::string& path) {
  // Any existing path counts, a directory included.
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void Workbench::WriteColumnList(const std::vector<TFieldSpec>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    char number[16];
    // Columns are numbered from 1, right-aligned in three places.
    std::snprintf(number, sizeof number, "%3d ", static_cast<int>(i + 1));
    console_.WriteLine(number + FieldSpecToDesc(columns[i]));
  }
}

void Workbench::CmdHelp(const std::string& args) {
  for (std::string_view line : HelpLines(args)) console_.WriteLine(line);
}

void Workbench::CmdCd(const std::string& args) {
  // The path is passed as typed, without conversion, because directory names stay file-system
  // bytes.
  if (chdir(args.c_str()) != 0) {
    console_.WriteLine("Could not change to directory " + EngineText(args) + ".");
    return;
  }
  if (debug_) console_.WriteLine("Current directory is " + EngineText(CurrentDirectory()) + ".");
}

void Workbench::CmdPwd() { console_.WriteLine(EngineText(CurrentDirectory())); }

void Workbench::CmdDebug() {
  debug_ = !debug_;
  console_.WriteLine(debug_ ? "Debug mode is on." : "Debug mode is off.");
}

}  // namespace vdb::wkb
