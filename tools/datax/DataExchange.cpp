#include "tools/datax/DataExchange.h"

#include <sys/stat.h>

#include <cstdio>

#include "components/FilePaths.h"
#include "components/TextConversions.h"
#include "engine/api/VdbEng.h"
#include "tools/datax/DataxHelp.h"
#include "tools/datax/DataxOutput.h"

namespace vdb::datax {
namespace {

constexpr const char* kHint = "Type vdbDataX -h for help";

void WriteBanner(DataxOutput& out) {
  const int v = VdbGetVersion();
  char banner[128];
  std::snprintf(banner, sizeof banner,
                "fernLab Vireo Database Data Exchange Version %d.%d.%d (VDB %d.%d.%d)", kDataxMajor,
                kDataxMinor, kDataxRelease, v / 1000, v % 1000 / 100, v % 10);
  out.Line("");
  out.Line(banner);
  out.Line("Moves records between VireoDB tables and other table formats.");
  out.Line("Copyright (c) the VireoDB developers.");
  out.Line("");
}

// True when both names exist and are the same file (device and inode), so
// that an exchange between them would read and write one file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Refuses the exchanges that cannot work: a text file without separator
// (text with '\0' between its values could not be read back: the text
// reader takes '\0' as the end of its input), an import from an XML data
// packet (written only), and a file exchanged with itself (an export would
// overwrite the records it reads, an import would read the records it
// appends).
void CheckExchange(const DataxCommandLine& cmd, ExchangeDirection direction,
                   const std::string& tableName, const std::string& otherName) {
  if (cmd.format == tffSDF && cmd.separator == '\0')
    throw ECmdLineParser("Text files need a separator character: add the option -s<Separator>.");
  if (cmd.format == tffMyBase && direction == ExchangeDirection::kImport)
    throw ECmdLineParser("XML data packets can be exported only: " + otherName +
                         " cannot be imported.");
  if (SameFile(tableName, otherName))
    throw ECmdLineParser("Source and target are the same file: " + otherName);
}

}  // namespace

bool IsVdbTableName(const std::string& name) { return LowerCase(ExtractFileExt(name)) == ".dat"; }

ExchangeDirection ChooseDirection(bool sourceIsVdb, bool targetIsVdb, int transferMode) {
  if (sourceIsVdb && targetIsVdb)
    return transferMode == kTransferCreate ? ExchangeDirection::kExport
                                           : ExchangeDirection::kImport;
  return sourceIsVdb ? ExchangeDirection::kExport : ExchangeDirection::kImport;
}

int RunDataExchange(const std::vector<std::string>& args, std::ostream& stream) {
  DataxOutput out(stream);
  WriteBanner(out);
  try {
    DataxCommandLine cmd;
    ParseCommandLine(args, cmd);
    if ((cmd.source.empty() || cmd.target.empty()) && cmd.helpLevel == 0) cmd.helpLevel = 1;
    if (cmd.helpLevel > 0) {
      for (std::string_view line : HelpLines(cmd.helpLevel)) out.Line(std::string(line));
      return 0;
    }
    const bool sourceIsVdb = IsVdbTableName(cmd.source);
    const bool targetIsVdb = IsVdbTableName(cmd.target);
    if (!sourceIsVdb && !targetIsVdb) {
      out.Line(
          "One of the exchanging tables must be a VireoDB table. Please add the extension (.dat "
          "or .rel) to the table name.");
      out.Line(kHint);
      return 0;
    }
    const ExchangeDirection direction = ChooseDirection(sourceIsVdb, targetIsVdb, cmd.transferMode);
    const bool exporting = direction == ExchangeDirection::kExport;
    const std::string& tableName = exporting ? cmd.source : cmd.target;
    const std::string& otherName = exporting ? cmd.target : cmd.source;
    CheckExchange(cmd, direction, tableName, otherName);
    TDataExchanger exchanger;
    exchanger.SetColumnNames(cmd.columnNames);
    exchanger.Exchange(tableName, otherName, direction, cmd.condition, cmd.assignments, cmd.quote,
                       cmd.separator, cmd.format, out);
  } catch (const ECmdLineParser& e) {
    out.Line(e.Message());
    out.Line(kHint);
  } catch (const std::exception& e) {
    // A file or data failure: its message says what failed and names the
    // file (the heading above names both files of the exchange).
    out.EndLine();
    out.Line(e.what());
  } catch (...) {
    out.Line("Unknown exception in parsing the commands line");
    out.Line(kHint);
  }
  out.Line("");
  return 0;
}

}  // namespace vdb::datax
