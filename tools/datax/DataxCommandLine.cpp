#include "tools/datax/DataxCommandLine.h"

#include <cstdint>

#include "components/TextConversions.h"
#include "engine/api/VdbUtf8.h"

namespace vdb::datax {
namespace {

// The option letters "a" to "s", indexed by letter minus 'a'; the letters
// without an option are not listed.
enum class Option {
  kNone,
  kAssign,
  kCondition,
  kFormat,
  kHelp,
  kMode,
  kQuote,
  kColumns,
  kSeparator
};

constexpr Option kOptions[19] = {
    Option::kAssign, Option::kNone,  Option::kCondition, Option::kNone,     Option::kNone,
    Option::kFormat, Option::kNone,  Option::kHelp,      Option::kNone,     Option::kNone,
    Option::kNone,   Option::kNone,  Option::kMode,      Option::kNone,     Option::kNone,
    Option::kNone,   Option::kQuote, Option::kColumns,   Option::kSeparator};

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The character of arg at byte position at as the console shows it: the
// whole UTF-8 sequence that starts there; nothing past the end.
std::string CharacterAt(const std::string& arg, size_t at) {
  if (at >= arg.size()) return std::string();
  size_t end = at + 1;
  if (static_cast<uint8_t>(arg[at]) >= 0xC0) {
    while (end < arg.size() && (static_cast<uint8_t>(arg[end]) & 0xC0) == 0x80) ++end;
  }
  return arg.substr(at, end - at);
}

void ParseOption(const std::string& arg, DataxCommandLine& cmd) {
  // The second and third characters; '\0' where the argument is shorter.
  // The option's value is the text from the third character on; -a, -c, -s
  // and -q give engine text (Windows-1252), the others compare in ASCII.
  const char second = arg.size() > 1 ? arg[1] : '\0';
  const char third = arg.size() > 2 ? arg[2] : '\0';
  const std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
  const std::string text = Utf8ToAnsi(value);
  const char textChar = text.empty() ? '\0' : text[0];
  const char letter = LowerChar(second);
  const Option option = letter >= 'a' && letter <= 's' ? kOptions[letter - 'a'] : Option::kNone;
  switch (option) {
    case Option::kAssign:
      cmd.assignments = text;
      return;
    case Option::kCondition:
      cmd.condition = text;
      return;
    case Option::kFormat: {
      const std::string name = LowerCase(value);
      if (name == "sdf") {
        cmd.format = tffSDF;
      } else if (name == "dbase") {
        cmd.format = tffDBase;
      } else if (name == "vdb") {
        cmd.format = tffVdb;
      } else if (name == "mybase") {
        cmd.format = tffMyBase;
      } else {
        throw ECmdLineParser("Unknown table format " + name);
      }
      return;
    }
    case Option::kSeparator:
      cmd.separator = textChar;
      return;
    case Option::kQuote:
      cmd.quote = textChar == 'd' ? '"' : textChar == 's' ? '\'' : textChar;
      return;
    case Option::kColumns:
      cmd.columnNames = true;
      return;
    case Option::kMode: {
      const char mode = LowerChar(third);
      if (mode == 'a') {
        cmd.transferMode = kTransferAppend;
      } else if (mode == 'c') {
        cmd.transferMode = kTransferCreate;
      } else {
        throw ECmdLineParser("Unknown transfer mode " + CharacterAt(LowerCase(arg), 2) + ".");
      }
      return;
    }
    case Option::kHelp:
      cmd.helpLevel = third == '2' ? 2 : 1;
      return;
    case Option::kNone:
      break;
  }
  throw ECmdLineParser("Invalid option " + CharacterAt(arg, 1) + ".");
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& args, DataxCommandLine& cmd) {
  int names = 0;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg[0] == '-') {
      ParseOption(arg, cmd);
    } else if (names == 0) {
      cmd.source = arg;
      ++names;
    } else if (names == 1) {
      cmd.target = arg;
      ++names;
    } else {
      throw ECmdLineParser("Options must be preceeded by '-'.");
    }
  }
}

}  // namespace vdb::datax
