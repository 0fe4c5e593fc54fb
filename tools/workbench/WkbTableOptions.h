// The options of newtable and altertable: -p<password>, -k<key> and
// -l<level> (the letter in either case).
#pragma once

#include <cstdint>
#include <string>

namespace vdb::wkb {

struct TableOptions {
  std::string password;  // upper case
  int32_t key = 0;
  int32_t level = 0;
  bool passwordGiven = false;
  bool keyGiven = false;
};

enum class OptionUse {
  kNewTable,    // -l takes any number; the caller checks the range
  kAlterTable,  // -l takes 0 (keep the level) to 3
};

// A word that starts with "-".
bool IsOption(const std::string& word);

// Takes one option word into options. 0, or -802 unknown option, -804 a key
// that is no 32-bit number, -807 a level that is no number (or, for
// altertable, outside 0..3).
int32_t ReadOption(const std::string& word, OptionUse use, TableOptions& options);

}  // namespace vdb::wkb
