/*
 * Implements the language's system functions. StartSysFuncs registers every row of the function
 * table with the external-call registry and installs the lookup hooks. ExecuteSystemFunction takes
 * a function number, unpacks the value stack into a user stack according to that row's signature,
 * runs the function, and stores the returned value in the stack's first entry when the signature
 * begins with 'R'. FINDFIRSTFILE, FINDNEXTFILE and CLOSEFINDFILE share one process-wide directory
 * search, which StopSysFuncs closes. The serial port entry points at the end do nothing and answer
 * 0.
 */
#include "engine/language/SystemFunctions.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/language/ExternalCalls.h"
#include "engine/language/Vdb02.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbDate.h"

namespace vdb {

namespace {

// ExecuteSystemFunction reads the signature from row n-1, while RunSystemFunction switches on the
// number, so the row for function number n must sit at index n-1.
struct SystemFunctionRow {
  const char* GermanName;  // not registered
  const char* Name;
  const char* Signature;
  uint8_t Count;
  int16_t Number;
};

const SystemFunctionRow kSystemFunctions[kSystemFunctionCount] = {
    {"CLOSEFINDFILE", "CLOSEFINDFILE", "X", 0, kSysCloseFindFile},
    {"FINDFIRSTFILE", "FINDFIRSTFILE", "R S SVSVRVRVRVSVS", 8, kSysFindFirstFile},
    {"FINDNEXTFILE", "FINDNEXTFILE", "RVSVRVRVRVSVS", 6, kSysFindNextFile},
    {"IMPORTODBC", "IMPORTODBC", "R R S S S S", 2, kSysImportOdbc},
    {"GIBODBCFEHLER", "GETODBCERROR", "R RVRVRVS", 4, kSysGetOdbcError},
    {"ZUGEWIESEN", "ASSIGNED", "R O", 1, kSysAssigned},
    {"SETZEZAHLENFORMATE", "SETNUMBERFORMATS", "X R R R", 3, kSysSetNumberFormats},
    {"MEMOSPR\xDC" "FEN", "CHECKMEMOS", "R R", 1, kSysCheckMemos},
};

// Answers of the directory search (negated into the function's value).
constexpr int16_t kSearchPathNotFound = 3;
// Next also answers this when no search is open, so FINDNEXTFILE before FINDFIRSTFILE, or after
// CLOSEFINDFILE, gives -18.
constexpr int16_t kSearchNoMoreFiles = 18;
// Engine error and status of the ODBC import, which cannot be made here.
constexpr uint16_t kErrOdbcInit = 120;
// IMPORTODBC returns this status after leaving engine error 120 through SetLastError and setting
// the value to -119.
constexpr int16_t kOdbcStatus = -39;

// Attribute bits of the search's attribute set.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// One found file.
struct FoundFile {
  // Describe cuts the name to kShortStringMax characters.
  std::string Name;
  double Size = 0;
  int32_t Date = 0;     // DayNumber
  int32_t Minutes = 0;  // time of day
  uint8_t Attributes = 0;
};

// Letters always come in the order A D H R S. A writable regular file whose name starts with a dot
// has 0x20|0x02 and gives "AH".
std::string AttributeLetters(uint8_t a) {
  std::string s;
  if (a & kAttrArchive) s += 'A';
  if (a & kAttrDirectory) s += 'D';
  if (a & kAttrHidden) s += 'H';
  if (a & kAttrReadOnly) s += 'R';
  if (a & kAttrSystem) s += 'S';
  return s;
}

// Matching is case-sensitive and other characters are ignored, so "dh" gives an empty set and the
// search then yields only plain files.
uint8_t AttributeSet(const std::string& text) {
  uint8_t set = 0;
  for (char c : text) {
    switch (c) {
      case 'A': set |= kAttrArchive; break;
      case 'D': set |= kAttrDirectory; break;
      case 'H': set |= kAttrHidden; break;
      case 'R': set |= kAttrReadOnly; break;
      case 'S': set |= kAttrSystem; break;
      default: break;
    }
  }
  return set;
}

// The directory search: an open directory, the name pattern and the
// attribute set. A file whose directory, hidden or system attribute is not
// in the set is passed over; plain files always match.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  ~DirectorySearch() { Close(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // 0 and the first file, or a positive search error.
  int16_t First(const std::string& pattern, uint8_t attributes, FoundFile& found) {
    // Closing first means a new FINDFIRSTFILE drops any search still open.
    Close();
    const size_t slash = pattern.rfind('/');
    dir_ = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    mask_ = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    attributes_ = attributes;
    handle_ = ::opendir(dir_.empty() ? "." : dir_.c_str());
    if (handle_ == nullptr) return kSearchPathNotFound;
    return Next(found);
  }

  int16_t Next(FoundFile& found) {
    if (handle_ == nullptr) return kSearchNoMoreFiles;
    while (const dirent* entry = ::readdir(handle_)) {
      const std::string name = entry->d_name;
      // fnmatch runs without flags, so '*' also matches names that start with a dot. Such entries
      // are only excluded afterwards, by the hidden attribute.
      if (::fnmatch(mask_.c_str(), name.c_str(), 0) != 0) continue;
      // An entry that stat cannot describe is skipped rather than ending the search.
      if (!Describe(name, found)) continue;
      const uint8_t special = kAttrDirectory | kAttrHidden | kAttrSystem;
      // Only set bits of D, H and S that are missing from the request exclude an entry. With
      // request "D", a directory named ".cache" carries D|H; its H bit is not requested, so it is
      // skipped.
      if ((found.Attributes & special & ~attributes_) != 0) continue;
      return 0;
    }
    return kSearchNoMoreFiles;
  }

  void Close() {
    if (handle_ != nullptr) ::closedir(handle_);
    handle_ = nullptr;
  }

  const std::string& Directory() const { return dir_; }

 private:
  bool Describe(const std::string& name, FoundFile& found) const {
    const std::string path = (dir_.empty() ? std::string() : dir_) + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    found = FoundFile{};
    found.Name = name.substr(0, kShortStringMax);
    found.Size = static_cast<double>(st.st_size);
    std::tm local{};
    const time_t t = st.st_mtime;
    // If the conversion to local time fails, Date and Minutes stay 0.
    if (::localtime_r(&t, &local) != nullptr) {
      const int32_t year = local.tm_year + 1900;
      // Packs the date as day in the low 5 bits, month in the next 4, and the year above them,
      // which is the form DatumInTage takes.
      const PackedDate packed = (year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
      found.Date = DatumInTage(packed);
      found.Minutes = local.tm_hour * 60 + local.tm_min;
    }
    // Directories get D and regular files get A. Anything else, such as a device or a pipe, is
    // marked S and is therefore found only when S is requested.
    if (S_ISDIR(st.st_mode)) {
      found.Attributes |= kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      found.Attributes |= kAttrArchive;
    } else {
      found.Attributes |= kAttrSystem;
    }
    if (!name.empty() && name[0] == '.') found.Attributes |= kAttrHidden;
    // R reflects whether this process may write the file, not its permission bits alone.
    if (::access(path.c_str(), W_OK) != 0) found.Attributes |= kAttrReadOnly;
    return true;
  }

  DIR* handle_ = nullptr;
  std::string dir_;
  std::string mask_;
  uint8_t attributes_ = 0;
};

// The one search of the process (see the header).
DirectorySearch& Search() {
  static DirectorySearch search;
  return search;
}

// Writes a found file into the outputs that start at list entry `first`:
// name, size, date, time, attribute letters.
void PutFound(TUserStack& list, int first, const FoundFile& f) {
  // Writes five consecutive entries. FINDFIRSTFILE starts them at entry 2, after the pattern and
  // attribute arguments; FINDNEXTFILE starts at 0.
  SetUserStackString(list[first], f.Name);
  SetUserStackDouble(list[first + 1], f.Size);
  SetUserStackDouble(list[first + 2], f.Date);
  SetUserStackDouble(list[first + 3], f.Minutes);
  SetUserStackString(list[first + 4], AttributeLetters(f.Attributes));
}

int32_t Rounded(const TUserStackEntry& e) { return RROUND(UserStackDouble(e)); }

// Runs function n; v receives the value, the result is the status.
int16_t RunSystemFunction(int16_t n, TUserStack& list, int32_t& v) {
  switch (n) {
    case kSysCloseFindFile:
      Search().Close();
      return 0;
    case kSysFindFirstFile: {
      FoundFile f;
      const int16_t r = Search().First(UserStackString(list[0]),
                                       AttributeSet(UserStackString(list[1])), f);
      // The value is 0 for a found file, -3 when the directory cannot be opened and -18 when
      // nothing more matches. The outputs are written only in the first case.
      v = -r;
      if (r == 0) {
        PutFound(list, 2, f);
        // This is the directory part of the pattern including its slash, or empty when the pattern
        // had no slash.
        SetUserStackString(list[7], Search().Directory());
      }
      return 0;
    }
    case kSysFindNextFile: {
      FoundFile f;
      const int16_t r = Search().Next(f);
      v = -r;
      if (r == 0) {
        PutFound(list, 0, f);
        SetUserStackString(list[5], std::string());
      }
      return 0;
    }
    case kSysImportOdbc:
      SetLastError(kErrOdbcInit, std::string());
      v = -119;  // the import's result is negative
      return kOdbcStatus;
    case kSysGetOdbcError:
      return 0;
    case kSysAssigned:
      // Any nonzero 32-bit entry counts as assigned.
      v = UserStackInt32(list[0]) != 0 ? 1 : 0;
      return 0;
    case kSysSetNumberFormats: {
      const int32_t decimal = Rounded(list[0]);
      const int32_t dateScheme = Rounded(list[1]);
      const int32_t timeScheme = Rounded(list[2]);
      // Both schemes are range-checked before anything changes. The decimal code is checked only
      // after the schemes are set, so arguments (3, 1, 1) set both schemes and then answer -1.
      if (dateScheme < 0 || dateScheme > 2 || timeScheme < 0 || timeScheme > 2) return -1;
      SetDateTimeScheme(static_cast<int16_t>(dateScheme), static_cast<int16_t>(timeScheme));
      // Codes 0 and 1 both select the comma; 2 selects the point.
      if (decimal == 0 || decimal == 1) {
        SetDecimalChar(',');
      } else if (decimal == 2) {
        SetDecimalChar('.');
      } else {
        return -1;
      }
      return 0;
    }
    case kSysCheckMemos: {
      const int32_t t = Rounded(list[0]);
      // Table numbers outside 1..kMaxTables give 0 without calling CheckMemos.
      v = (t >= 1 && t <= kMaxTables) ? CheckMemos(static_cast<FNr>(t)) : 0;
      return 0;
    }
    default:
      return kNoSuchSystemFunction;
  }
}

bool FindSystemFunctionHookAdapter(const std::string& name, std::string& signature, int32_t maxLen,
                                   uint16_t& paramCount, uint16_t& count, uint8_t& group,
                                   uint16_t& number) {
  return FindSystemFunction(name, signature, maxLen, paramCount, count, group, number);
}

}  // namespace

int16_t ExecuteSystemFunction(int16_t n, TStack& stack) {
  // Rejecting numbers outside the table keeps the row index n-1 in bounds.
  if (n < 1 || n > kSystemFunctionCount) return kNoSuchSystemFunction;
  const std::string signature = kSystemFunctions[n - 1].Signature;
  TUserStack list;
  stack.GetUserStack(signature, list);
  int32_t v = 0;
  const int16_t status = RunSystemFunction(n, list, v);
  // v passes through int16_t before it is stored, so only values from -32768 to 32767 arrive
  // unchanged. Signatures starting with 'X', such as CLOSEFINDFILE, leave the value entry
  // untouched.
  if (signature[0] == 'R') SetUserStackDouble(list[kUserStackFirst], static_cast<int16_t>(v));
  return status;
}

bool FindSystemFunction(const std::string& name, std::string& signature, int32_t maxLen,
                        uint16_t& paramCount, uint16_t& count, uint8_t& group, uint16_t& number) {
  // The name is cut to kShortStringMax and only a..z are raised; other bytes pass through
  // unchanged.
  std::string upper = name.substr(0, kShortStringMax);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return FindExtCall(upper, signature, maxLen, paramCount, count, group, number);
}

// The second argument is ignored. An unknown number gives an empty name.
std::string GetSystemFunctionName(uint16_t n, uint16_t) {
  std::string name;
  if (!GetExtCallName(kGroupSysFunc, n, name, kShortStringMax)) return std::string();
  return name;
}

// Every row is registered under its registered name only, so lookups by the first column cannot
// succeed.
void StartSysFuncs() {
  for (const SystemFunctionRow& row : kSystemFunctions)
    PutSysCall(row.Number, row.Name, row.Signature, row.Count);
  LanguageHooks.FindExtCall = FindExtCall;
  LanguageHooks.FindSystemFunction = FindSystemFunctionHookAdapter;
  LanguageHooks.GetExtCallName = GetExtCallName;
  LanguageHooks.GetSystemFunctionName = GetSystemFunctionName;
}

// Releases the directory handle that an unfinished search may still hold.
void StopSysFuncs() { Search().Close(); }

// ---------------------------------------------------------------------------
// Serial ports.

int16_t CommMode(int32_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
// Like CommMode, each serial port function opens or moves nothing and answers 0 whatever its
// arguments.
int32_t pOpenComm(const std::string&, uint16_t, uint16_t) { return 0; }
int16_t pCloseComm(int32_t) { return 0; }
int32_t pReadComm(int32_t, int16_t) { return 0; }
int16_t pWriteComm(int32_t, const std::string&) { return 0; }
int16_t pCommFuncs(char, int32_t) { return 0; }

}  // namespace vdb
