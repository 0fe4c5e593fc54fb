/*
 * Reads the option words of newtable and altertable. IsOption recognises an option by its leading
 * '-'. ReadOption dispatches on the letter after it, in either case, stores the value in
 * TableOptions and returns 0 or an error code.
 */
#include "tools/workbench/WkbTableOptions.h"

#include "engine/api/VdbText.h"
#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbText.h"

namespace vdb::wkb {

bool IsOption(const std::string& word) { return !word.empty() && word[0] == '-'; }

int32_t ReadOption(const std::string& word, OptionUse use, TableOptions& options) {
  if (word.size() < 2) return kErrUnknownOption;
  // The value is everything after the letter, so "-p" alone sets an empty password.
  const std::string value = word.substr(2);
  switch (Caps(word[1])) {
    case 'P':
      options.password = UpperCase(value);
      options.passwordGiven = true;
      return 0;
    case 'K':
      if (!ParseKey(value, options.key)) return kErrInvalidKey;
      options.keyGiven = true;
      return 0;
    case 'L': {
      std::string digits = value;
      int32_t level = 0;
      try {
        level = ReadNumber(digits);
      } catch (const ConvertError&) {
        return kErrInvalidLevel;
      }
      // Trailing text after the digits, as in "-l2x", makes the level invalid.
      if (!digits.empty()) return kErrInvalidLevel;
      if (use == OptionUse::kAlterTable && level > 3) return kErrInvalidLevel;
      options.level = level;
      return 0;
    }
    default:
      return kErrUnknownOption;
  }
}

}  // namespace vdb::wkb
