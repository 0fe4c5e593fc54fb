// The engine's declarations: the process-wide error state and message table,
// the failed-consistency exception, and (in later sections) the settings,
// table sets, lists and general routines that every module shares.
//
// All state here is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace vdb {

// ---------------------------------------------------------------------------
// Failed-consistency exception: raised when an internal precondition that the
// engine's own callers never break does not hold (an unknown kind, level or
// data type, a malformed name, a mismatched save-stack pop). The message names
// the check. It is not an engine error number.
class EAssertionFailed : public std::logic_error {
 public:
  explicit EAssertionFailed(const std::string& what) : std::logic_error(what) {}
};

// Raises EAssertionFailed with `what` when `cond` is false.
inline void Check(bool cond, const char* what) {
  if (!cond) throw EAssertionFailed(what);
}

// ---------------------------------------------------------------------------
// Engine error state and messages.
//
// An engine error is a number N from 1 to 153 with message N in the message
// table; numbers of 1000 and above belong to the host program, whose texts
// come from the GetUserErrMsg callback. LastErrorCode holds -N.

constexpr int kEngineMessageCount = 153;
constexpr int kShortStringMax = 255;  // capacity of a short string, bytes

extern int16_t LastErrorCode;      // 0 = none; -N after error N
extern std::string LastErrorMsg;   // text of the last error, <= 255 bytes
extern std::string Missed;         // argument of messages raised by DoError
extern uint16_t ErrorPos;          // source position / refusing index number

// Callback that supplies the text of a host code. Called with the negated
// code, a 256-byte buffer and 255; the zero-terminated text in the buffer is
// taken as the message, the result is not read.
using TGetUserErrMsg = int16_t (*)(int16_t code, char* buffer, int16_t bufSize);
extern TGetUserErrMsg GetUserErrMsg;

// Writes "Error %d (GetUserErrMsg callback not available)." into the buffer
// (at most bufSize characters plus the terminating zero); returns 0.
int16_t DefaultUserErrMsg(int16_t code, char* buffer, int16_t bufSize);

// Text of message n, or nullptr when n has no text (0, 100, 154 and above).
const std::string* MessageText(int n);

// Records engine error n with s as the argument of its message.
void SetLastError(uint16_t n, const std::string& s);
// Records engine error n with the current Missed as the argument; keeps the
// previous message where n has no text. `s` is not read.
void DoError(uint16_t n, const std::string& s = std::string());
// Calls SetLastError(n, s) when cond is non-zero.
void TestError(int16_t cond, uint16_t n, const std::string& s);
void Error_99();  // "Not enough memory"
void Error_2();   // "Error while reading from file"
void Error_3();   // "Error while writing to file"

// Fills the message table; run once by the module start.
void InitMessages();

// Module start of the declarations: message table, settings and default
// callbacks.
void StartDeklarat();

// ---------------------------------------------------------------------------
// Settings, paths and file names.
// (section: settings)

// Process-wide settings. Set by StartDeklarat; afterwards changed only by the
// engine API and the lock layer. All paths are short strings (<= 255 bytes).
extern std::string LoadPath;    // the program's own directory, with a trailing '/'
extern std::string Name;        // scratch: base name left by the last F_Name
extern std::string Ext;         // scratch: extension left by the last F_Name (<= 16)
extern std::string LokalPfad;   // private directory for temporary files
extern std::string ProjectDir;  // project directory set through the engine API
extern int32_t DefIndPageSize;    // page size of new index files, bytes (4096)
extern int32_t DefBlobBlockSize;  // block size of new blob files, bytes (512)
extern bool CTRLU;      // the running bulk operation is to stop
extern bool MustBreak;  // breaks are enabled (true)
extern std::string GFName;  // file being worked on, for messages

constexpr int32_t kDefIndPageSize = 4096;
constexpr int32_t kDefBlobBlockSize = 512;
// Capacity of an extension returned by FSplit / kept in Ext.
constexpr size_t kExtMax = 16;
// FSplit keeps at most this many characters of an extension.
constexpr size_t kFSplitExtMax = 10;
// MakeOldIndexFileName keeps this many characters of the base name.
constexpr size_t kOldIndexBaseMax = 8;

// File extensions of the table files.
extern const std::string DatExt;     // ".dat" table data file
extern const std::string MmoExt;     // ".mmo" memo file
extern const std::string BlbExt;     // ".blb" blob file
extern const std::string RelExt;     // ".rel" relation table
extern const std::string IndExt;     // ".ind" user index
extern const std::string InrExt;     // ".inr" automatic index on the record-id column
extern const std::string IdExt;      // ".id"  index defined by the record-id column
extern const std::string InxExt;     // ".inx" link-column indexes: last letter -> digit
extern const std::string CinExt;     // ".cin" index-name file of level-1 tables
extern const std::string TraExt;     // ".tra" transaction journal
extern const std::string TmpIndExt;  // ".$$"  temporary index (a digit may follow)
extern const std::string TmpExt;     // ".$$$" other temporary files

// InxExt with its last letter replaced by the digit (0..9): the extension of
// the automatic index of a link column (".in3"). Raises EAssertionFailed for a
// digit outside 0..9.
std::string LinkIndexExt(int digit);

// Splits path: dir := the directory part with its trailing '/' (empty without
// one); of the file name, extension := the text from its first '.' on, at most
// kFSplitExtMax characters, baseName := the text before that '.'; without a
// '.' the extension is empty.
void FSplit(const std::string& path, std::string& dir, std::string& baseName,
            std::string& extension);
// The leading run of s made of name characters (Letter) and '/', ':', '.',
// '~'. The result is also left in StatStr.
std::string ExtractFileName(const std::string& s);
// FSplit of ExtractFileName(s) into the globals Name and Ext (directory
// dropped); returns Name.
std::string F_Name(const std::string& s);
// result := dir + F_Name(fileName) + extension, cut to 255. dir is used
// unchanged (it ends with '/' unless empty).
void MakeFileName(const std::string& dir, const std::string& fileName,
                  const std::string& extension, std::string& result);
// As MakeFileName with only the first kOldIndexBaseMax characters of the base
// name (index files of old tables).
void MakeOldIndexFileName(const std::string& dir, const std::string& fileName,
                          const std::string& extension, std::string& result);
// The absolute form of s against the current directory, with "." and ".."
// steps and repeated '/' removed (a trailing '/' stays); cut to 255.
void FExpand(const std::string& s, std::string& result);
// True when the extension of fileName (from the last '.' of its file name on,
// at most kExtMax characters) equals extension without regard to case.
bool TestExt(const std::string& fileName, const std::string& extension);
// s with '/' appended unless s is empty or ends with '/'.
void VdbIncludeTrailingDelimiter(const std::string& s, std::string& result);

// Directory for temporary files. LokalPfad when it is set; otherwise the
// per-user directory PrivateDirRoot + "vdb-<uid>/" (mode 0700, created on
// first use). That directory is refused when it exists but is not a directory
// owned by this user with exactly mode 0700 (or a symbolic link): result is
// then empty and the return false, so no temporary file lands in a place
// another user controls. Temporary files are created with CreateNewLowFile
// (O_EXCL, O_NOFOLLOW).
bool GetPrivateDir(std::string& result);
// Where GetPrivateDir makes the per-user directory: "/tmp/" (with a trailing
// '/'). Only tests change it.
extern std::string PrivateDirRoot;

// Small file services; they raise nothing.
// True when fileName names an existing file that is not a directory; false
// for a name that cannot be examined.
bool Existiert(const std::string& fileName);
// Deletes the file; 0 when deleted, else the system error number (a missing
// file gives ENOENT).
int16_t DelFile(const std::string& fileName);
// write: buffer's count bytes become the whole new content of the file
// (created with the table-file rights, or truncated). Otherwise reads the
// first count bytes (fewer when the file is shorter; not reported) into
// buffer. Result: the file layer's first I/O error, 0 on success; a failed
// read leaves the buffer unchanged.
int16_t ReadWriteFile(const std::string& fileName, bool write, void* buffer, uint16_t count);

// Waiting. Every wait of the engine (the lock layer's back-off included)
// goes through Wait, which sleeps ms milliseconds times the time scale
// (1.0 at start). Tests shorten waits with SetTimeScale(0.01) or the like.
// A negative or non-finite scale is ignored.
void Wait(int32_t ms);
void SetTimeScale(double scale);
double GetTimeScale();
// True when CTRLU is set.
bool UserBreak();

// Table passwords are stored scrambled: cut to kPasswordScrambleLen
// characters, reversed, each byte XORed with PasswordScrambleMask. The
// transform is its own inverse, so it serves for storing and for comparing.
// The mask is part of the table file format: tables scrambled under one mask
// open only under the same one.
constexpr size_t kPasswordScrambleLen = 10;
constexpr uint8_t kDefaultPasswordScrambleMask = 0xA5;
extern uint8_t PasswordScrambleMask;
void ScramblePassWord(std::string& password);

// Module start of the settings part of the declarations (called from
// StartDeklarat): program path, private directory and the settings' start
// values.
void StartDeklaratSettings();

// ---------------------------------------------------------------------------
// Table sets, lists and general routines.
// (section: general routines)

}  // namespace vdb
#include <unordered_set>
#include <vector>
namespace vdb {

// A set of table numbers: bit n stands for table n (tables 1 to 62).
using TableSet = uint64_t;
extern TableSet ReadFiles;   // tables read-locked by this process (lock layer)
extern TableSet WriteFiles;  // tables write-locked by this process (lock layer)
extern TableSet AktivFiles;  // tables of the current link graph (language, links)

// Bit n of s; false for n outside 0..63.
bool InSet(TableSet s, int8_t n);
// Sets / clears bit n; n outside 0..63 changes nothing.
void Include(TableSet& s, int8_t n);
void Exclude(TableSet& s, int8_t n);

// A list of distinct 32-bit values in the order they were appended (the memo
// and blob layers collect block numbers in it, and detect a chain that runs
// into itself). Appending and looking a value up take constant expected
// time. Owns its storage; copyable.
class SaveRec {
 public:
  bool Contains(int32_t value) const { return seen_.count(value) != 0; }
  bool Empty() const { return values_.empty(); }
  size_t Count() const { return values_.size(); }
  // The values in the order appended.
  const std::vector<int32_t>& Values() const { return values_; }

 private:
  friend bool AppendList(SaveRec& list, int32_t value);
  friend void DeleteList(SaveRec& list);
  std::vector<int32_t> values_;
  std::unordered_set<int32_t> seen_;
};

// Appends value unless the list holds it already; true when it appended.
bool AppendList(SaveRec& list, int32_t value);
// Empties the list.
void DeleteList(SaveRec& list);

// One more character that NextIdentifier and NextWord accept inside a name;
// 'A' (a name character anyway) means none. The engine API sets '^' while it
// reads the value list of an enumeration column.
extern char ExtChar;
// End flag of the record and mark walks: 1 when the last first/next/previous
// step found nothing, 0 when it found a record.
extern int16_t DatError;

// Characters and words. Positions are 1-based; the scanners take a start
// position of 0 as 1.

// Position of the first c in s, 0 when absent.
int CPos(char c, const std::string& s);
// CPos('.', s).
int PPos(const std::string& s);
// Like CPos, but length(s) + 1 when c is absent.
int nChar(char c, const std::string& s);
// A name character: '-', '0'..'9', '@', letters, '_' and the Windows-1252
// letters Ä Ö Ü ß ä ö ü.
bool Letter(char c);
// Append c / t, the result cut to 255 characters.
void ChrConcat(std::string& s, char c);
void StrConcat(std::string& s, const std::string& t);
// Inserts c in front of s (cut to 255).
void Ins1Char(std::string& s, char c);
// Replaces every oldChar by newChar.
void ChangeChar(std::string& s, char oldChar, char newChar);
// Number of characters of s whose code is 32 or above (the printable length).
int l_length(const std::string& s);
// Label of a stored column name (name cut to 40): the characters up to the
// first that is neither a Letter nor '.', trailing '_' removed.
std::string LabString(const std::string& name);
// The same; the result is also left in StatStr.
std::string VLabString(const std::string& name);
// The word (NextWord) after the first '(' of s; empty without '('. The
// result is also left in StatStr.
std::string NameExtrakt(const std::string& s);
// Skips blanks from pos, then takes the longest run of Letter characters and
// ExtChar into ident, less trailing characters that are not Letters; pos
// stops after the run.
void NextIdentifier(const std::string& s, uint16_t& pos, std::string& ident);
// Skips blanks; a text in single or double quotes gives its inside (pos
// stops on the closing quote, or past the end when it is missing); otherwise
// the longest run of Letter characters, '.' and ExtChar, less trailing
// characters that are not Letters, with pos after the run.
void NextWord(const std::string& s, uint16_t& pos, std::string& word);
// Skips one construct that starts at pos: a quoted text, a bracketed group
// ((), [], {} nested, '^' taking the next character literally) or a single
// character. 0 when it is complete (pos after it); 56 when it is not, with
// Missed holding the expected closing character (a blank when s ended
// before any character was read). The caller reports error 56.
uint16_t SkipForm(const std::string& s, uint16_t& pos);
// n (cut to 255) random letters 'a'..'z'.
std::string RandomString(int n);

// Numbers and formatting.

// The engine's decimal character, ',' from the start.
void SetDecimalChar(char c);
char GetDecimalChar();
// x rounded to the nearest integer, a half to the even neighbour, limited to
// -2147483647..2147483647 (NaN gives 0).
int32_t RROUND(double x);
// n in decimal, padded on the right with blanks to width, at most 10
// characters.
std::string NumToStr(int16_t n, int16_t width);
// n right-aligned in width characters, cut to 10 characters.
std::string RNumStr(uint16_t n, int16_t width);
// x with 15 decimals, '.' as the point, no exponent, no separators (cut to
// 255 characters).
std::string VdbFloatToStr(double x);
// The same text into dest, at most maxLen characters and a terminating zero
// (dest holds maxLen + 1 bytes).
void VdbFloatToPChar(char* dest, int maxLen, double x);
// x with min(decimals, 11) decimals and decChar as the point, thousands
// (when not character 0) between groups of three integer digits, right-
// aligned with fill in width (at most 80) characters; cut to 255. The result
// is also left in StatStr.
std::string StrForm(double x, uint16_t width, uint16_t decimals, char thousands, char fill,
                    char decChar);
// The digits of |n| as English words joined by '*' ("three*zero*five").
// The result is also left in StatStr.
std::string ZahlString(int32_t n);
// Left-aligns s in len printable characters: shortened from the end while its
// printable length exceeds len, then filled with fill.
void FormLinks(std::string& s, uint8_t len, char fill);
// Right-aligns s in len printable characters, fill in front.
void FormRechts(std::string& s, uint8_t len, char fill);

// Memory: whether n bytes may be allocated (always true), and the stack
// space the interpreter may assume (always 30000 bytes).
bool MemFree(int32_t n);
int32_t StackFree();

// ---------------------------------------------------------------------------
// Mark lists: the list type; the routines live in VdbUtils (any list by
// reference) and VdbRelation (the list of an open table).
// (section: mark lists)

class MarkListStore;  // a list's storage (VdbUtils.cpp)

// A mark list: marked record numbers of one table in the order in which they
// were marked (new marks go to the end; duplicates are allowed, callers that
// must not duplicate test first). "The first mark holding n" is the earliest
// of equal marks. The list owns its marks and is move-only: moving a list
// hands its marks over and leaves the source empty (how a cursor installs its
// marks in a table and takes them back); CopyMarkList copies.
//
// Appending, looking a number up, removing or replacing the first mark
// holding it and stepping to its neighbours take constant expected time;
// PositionOf may walk the list. About 16 to 24 bytes per mark. The members are
// defined with the mark routines in engine/language/VdbUtils.cpp.
class MarkList {
 public:
  MarkList() noexcept = default;
  ~MarkList();
  MarkList(MarkList&& other) noexcept;
  MarkList& operator=(MarkList&& other) noexcept;
  MarkList(const MarkList&) = delete;
  MarkList& operator=(const MarkList&) = delete;

  int32_t Count() const { return count_; }  // number of marks
  bool Empty() const { return count_ == 0; }

  // Appends recNo at the end, without a duplicate test. Exhausted memory
  // raises std::bad_alloc with the list unchanged.
  void Append(int32_t recNo);
  bool Contains(int32_t recNo) const;
  // 0-based position of the first mark holding recNo; -1 when absent.
  int32_t PositionOf(int32_t recNo) const;
  // Removes the first mark holding recNo; false when there is none.
  bool Remove(int32_t recNo);
  // The first mark holding oldRecNo gets newRecNo in its place; false when
  // there is none.
  bool Replace(int32_t oldRecNo, int32_t newRecNo);
  // The first / last record number; false (recNo untouched) when empty.
  bool First(int32_t& recNo) const;
  bool Last(int32_t& recNo) const;
  // The record number right after / before the first mark holding recNo;
  // false when recNo is absent or that mark has no neighbour on that side.
  bool Next(int32_t recNo, int32_t& next) const;
  bool Prev(int32_t recNo, int32_t& prev) const;
  // Removes every mark greater than maxRecNo; the others keep their order.
  void RemoveAbove(int32_t maxRecNo);
  // Removes every mark and releases the storage.
  void Clear() noexcept;

  // Reads the record numbers in list order (for (int32_t n : list)). Any
  // change of the list invalidates its iterators.
  class Iterator {
   public:
    int32_t operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return slot_ == other.slot_; }

   private:
    friend class MarkList;
    Iterator(const MarkListStore* store, uint32_t slot) : store_(store), slot_(slot) {}
    const MarkListStore* store_;
    uint32_t slot_;
  };
  Iterator begin() const;
  Iterator end() const;

 private:
  friend class MarkListStore;
  int32_t count_ = 0;
  MarkListStore* store_ = nullptr;  // null while the list is empty
};

// ---------------------------------------------------------------------------
// Column definitions and column types; table and index numbers.
// (section: column definitions)

// Table number: 1..kMaxTables, 0 = no table. Index number: 0..15.
using FNr = uint8_t;
using INr = uint8_t;
constexpr FNr kMaxTables = 62;

// Highest table number in use (slots above it are free) and the current table,
// on which routines without a table argument work. Both 0 at start.
extern FNr FilesOffen;
extern FNr FileNo;

// While set, each column-name lookup (L_Nr) consumes the entry it finds, so
// that a column is found once until the table's name hash is rebuilt. The
// engine API sets it while it matches the columns of two tables one to one.
// False at start.
extern bool DelHash;

// The key record of the index layer: a record number, then 256 key bytes. A
// key of an index is its first key-size bytes (4 + the part lengths).
struct Index {
  int32_t RecNo = 0;
  std::array<uint8_t, 256> Key{};
};
static_assert(sizeof(Index) == 260, "Index is 260 bytes");

// Column type codes (TColumnDefinition::DataType). 14 and 15 are no types;
// 16 and 17 exist only in level-3 tables.
constexpr uint8_t kColChar = 0;       // one character, 0 = empty
constexpr uint8_t kColString = 1;     // short string of Size characters at most
constexpr uint8_t kColSmallInt = 2;   // 16-bit signed
constexpr uint8_t kColFloat = 3;      // double; a 6-byte real below level 2
constexpr uint8_t kColByte = 4;       // 8-bit unsigned
constexpr uint8_t kColBoolean = 5;    // 0 false, 1 true
constexpr uint8_t kColDate = 6;       // PackedDate, 0 = no date
constexpr uint8_t kColMemo = 7;       // first memo block, 4 bytes (2 with Size 1)
constexpr uint8_t kColEnum = 8;       // 1-based value number, 0 = none
constexpr uint8_t kColAutoInc = 9;    // 32-bit record id
constexpr uint8_t kColLink = 10;      // 32-bit record id of the linked record
constexpr uint8_t kColBlob = 11;      // first blob block, 4 bytes
constexpr uint8_t kColRelation = 12;  // no room in the record
constexpr uint8_t kColTime = 13;      // 16-bit minutes since midnight
constexpr uint8_t kColLongInt = 16;   // 32-bit signed
constexpr uint8_t kColDateTime = 17;  // TVdbTimeStamp, 8 bytes

// ColumnFlags bits.
constexpr uint8_t kFlagFormula = 0x01;        // value computed by its formula
constexpr uint8_t kFlagRange = 0x02;          // value must lie in its range
constexpr uint8_t kFlagFormulaOnAppend = 0x04;  // formula computed on append only
// By type: link column without an automatic index; record-id column with a
// unique record-id index; other number columns nullable.
constexpr uint8_t kFlagByType = 0x08;

// Value class of each type code (the type code of the typed value): 1 text,
// 3 number, 7 memo, 11 blob, 12 relation.
extern const std::array<uint8_t, 18> A_Norm;

// A column definition as held in memory (the level-3 stored form is 54
// bytes; levels 1 and 2 store the 46-byte TColumnDefinition1). All columns of
// an open table lie in one array; column numbers are 1-based.
struct TColumnDefinition {
  uint8_t FormX = 0;     // place on the default input form; copied, not read
  uint8_t FormLine = 0;  // line and page on that form; copied, not read
  // The stored name: the label, ":" and a blank, for a link column then
  // "(", the linked table and ")". At most 40 bytes.
  std::string Name;
  uint16_t Size = 0;     // bytes in the record minus 1 (string: max length)
  uint16_t Width = 0;    // display width; 0 = no room in the record; float and
                         // enumeration: 0xF0 | decimals / value count
  uint8_t DataType = 0;  // kCol...
  uint8_t ColumnFlags = 0;  // kFlag...; bits 4..7 are 0
  uint8_t LinkTable = 0;     // link / relation column: table number, 0 = none
  uint8_t RelatedTable = 0;  // relation column: the table linked to
  uint8_t LinkIndex = 0;     // link column: its link index; relation: 1
  uint16_t LinkWord = 0;     // not read

  bool operator==(const TColumnDefinition&) const = default;
};

// The stored 46-byte form of levels 1 and 2, kept as its bytes: the name area
// (offsets 2..42) holds a 40-character name, or for link and relation columns
// a 35-character name followed by the link fields.
struct TColumnDefinition1 {
  std::array<uint8_t, 46> Bytes{};
};

constexpr size_t kColumnDefinitionSize = 54;   // level 3
constexpr size_t kColumnDefinition1Size = 46;  // levels 1 and 2
constexpr size_t kColumnNameMax = 40;
constexpr size_t kLinkColumnNameMax1 = 35;  // link/relation name, 46-byte form

// The 54-byte stored form, little-endian, field by field. The unused bytes
// after the name are written as 0. Reading cuts a name whose length byte
// exceeds 40 to 40 characters.
void StoreColumnDefinition(const TColumnDefinition& def, uint8_t* out54);
TColumnDefinition LoadColumnDefinition(const uint8_t* in54);

// Stored 46-byte form to memory: Size and Width zero-extended, DataType = low
// nibble of byte 45, ColumnFlags = its high nibble; the name cut to 40 (35 for
// types 10 and 12, whose link fields are taken too; other types get 0 there).
void ColDef1ToNew(const TColumnDefinition1& old, TColumnDefinition& def);
// The reverse: name cut to 40 (35), Size and Width cut to their low bytes.
// A DataType of 15 or above raises EAssertionFailed("Invalid data type for
// level 2 table").
void ColDefNewTo1(const TColumnDefinition& def, TColumnDefinition1& old);

// The column carries a null byte: value class 3, flag bit 3, type neither 9
// nor 10. Its field is Size + 1 bytes: the value, then 1 (value) or 0 (null).
bool HasUndefFlag(const TColumnDefinition& def);
bool HasUndefFlag(std::span<const TColumnDefinition> colDefs, uint16_t colNo);
// The column is shown: it has a name and takes room in the record or is a
// relation column.
bool ShowLabel(const TColumnDefinition& def);

// Offset of column colNo in a record: the sum of Size + 1 over the columns
// before it whose Width is not 0. Raises EAssertionFailed for a column number
// outside 1..colDefs.size().
uint32_t ColumnOffset(std::span<const TColumnDefinition> colDefs, uint16_t colNo);
// Bytes of a record laid out by colDefs (ColumnOffset past the last column).
uint32_t RecordLayoutSize(std::span<const TColumnDefinition> colDefs);

// The 6-byte real of level-1 tables: byte 0 the exponent biased by 129 (0 =
// the value 0), bytes 1..5 a 39-bit fraction (least significant byte first,
// bit 7 of byte 5 the sign). Writing rounds to 39 fraction bits; NaN and
// values too small for the format give 0, infinities and values too large
// give the largest real of their sign.
double Real48ToDouble(const uint8_t* in6);
void DoubleToReal48(double x, uint8_t* out6);

// Value buffers of the typed column access hold 256 bytes: a short string
// (length byte and up to 255 characters), a double or an integer (machine
// byte order), or a raw field.
constexpr size_t kValueBufferSize = 256;

// Nullness of the last GetData (UnDef: the value is null; CheckUnDef: the
// column is nullable); PutData stores null when UnDef is true.
extern bool UnDef;
extern bool CheckUnDef;

// Copies the raw field of column colNo from rec into temp (kValueBufferSize
// bytes); a level-1 float becomes a double, a level-1 string is converted
// from code page 850. isNull := the column is nullable and its null byte is
// 0. A column with Width 0 touches neither temp nor isNull.
void CopyRecTemp(uint16_t colNo, const uint8_t* rec, uint8_t* temp, bool& isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level);
// The reverse; the null byte of a nullable column := isNull ? 0 : 1.
void CopyTempRec(uint16_t colNo, uint8_t* rec, const uint8_t* temp, bool isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level);
// Reads column colNo as a typed value into dest (kValueBufferSize bytes):
// result 1 (a short string; a character column gives a string of 0 or 1
// characters), 7 or 11 (the 4-byte block number) or 3 (a double: numbers,
// dates as day numbers, date-times as VdbDateTime). Sets UnDef, CheckUnDef.
uint16_t GetData(uint16_t colNo, const uint8_t* rec, std::span<const TColumnDefinition> colDefs,
                 uint8_t* dest, int16_t level);
// Stores the typed value at src (a short string for types 0 and 1, else a
// double) into column colNo; a string is cut to Size characters; a record-id
// column is never written. Null when the column is nullable and UnDef is set.
void PutData(uint16_t colNo, uint8_t* rec, std::span<const TColumnDefinition> colDefs,
             const uint8_t* src, int16_t level);

// What table creation and deletion do with the relation tables of a table's
// relation columns.
enum TRelFieldsMode : uint8_t { rfmNone = 0, rfmAll = 1, rfmList = 2 };

}  // namespace vdb
