#include "engine/language/MakeIV.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/language/HostFunctions.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

int16_t IndDefError = 0;

int16_t NoGenInd(bool, FNr, const std::string&, const std::string&, bool,
                 int16_t (*)(int32_t, int32_t)) {
  return 0;
}
TGenIndProc GenInd = NoGenInd;

namespace {

// Characters of the description kept for the computed key's text.
constexpr size_t kSavedSpecLength = 50;
// A computed key's expression text must be shorter than this.
constexpr size_t kComputedTextLimit = 40;
// The part count reaching this refuses the description: at most eight
// elements, so that part 10 stays free for the unique marker.
constexpr int kPartCountLimit = 10;
// Key length of a computed text key written without a width.
constexpr uint16_t kDefaultTextKeyLength = 256;
// Key length of a text variable written without a width.
constexpr uint16_t kDefaultVariableTextLength = 255;
constexpr int kMaxUserIndexes = 15;

uint8_t CodeAt(const std::string& code, size_t pos) {
  return static_cast<uint8_t>(code[pos - 1]);
}

uint16_t WordAt(const std::string& code, size_t pos) {
  return static_cast<uint16_t>(CodeAt(code, pos) | (CodeAt(code, pos + 1) << 8));
}

uint16_t FloatKeyLength(int16_t level) { return level >= 2 ? 8 : 6; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Restores FileNo, CheckDef and the record buffer on every path.
struct FileNoScope {
  FNr saved;
  explicit FileNoScope(FNr t) : saved(FileNo) { FileNo = t; }
  ~FileNoScope() { FileNo = saved; }
  FileNoScope(const FileNoScope&) = delete;
  FileNoScope& operator=(const FileNoScope&) = delete;
};

struct CheckDefOff {
  CheckDefOff() { CheckDef = false; }
  ~CheckDefOff() { CheckDef = true; }
  CheckDefOff(const CheckDefOff&) = delete;
  CheckDefOff& operator=(const CheckDefOff&) = delete;
};

// The probe of a computed key: the table reads an empty record and the
// built-ins run without side effects; both are put back afterwards.
struct ProbeScope {
  TVdbRelation& rel;
  uint8_t* savedBuffer;
  bool savedExtended;
  std::vector<uint8_t> empty;
  explicit ProbeScope(TVdbRelation& r)
      : rel(r), savedBuffer(r.RecordBuffer), savedExtended(ExtendedMode),
        empty(std::max<size_t>(r.RecordSize, 1), 0) {
    rel.RecordBuffer = empty.data();
    ExtendedMode = false;
  }
  ~ProbeScope() {
    rel.RecordBuffer = savedBuffer;
    ExtendedMode = savedExtended;
  }
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
};

// The width item at the end of the code of a computed key: its value
// (width + 1) when the code ends with ')' followed by exactly one width
// item; 0 when the code ends with ')'. False when anything else follows the
// parenthesised expression.
bool ComputedKeyWidth(const std::string& code, uint16_t& width) {
  width = 0;
  const size_t n = code.size();
  if (CodeAt(code, n) == ')') return true;
  // ':' and a byte, a word or a variable token.
  for (size_t start : {n - 2, n - 3}) {
    if (start < 2 || start > n) continue;
    if (CodeAt(code, start) != kTokFormat || CodeAt(code, start - 1) != ')') continue;
    uint16_t p = static_cast<uint16_t>(start);
    const uint16_t w = FormNr(p, code);
    if (p == n + 1) {
      width = w;
      return true;
    }
  }
  return false;
}

// Step for a computed key: code[0] is '('.
void ReadComputedKey(FNr t, const std::string& spec, const std::string& saved,
                     const std::string& code, IndexDefinition& def) {
  TVdbRelation& rel = TableAt(t);
  // The text behind the closing parenthesis may hold a width and nothing
  // else.
  uint16_t open = 1;
  while (open <= spec.size() && IsBlank(spec[open - 1])) ++open;
  uint16_t behind = open;
  if (open > spec.size() || SkipForm(spec, behind) != 0) {
    IndDefError = 56;
    return;
  }
  size_t rest = behind;
  while (rest <= spec.size() && IsBlank(spec[rest - 1])) ++rest;
  uint16_t width = 0;
  if ((rest <= spec.size() && spec[rest - 1] != ':') || !ComputedKeyWidth(code, width)) {
    Missed = rest <= spec.size() ? std::string(1, spec[rest - 1]) : std::string(" ");
    IndDefError = 45;
    return;
  }

  // The value's type: the expression evaluated once on an empty record.
  uint16_t resType = 0;
  int16_t err = 0;
  const TLastErrorRec savedLastError = LastError;
  const uint16_t savedErrorPos = ErrorPos;
  const int16_t savedErrorCode = LastErrorCode;
  const std::string savedErrorMsg = LastErrorMsg;
  {
    ProbeScope probe(rel);
    FileNoScope current(t);
    err = static_cast<int16_t>(Solve(code, resType));
  }
  if (err == 43 || err < 0) {
    // An overflow on empty values is no fault: what the evaluation recorded
    // of it is taken back, so that it neither shows nor hides a later error.
    LastError = savedLastError;
    ErrorPos = savedErrorPos;
    LastErrorCode = savedErrorCode;
    LastErrorMsg = savedErrorMsg;
    err = 0;
  }
  if (err != 0) {
    IndDefError = err;
    return;
  }
  uint8_t type = 0;
  if (resType == kVarTypeString) {
    type = kColString;
  } else if (resType == kVarTypeReal) {
    type = kColFloat;
  } else {
    // Only texts and numbers have a key form.
    Missed = GetTypeName(resType);
    IndDefError = 44;
    return;
  }
  uint16_t length = 0;
  if (type == kColFloat) length = FloatKeyLength(rel.Level);
  else length = width > 0 ? width : kDefaultTextKeyLength;
  SetPart(def.data(), 1, kPartComputed, length, type);

  // The expression text between the parentheses, as written.
  uint16_t savedOpen = 1;
  while (savedOpen <= saved.size() && IsBlank(saved[savedOpen - 1])) ++savedOpen;
  uint16_t savedBehind = savedOpen;
  if (SkipForm(saved, savedBehind) != 0) {
    // The closing parenthesis lies beyond the saved characters.
    IndDefError = 60;
    return;
  }
  const std::string inner = saved.substr(savedOpen, savedBehind - savedOpen - 2u);
  if (inner.size() >= kComputedTextLimit) {
    IndDefError = 60;
    return;
  }
  SetComputedKeyText(def.data(), inner);
  if (length > kMaxKeyBytes) IndDefError = 11;
}

// Step for a list of columns and variables.
void ReadElementList(FNr t, const std::string& code, IndexDefinition& def) {
  TVdbRelation& rel = TableAt(t);
  const size_t n = code.size();
  uint16_t pos = 1;
  int count = 1;  // the part the next element fills
  uint32_t total = 0;
  while (pos <= n && IndDefError == 0) {
    bool descending = false;
    uint8_t b = CodeAt(code, pos);
    if (b == '+' || b == '-') {
      descending = b == '-';
      ++pos;
      if (pos > n) {
        IndDefError = 41;
        break;
      }
      b = CodeAt(code, pos);
    }
    uint16_t column = 0;
    uint16_t length = 0;
    uint8_t type = 0;
    if (b == kTokColumn && size_t{pos} + 3 <= n) {
      const uint8_t table = CodeAt(code, pos + 1);
      const uint16_t c = WordAt(code, pos + 2);
      pos = static_cast<uint16_t>(pos + 4);
      if (table != t || c < 1 || c > rel.Columns.size() || rel.Columns[c - 1].Width == 0) {
        Missed.clear();
        IndDefError = 14;
        break;
      }
      const TColumnDefinition& cd = rel.Columns[c - 1];
      type = cd.DataType;
      if (type == kColMemo || type == kColBlob || type == kColRelation) {
        Missed = LabelString(t, c, false);
        IndDefError = 44;
        break;
      }
      const uint16_t w = FormNr(pos, code);
      length = (type == kColString && w > 0) ? w : static_cast<uint16_t>(cd.Size + 1);
      column = c;
    } else if (b == kTokVar && size_t{pos} + 2 <= n) {
      const uint16_t v = WordAt(code, pos + 1);
      pos = static_cast<uint16_t>(pos + 3);
      // Bits 14 and 15 of a part column are flags: a variable part holds a
      // global variable number below 16384.
      if ((v & (kPartDescending | kPartVariable)) != 0) {
        Missed.clear();
        IndDefError = 14;
        break;
      }
      type = static_cast<uint8_t>(GetVarType(v));
      if (GetVarType(v) != kVarTypeString && GetVarType(v) != kVarTypeReal) {
        // The key comparison knows texts and numbers only.
        Missed = GetTypeName(GetVarType(v));
        IndDefError = 44;
        break;
      }
      const uint16_t w = FormNr(pos, code);
      if (type == kVarTypeReal) length = FloatKeyLength(rel.Level);
      else length = w > 0 ? w : kDefaultVariableTextLength;
      column = static_cast<uint16_t>(v | kPartVariable);
    } else {
      Missed.clear();
      IndDefError = 14;
      break;
    }
    if (descending) column |= kPartDescending;
    SetPart(def.data(), count, static_cast<int16_t>(column), length, type);
    total += length;
    ++count;
    if (count >= kPartCountLimit) {
      IndDefError = 60;
      break;
    }
    if (pos <= n && CodeAt(code, pos) == kTokAnd) ++pos;
  }
  if (IndDefError == 0 && total > kMaxKeyBytes) IndDefError = 11;
}

// The file name that NewInd gives an index named `name`: the base name
// (without directory and extension) cut to 40 characters (8 below level 2)
// and ".ind".
std::string UserIndexFileName(const TVdbRelation& rel, const std::string& name) {
  std::string base = name;
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  std::string file = base.substr(0, rel.Level >= 2 ? 40 : 8) + ".ind";
  if (file.size() > kIndexFileNameMax) file.resize(kIndexFileNameMax);
  return file;
}

// The storage layer's description checker: CheckIV into a 50-byte buffer.
bool CheckIVIntoBuffer(FNr fileNo, const std::string& spec, uint8_t* def) {
  IndexDefinition d{};
  const bool ok = CheckIV(fileNo, spec, d);
  std::memcpy(def, d.data(), d.size());
  return ok;
}

}  // namespace

bool CheckIV(FNr fileNo, const std::string& spec, IndexDefinition& def) {
  def.fill(0);
  IndDefError = 0;
  const std::string saved = spec.substr(0, kSavedSpecLength);
  if (OpenTable(fileNo) == nullptr) {
    IndDefError = 87;
  } else {
    std::string code = spec.substr(0, kShortStringMax);
    TableSet files = 0;
    {
      CheckDefOff noDefinitionTables;
      FileNoScope current(fileNo);
      const HostFunctionsBarred stored;
      IndDefError = TransForm(code, files);
    }
    if (IndDefError == 0) {
      TableSet own = 0;
      Include(own, static_cast<int8_t>(fileNo));
      if (code.empty()) IndDefError = 41;
      else if ((files & ~own) != 0) IndDefError = 87;
    }
    if (IndDefError == 0) {
      if (code[0] == '(') ReadComputedKey(fileNo, spec, saved, code, def);
      else ReadElementList(fileNo, code, def);
    }
  }
  if (IndDefError != 0 && ErrorPos == 0) SetLastError(static_cast<uint16_t>(IndDefError), "");
  return IndDefError == 0;
}

int16_t NewIndex(bool create, FNr fileNo, const std::string& spec, const std::string& name,
                 bool unique, TProgress progress) {
  if (!create) return 0;
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) {
    SetLastError(87, name);
    return 0;
  }
  TVdbRelation& rel = *open;
  if ((rel.OpenMode & kOpenModeIndexRights) == 0) {
    SetLastError(149, name);
    return 0;
  }
  const std::string file = UserIndexFileName(rel, name);
  const std::string path = rel.Directory + file;
  // A file of that name that is not one of this table's indexes belongs to
  // another table of the directory (or to nobody): it is never overwritten.
  if (rel.GetIndexNo(file) >= 0 || Existiert(path)) {
    SetLastError(22, path);
    return 0;
  }
  ScopedReadLock lock(fileNo);
  IndexDefinition def{};
  if (!CheckIV(fileNo, spec, def)) return 0;
  if (rel.LastIndex >= kMaxUserIndexes) {
    SetLastError(67, name);
    return 0;
  }
  const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
  rel.LastIndex = n;
  int16_t err = 0;
  NewInd(rel, n, name, ".ind", err);
  if (err != 0) {
    delete rel.Indexes[n];
    rel.Indexes[n] = nullptr;
    rel.LastIndex = static_cast<uint16_t>(n - 1);
    SetLastError(99, "");
    return 0;
  }
  IndexDescriptor& d = *rel.Indexes[n];
  std::memcpy(d.Def(), def.data(), def.size());
  d.Unique = unique;
  // The index is built under its staging name (a leftover of a creation
  // that died there is written over), named in the table's header, and
  // then given its name: a creation cut off anywhere leaves no file that
  // blocks the next one, and an index named in the header whose file still
  // lies under the staging name is completed by its next opening.
  d.Staged = true;
  const std::string staged = StagedIndexPath(rel, file);
  // A failed build, or one left by an exception (the progress routine's),
  // leaves no half-made index behind: the file and the descriptor go, the
  // index-name block is not touched.
  auto dropIndex = [&] {
    Schliesse_Index(fileNo, n, false);
    DelFile(staged);
    delete rel.Indexes[n];
    rel.Indexes[n] = nullptr;
    rel.LastIndex = static_cast<uint16_t>(n - 1);
  };
  ScopedExit dropOnException(dropIndex);
  ErzeugeIndexFile(fileNo, n, false, progress, 0, 0);
  dropOnException.Dismiss();
  // A transfer that failed while the index was built (and that the build
  // went past) is the call's answer: the index is not made.
  if (TreeError != 0 || CallTransferFailed()) {
    dropIndex();
    SetLastError(4, path);
    return 0;
  }
  {
    // No other station reads the header between the naming and the rename.
    // The built tree stays open: its file goes on under the new name.
    ScopedWriteLock named(fileNo);
    // Without that lock (the control file refused it) the index is not
    // named: another station could take the name in before the rename.
    if (WriteLockRefused(fileNo)) {
      dropIndex();
      SetLastError(4, path);
      return 0;
    }
    d.Staged = false;
    WriteIndNames(fileNo);
    const int16_t namedError = IndexError;
    const int16_t moved = namedError == 0 ? RenameFile(staged, path, false) : 0;
    // A transfer that failed on the way (telling the other stations of the
    // header) is the call's answer: the index is taken back.
    const bool failed = CallTransferFailed();
    if (namedError != 0 || moved != 0 || failed) {
      // The header stops naming the index before its file goes: a header
      // that cannot be written without it keeps the index whole, as named
      // (its file under the staging name is put in place by its next
      // opening), and the failure stays the call's answer.
      bool unnamed = namedError != 0;
      if (!unnamed) {
        const uint16_t last = rel.LastIndex;
        rel.Indexes[n] = nullptr;
        rel.LastIndex = static_cast<uint16_t>(n - 1);
        // Under the lock held here the write takes nothing in: the list
        // stays as this process has it.
        WriteIndNames(fileNo);
        unnamed = IndexError == 0;
        rel.Indexes[n] = &d;
        rel.LastIndex = last;
      }
      if (!unnamed) {
        if (moved != 0) Schliesse_Index(fileNo, n, false);
        else if (d.Tree != nullptr) RebindLowFile(d.Tree->File, path);
        return n;
      }
      if (namedError == 0 && moved == 0) RenameFile(path, staged, false);
      d.Staged = true;
      dropIndex();
      SetLastError(4, path);
      return 0;
    }
    NoteChangeCommitted();
    if (d.Tree != nullptr) RebindLowFile(d.Tree->File, path);
  }
  return n;
}

void StartMakeIV() {
  IndDefError = 0;
  GenInd = NewIndex;
  CheckIVHook = CheckIVIntoBuffer;
}

}  // namespace vdb
