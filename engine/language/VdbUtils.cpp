#include "engine/language/VdbUtils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/language/Cgi.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Tables by number.


int16_t OpenDB(const std::string& name, const std::string& password, int32_t key, uint16_t mode,
               int16_t& error) {
  if (CalcRelationCount() >= kMaxTables - 1) {
    error = 59;
    SetLastError(59, std::string());
    return 0;
  }
  const FNr i = FirstFreeTable();
  error = OeffneDatei(static_cast<int8_t>(i), mode, name, password, key, false);
  if (error != 0) return 0;
  CountOpenedTable(i);
  DoChangeFile(i);
  CheckFiles(i);
  return static_cast<int16_t>(i);
}

int16_t CloseDB(int8_t t, int16_t& error) {
  // A table that host code is kept from stays open, and with it every
  // other when all are to close.
  for (FNr s = 1; s <= FilesOffen && s <= kMaxTables; ++s) {
    if (OpenTable(s) == nullptr || (t >= 0 && s != static_cast<FNr>(t)) || !HostHoldsTable(s))
      continue;
    error = kErrBulkCallRuns;
    Missed = OpenTable(s)->FileName;
    return 0;
  }
  if (t < 0) {
    // Every open table is closed, so that no later open takes a slot whose
    // table is still open.
    TableSet open = 0;
    for (FNr s = 1; s <= FilesOffen && s <= kMaxTables; ++s)
      if (OpenTable(s) != nullptr) Include(open, static_cast<int8_t>(s));
    if (open != 0) CloseFiles(open);
    FilesOffen = 0;
    FileNo = 0;
    LegalFiles = 0;
    // No table number is in use any more, so no static link names one.
    ClearStatLinks();
    return 0;
  }
  if (OpenTable(t) == nullptr) {
    error = 88;
    Missed = std::to_string(t);
    DoError(88);
    return 0;
  }
  // Link and relation columns hold the numbers of the tables they resolve
  // to: undo the resolution before the table closes and make it again for the
  // tables left, so that no column keeps the number of the closed table, which
  // the next table opened takes.
  UncheckFiles(1);
  SchliesseDatei(static_cast<FNr>(t));
  DropFreeTopTables();
  // The closed table (and the virtual tables closed with it) can no longer be
  // used.
  for (FNr s = 1; s <= kMaxTables; ++s)
    if (OpenTable(s) == nullptr) Exclude(LegalFiles, static_cast<int8_t>(s));
  if (FilesOffen == 0) {
    FileNo = 0;
    ClearStatLinks();
    return 0;
  }
  // Static links that name the closed table (or a virtual table closed with
  // it) go before the graph is rebuilt.
  TestLinks();
  CheckFiles(1);
  if (OpenTable(FileNo) == nullptr) {
    FNr lowest = 1;
    while (OpenTable(lowest) == nullptr) ++lowest;
    FileNo = lowest;
    DoChangeFile(lowest);
  }
  return 0;
}

bool TypeOkay(uint16_t columnType, uint16_t valueType) {
  if (columnType == kColAutoInc || columnType == kColMemo) return false;
  if (valueType != kVarTypeString && valueType != kVarTypeReal) return false;
  if (columnType >= A_Norm.size()) return false;
  const uint8_t colClass = A_Norm[columnType];
  const uint8_t valClass = A_Norm[valueType];
  if (colClass == valClass) return true;
  return (columnType == kColLink || columnType == kColRelation) && valClass == A_Norm[kColString];
}

// ---------------------------------------------------------------------------
// Decimal strings.

void StrAdd(const std::string& a, const std::string& b, std::string& result) {
  constexpr uint8_t kPlaces = 40;
  std::string x = a.substr(0, kPlaces);
  std::string y = b.substr(0, kPlaces);
  FormRechts(x, kPlaces, '0');
  FormRechts(y, kPlaces, '0');
  // FormRechts counts printable characters; control characters make a text
  // longer than the places, so both are brought to exactly 40 bytes.
  x = x.substr(x.size() > kPlaces ? x.size() - kPlaces : 0);
  y = y.substr(y.size() > kPlaces ? y.size() - kPlaces : 0);
  x.insert(0, kPlaces - x.size(), '0');
  y.insert(0, kPlaces - y.size(), '0');
  int carry = 0;
  for (int k = kPlaces - 1; k >= 0; --k) {
    if (x[k] == '.') continue;
    const int sum = (static_cast<uint8_t>(x[k]) & 15) + (static_cast<uint8_t>(y[k]) & 15) + carry;
    x[k] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  size_t lead = 0;
  while (lead < x.size() && x[lead] == '0' && x.size() - lead > 1) ++lead;
  result = x.substr(lead);
}

// ---------------------------------------------------------------------------
// Similarity.

namespace {

// The matching of StrComp. Run(i, j) (1-based) counts the run of equal
// characters from a[i], b[j], then continues from the better of two next
// matches: the first in row order (j advancing, wrapping to the run's end
// column and advancing i) and the first in column order (i advancing,
// wrapping likewise). Every call moves forward in both texts, so the
// recursion is at most length(a) + length(b) deep. Results are memoised per
// (i, j), and the next-match searches use per-row and per-column tables, so
// a comparison takes O(la * lb * (la + lb)) steps at most.
class Similarity {
 public:
  Similarity(std::string_view a, std::string_view b) : a_(a), b_(b), la_(a.size()), lb_(b.size()) {
    memo_.assign((la_ + 2) * (lb_ + 2), kUnknown);
    // rowNext_[i][j]: first column >= j in row i where a[i] = b[col], or lb+1.
    rowNext_.assign((la_ + 2) * (lb_ + 2), 0);
    colNext_.assign((la_ + 2) * (lb_ + 2), 0);
    for (size_t i = 1; i <= la_; ++i) {
      size_t next = lb_ + 1;
      for (size_t j = lb_; j >= 1; --j) {
        if (a_[i - 1] == b_[j - 1]) next = j;
        rowNext_[At(i, j)] = static_cast<uint16_t>(next);
      }
    }
    for (size_t j = 1; j <= lb_; ++j) {
      size_t next = la_ + 1;
      for (size_t i = la_; i >= 1; --i) {
        if (a_[i - 1] == b_[j - 1]) next = i;
        colNext_[At(i, j)] = static_cast<uint16_t>(next);
      }
    }
  }

  size_t Run(size_t i, size_t j) {
    if (i > la_ || j > lb_) return 0;
    uint16_t& m = memo_[At(i, j)];
    if (m != kUnknown) return m;
    size_t r = 0;
    size_t i1 = i, j1 = j;
    while (i1 <= la_ && j1 <= lb_ && a_[i1 - 1] == b_[j1 - 1]) {
      ++i1;
      ++j1;
      ++r;
    }
    size_t m1 = 0, m2 = 0;
    if (i1 <= la_ && j1 <= lb_) {
      // Row order from (i1, j1): columns j1..lb of rows i1, i1 + 1, ...
      for (size_t row = i1; row <= la_; ++row) {
        const size_t col = rowNext_[At(row, j1)];
        if (col <= lb_) {
          m1 = Run(row, col);
          break;
        }
      }
      // Column order from (i1, j1): rows i1..la of columns j1, j1 + 1, ...
      for (size_t col = j1; col <= lb_; ++col) {
        const size_t row = colNext_[At(i1, col)];
        if (row <= la_) {
          m2 = Run(row, col);
          break;
        }
      }
    }
    m = static_cast<uint16_t>(r + std::max(m1, m2));
    return m;
  }

 private:
  static constexpr uint16_t kUnknown = 0xFFFF;
  size_t At(size_t i, size_t j) const { return i * (lb_ + 2) + j; }

  std::string_view a_, b_;
  size_t la_, lb_;
  std::vector<uint16_t> memo_;
  std::vector<uint16_t> rowNext_;
  std::vector<uint16_t> colNext_;
};

}  // namespace

double StrComp(const std::string& a, const std::string& b) {
  const std::string_view x = std::string_view(a).substr(0, kShortStringMax);
  const std::string_view y = std::string_view(b).substr(0, kShortStringMax);
  if (x.empty() || y.empty()) return 1.0;
  Similarity s(x, y);
  const size_t m = s.Run(1, 1);
  return 2.0 * static_cast<double>(m) / static_cast<double>(x.size() + y.size());
}

bool IstAehnlich(std::string_view a, std::string_view b) {
  return Soundex(a).substr(0, 4) == Soundex(b).substr(0, 4);
}

// ---------------------------------------------------------------------------
// Columns and marks of an open table.

void IncField(FNr t, uint16_t colNo) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  if (colNo < 1 || colNo > rel.Columns.size() || rel.RecordBuffer == nullptr) return;
  uint8_t buf[kValueBufferSize] = {};
  if (GetData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level) != kVarTypeReal) return;
  double x = 0;
  std::memcpy(&x, buf, sizeof x);
  x += 1.0;
  std::memcpy(buf, &x, sizeof x);
  UnDef = false;
  PutData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level);
}

int32_t TheFirstMark(FNr t) {
  if (OpenTable(t) == nullptr) {
    DatError = 1;
    return 0;
  }
  return firstmark(t);
}

int32_t TheNextMark(FNr t, int32_t n) {
  if (OpenTable(t) == nullptr) {
    DatError = 1;
    return 0;
  }
  TVdbRelation& rel = TableAt(t);
  const int32_t saved = rel.CurrentRecord;
  rel.CurrentRecord = n;
  const int32_t r = nextmark(t);
  rel.CurrentRecord = saved;
  return r;
}

std::string MakeAllowedStr(FNr t) {
  std::string s;
  const TVdbRelation* d = OpenTable(t);
  if (d == nullptr) return s;
  const uint16_t mode = d->OpenMode;
  if ((mode & kOpenModeAppend) == 0) s += 'N';
  if ((mode & kOpenModeEdit) == 0) s += 'E';
  if ((mode & kOpenModeDelete) == 0) s += 'L';
  if ((mode & kOpenModeIndexRights) == 0) s += 'I';
  return s;
}

// ---------------------------------------------------------------------------
// Key files.

namespace {

struct AnsiLess {
  bool operator()(const std::string& x, const std::string& y) const {
    return StrCmpAnsi(x, y) < 0;
  }
};

std::map<std::string, std::string, AnsiLess> gIdentTree;
std::string gIdentFile;  // the file the tree was read from
bool gIdentLoaded = false;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanksAndTabs(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrTab(s[b])) ++b;
  while (e > b && IsBlankOrTab(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool SameNameNoCase(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (Caps(x[i]) != Caps(y[i])) return false;
  return true;
}

void LoadIdentTree(const std::string& fileName) {
  gIdentTree.clear();
  TTextZeile* list = nullptr;
  // CR, LF and CR LF all end a line; RAMTEXT is read through the same call.
  if (ReadTextLong(fileName, list, true, kShortStringMax) != 0) LoescheText(list);
  std::string section;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    const std::string line = TrimBlanksAndTabs(z->Text ? *z->Text : std::string());
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = TrimBlanksAndTabs(std::string_view(line).substr(0, eq));
    if (!section.empty()) k = section + "." + k;
    if (k.size() > kShortStringMax) k.resize(kShortStringMax);
    gIdentTree[k] = TrimBlanksAndTabs(std::string_view(line).substr(eq + 1));
  }
  LoescheText(list);
}

}  // namespace

std::string GetIdent(const std::string& fileName, const std::string& key) {
  // The whole name is kept and compared: two long names that share their
  // first characters must not share a tree.
  if (!gIdentLoaded || !SameNameNoCase(fileName, gIdentFile)) {
    LoadIdentTree(fileName);
    gIdentFile = fileName;
    gIdentLoaded = true;
  }
  auto it = gIdentTree.find(key.substr(0, kShortStringMax));
  StatStr = it == gIdentTree.end() ? std::string() : it->second;
  return StatStr;
}

void ForgetIdentTree() {
  gIdentTree.clear();
  gIdentFile.clear();
  gIdentLoaded = false;
}

// ---------------------------------------------------------------------------
// Directory scans.
//
// A DirEntryLine is 53 characters followed by the directory of the pattern:
// columns 1..14 the file name (a longer name runs on and is overwritten by
// the fields after it), 15..24 the size right-aligned, 27..45 the
// modification time "dd.mm.yyyy hh:nn:ss", 46..51 the attribute letters R H
// S V D A (a blank for an absent one), 52 and 53 blanks, then from 54 the
// directory part of the pattern.

int32_t RtlIoResult = 0;

int32_t TakeRtlIoResult() {
  const int32_t r = RtlIoResult;
  RtlIoResult = 0;
  return r;
}

namespace {

constexpr uint8_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrVolume = 8,
                  kAttrDirectory = 16, kAttrArchive = 32;
constexpr int32_t kDosNoMoreFiles = 18;
constexpr int32_t kDosPathNotFound = 3;

struct DirEntry {
  std::string Name;
  int64_t Size = 0;
  time_t MTime = 0;
  uint8_t Attr = 0;
};

struct DirScan {
  std::vector<DirEntry> Entries;
  size_t Next = 0;
  std::string Dir;  // directory part of the pattern, with its '/'
};
DirScan gScan;

// Attributes of an entry, from lstat (a symbolic link is not followed and
// counts as a system file).
uint8_t EntryAttr(const std::string& path, const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  else if (!S_ISREG(st.st_mode)) a |= kAttrSystem;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  if (::access(path.c_str(), W_OK) != 0 && !S_ISLNK(st.st_mode)) a |= kAttrReadOnly;
  return a;
}

void StartScan(const std::string& dir, const std::string& namePattern, uint8_t mask) {
  gScan = DirScan{};
  gScan.Dir = dir;
  // Entries with one of these attributes are listed only when asked for.
  const uint8_t excluded =
      static_cast<uint8_t>(~mask & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory));
  std::string pattern = namePattern == "*.*" ? std::string("*") : namePattern;
  const std::string dirPath = dir.empty() ? std::string(".") : dir;
  if (dirPath.find('\0') != std::string::npos || pattern.find('\0') != std::string::npos) {
    DosError = kDosPathNotFound;
    return;
  }
  DIR* d = ::opendir(dirPath.c_str());
  if (d == nullptr) {
    DosError = kDosPathNotFound;
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    const std::string path = (dir.empty() ? std::string() : dir) + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    DirEntry de;
    de.Name = name;
    de.Size = st.st_size;
    de.MTime = st.st_mtime;
    de.Attr = EntryAttr(path, name, st);
    if ((de.Attr & excluded) != 0) continue;
    gScan.Entries.push_back(std::move(de));
  }
  ::closedir(d);
  std::sort(gScan.Entries.begin(), gScan.Entries.end(),
            [](const DirEntry& x, const DirEntry& y) { return x.Name < y.Name; });
  DosError = gScan.Entries.empty() ? kDosNoMoreFiles : 0;
}

void Overwrite(std::string& line, size_t col, const std::string& text) {
  line.replace(col - 1, text.size(), text);
}

std::string FormatEntry(const DirEntry& e, const std::string& dir) {
  std::string line = e.Name.substr(0, kDirLineDirCol - 1);
  line.resize(kDirLineDirCol - 1, ' ');
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(e.Size));
  Overwrite(line, kDirLineSizeCol, std::string(buf).substr(0, kDirLineTimeCol - kDirLineSizeCol));
  struct tm tmv {};
  localtime_r(&e.MTime, &tmv);
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tmv.tm_mday, tmv.tm_mon + 1,
                (tmv.tm_year + 1900) % 10000, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  Overwrite(line, kDirLineTimeCol, buf);
  const char letters[] = "RHSVDA";
  std::string attr(6, ' ');
  for (int k = 0; k < 6; ++k)
    if (e.Attr & (1 << k)) attr[k] = letters[k];
  Overwrite(line, kDirLineAttrCol, attr);
  Overwrite(line, kDirLineAttrCol + 6, "  ");
  line += dir;
  return line.substr(0, kShortStringMax);
}

std::string FormatScan(int16_t& error) {
  if (TakeRtlIoResult() != 0) error = 2;
  if (DosError != 0 || gScan.Next >= gScan.Entries.size()) {
    if (DosError == 0) DosError = kDosNoMoreFiles;
    gScan.Entries.clear();  // the scan is over; release what it held
    gScan.Next = 0;
    StatStr.clear();
  } else {
    StatStr = FormatEntry(gScan.Entries[gScan.Next++], gScan.Dir);
  }
  return StatStr;
}

}  // namespace

std::string GetFirstDirStr(const std::string& pattern, const std::string& attributes,
                           int16_t& error) {
  std::string expanded;
  FExpand(pattern, expanded);
  std::string dir;
  FSplit(expanded, dir, Name, Ext);
  StatStr = expanded;
  if (attributes == "X") return StatStr;
  uint8_t mask = 0;
  for (char c : attributes) {
    switch (Caps(c)) {
      case 'R': mask |= kAttrReadOnly; break;
      case 'H': mask |= kAttrHidden; break;
      case 'S': mask |= kAttrSystem; break;
      case 'V': mask |= kAttrVolume; break;
      case 'D': mask |= kAttrDirectory; break;
      case 'A': mask |= kAttrArchive; break;
      default: break;
    }
  }
  // The name part is everything after the directory (FSplit cuts a long
  // extension, which must not narrow the pattern).
  StartScan(dir, expanded.substr(dir.size()), mask);
  return FormatScan(error);
}

std::string GetNextDirStr(int16_t& error) {
  if (DosError == 0 && gScan.Next >= gScan.Entries.size()) DosError = kDosNoMoreFiles;
  return FormatScan(error);
}

// ---------------------------------------------------------------------------
// Insertion into the RAM system text.

namespace {

// Appends s (each character as itself or as its HTML form); false when the
// buffer would pass kRamTextSize - 1 bytes (room for the terminating zero).
bool AppendLimited(std::string& buf, std::string_view s, bool html) {
  for (char c : s) {
    if (html) buf += CharToHtml(c);
    else buf.push_back(c);
    if (buf.size() > static_cast<size_t>(kRamTextSize - 1)) return false;
  }
  return true;
}

int32_t InsertBuffer(const std::string& name, const std::string& buf) {
  if (buf.empty()) return 0;
  // The insertion takes a zero-terminated text: a zero byte ends it.
  return InsertRamTextPChar(name, buf.c_str());
}

}  // namespace

int32_t InsertTextList(const std::string& name, const TTextZeile* list, uint8_t html) {
  std::string buf;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    if (!AppendLimited(buf, z->Text ? *z->Text : std::string(), html == 1)) return -1;
    const char* end = z->Kind == e_hard ? "\r\n" : z->Kind == e_soft ? " " : "";
    if (!AppendLimited(buf, end, false)) return -1;
  }
  return InsertBuffer(name, buf);
}

int32_t InsertString(const std::string& name, const std::string& text, uint8_t html) {
  std::string buf;
  if (!AppendLimited(buf, text, html == 1)) return -1;
  return InsertBuffer(name, buf);
}

int32_t InsertField(FNr t, uint16_t colNo, const std::string& name, uint8_t html) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr || open->RecordBuffer == nullptr) return -2;
  TVdbRelation& rel = *open;
  if (colNo < 1 || colNo > rel.Columns.size()) return -3;
  if (rel.Columns[colNo - 1].DataType == kColMemo) {
    uint8_t buf[kValueBufferSize] = {};
    GetData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level);
    int32_t link = 0;
    std::memcpy(&link, buf, sizeof link);
    TTextZeile* list = nullptr;
    Memo2TL(t, link, list, true);
    const int32_t r = InsertTextList(name, list, html);
    LoescheText(list);
    return r;
  }
  std::string s;
  CopyRecToString(t, colNo, rel.RecordBuffer, s, rel.Columns);
  return InsertString(name, s, html);
}

int32_t ReleaseMem(bool release) {
  if (release) {
    ReleaseTrees();
    GetFreeHandles(0);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Small string routines.

std::unique_ptr<char[]> NewCString(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

void ScanPath(const std::string& s, uint16_t& pos, std::string& result) {
  if (pos < 1) pos = 1;
  while (pos <= s.size() && s[pos - 1] == ' ') ++pos;
  const size_t start = pos;
  while (pos <= s.size() && pos < 0xFFFF &&
         (Letter(s[pos - 1]) || s[pos - 1] == ':' || s[pos - 1] == '\\'))
    ++pos;
  result = s.substr(start - 1, pos - start);
}

bool MemoMatch(const TTextZeile* list, const std::string& pattern) {
  for (const TTextZeile* z = list; z != nullptr; z = z->Next)
    if (Match(z->Text ? *z->Text : std::string(), pattern)) return true;
  return false;
}

const std::string T_REAL = "REAL";
const std::string T_NUMBER = "NUMBER";
const std::string T_STRING = "STRING";

uint16_t GetType(const std::string& s, uint16_t& pos) {
  if (pos < 1) pos = 1;
  while (pos <= s.size() && s[pos - 1] == ' ') ++pos;
  if (pos > s.size() || s[pos - 1] != ':') return 0;
  ++pos;
  std::string word;
  NextWord(s, pos, word);
  auto is = [&word](const std::string& name) { return SameNameNoCase(word, name); };
  if (is(T_REAL) || is(T_NUMBER)) return kVarTypeReal;
  if (is(T_STRING)) return kVarTypeString;
  if (is("OBJECT")) return kVarTypeObject;
  if (is("TBITS")) return kVarTypeBits;
  if (is("MARKS")) return kVarTypeMarks;
  if (is("INTEGER")) return kVarTypeInt32;
  return VariableHooks.FindClass(word);
}

}  // namespace vdb
