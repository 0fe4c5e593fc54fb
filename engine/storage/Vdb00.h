// The index layer: up to sixteen B-tree indexes per open table.
//
// For each index an IndexDescriptor in the table's descriptor (its Indexes)
// holds the key definition, the state of the index file and the open B-tree
// (BTrees.h). The unit builds keys from records and compares them, opens,
// creates, builds, rebuilds, flushes and deletes index files, keeps the
// index-name block of the table header (and the ".cin" side file of level-1
// tables), moves a table's current key through an index, keeps every index in
// step when a record is appended or replaced, chooses a table's access path
// and its key range, and saves and restores a table's navigation state.
//
// Keys. A key record (Index, Deklarat.h) is a record number and 256 key
// bytes; the B-tree stores its first key-size bytes (4 + the part lengths) in
// the stored form: the record number as a little-endian i32, then the parts,
// each exactly its length, numbers in little-endian byte order (see
// doc/file-formats.md, "Index files"). IndexLess compares keys in that form.
//
// Numbering: index 0 is the record-id index (".inr") of a table with a
// record-id column, index 1 its indication index (".id"), then one index per
// link column (".in1", ".in2", ...), then user indexes (".ind") and temporary
// indexes (".$$1", ...). LastIndex of the table descriptor is the index count.
//
// Results: the index operations with explicit results (MoveInIndex,
// InsertIntoIndex, DeleteFromIndex) take the key they start from or put in
// and return an IndexOutcome: Result (0 done, 1 no key, 2 error) and Error
// (0, 1 not available, or the B-tree's error; kTreeIndexFull when the index
// is full). The seven routines on a table's current key (erster_Index, ...,
// loesche_Index) are thin wrappers that store that outcome in IndexResult
// and IndexError, where their callers read it. Engine errors are recorded
// with SetLastError / DoError (Deklarat.h).
//
// Hooks into modules started later are plain function pointers with harmless
// defaults (below). All state is process-global and used from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/BTrees.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/KeyRuns.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Key definitions.

constexpr size_t kIndexDefinitionSize = 50;   // ten parts of five bytes
constexpr size_t kIndexDescriptionSize = 57;  // definition, distinct, count, key size
constexpr int kKeyParts = 10;
constexpr size_t kMaxKeyBytes = 256;          // part lengths together at most
constexpr size_t kKeyRecordSize = 260;        // record number + 256 key bytes
constexpr size_t kIndexFileNameMax = 44;

// Part types beyond the column types: the record number of a linked record.
constexpr uint8_t kPartLink = 25;
// Part column values: bit 15 descending, bit 14 a variable, -1 computed.
constexpr uint16_t kPartDescending = 0x8000;
constexpr uint16_t kPartVariable = 0x4000;
constexpr int16_t kPartComputed = -1;
// Part 10 equal to (0, 0, 255) marks a unique index.
constexpr uint8_t kUniqueMarkType = 255;

// A key definition in its stored form: ten parts of (i16 column, u16 length,
// u8 type), little-endian. A computed key keeps its expression text as a
// short string at bytes 10..49.
using IndexDefinition = std::array<uint8_t, kIndexDefinitionSize>;

// Part i (1..10) of a definition.
int16_t PartColumn(const uint8_t* def, int i);
uint16_t PartLength(const uint8_t* def, int i);
uint8_t PartType(const uint8_t* def, int i);
void SetPart(uint8_t* def, int i, int16_t column, uint16_t length, uint8_t type);
// The expression text of a computed key (at most 39 characters).
std::string ComputedKeyText(const uint8_t* def);
void SetComputedKeyText(uint8_t* def, const std::string& text);

// One index of an open table. Allocated by NewInd, owned through the table
// descriptor's Indexes slot until the table's indexes are unloaded or the
// index is deleted.
struct IndexDescriptor {
  // The description area as stored at byte 14 of the index file: the key
  // definition (0..49), the distinct flag (50), the record count (51..54,
  // i32) and the key size (55..56, u16), little-endian. Opening the tree
  // replaces it with the file's bytes.
  std::array<uint8_t, kIndexDescriptionSize> Description{};
  std::string FileName;   // without directory, at most 44 characters
  TTree* Tree = nullptr;  // the open B-tree, null while closed
  bool Unique = false;    // mirrors the unique mark in part 10
  bool Open = false;
  bool Failed = false;    // opening failed (or the name is unusable)
  bool Building = false;  // ErzeugeIndexFile runs for this index
  // Being created: its file lies at StagedIndexPath until it is named.
  bool Staged = false;
  int16_t Level = 0;      // the table's level
  // Where the last find or forward step through the tree ended (MoveInIndex).
  TTreePosition Step;

  uint8_t* Def() { return Description.data(); }
  const uint8_t* Def() const { return Description.data(); }
  uint8_t Distinct() const { return Description[50]; }
  void SetDistinct(uint8_t v) { Description[50] = v; }
  int32_t RecordCount() const;
  void SetRecordCount(int32_t v);
  uint16_t KeySize() const;
  void SetKeySize(uint16_t v);
};

// Key records in the stored form (record number little-endian, then the key
// bytes) and back.
void KeyToBytes(const Index& key, uint8_t* out260);
void BytesToKey(const uint8_t* in260, Index& key);

// ---------------------------------------------------------------------------
// Hooks. Each holds a harmless default from the start.

// Value of a computed key for the table's current record: the expression's
// value into dest (a 256-byte typed value: a short string, or a double), err
// := an engine error number; evaluate false only compiles. Default: err 0,
// dest untouched.
using TIndexWert = void (*)(FNr fileNo, const std::string& expression, uint8_t* dest,
                            int16_t& err, bool evaluate);
// Value of a variable key part (mode 3) into buffer (a typed value); result
// an engine error number. Default: 0, nothing written.
using TDoGetVar = int16_t (*)(uint16_t varNo, uint16_t mode, void* buffer, uint16_t& resType,
                              uint16_t& depend);
// Whether two computed-key expressions are equal. Default: equal texts.
using TGleicheFormel = bool (*)(FNr fileNo, const std::string& a, const std::string& b);
// Reads record recNo into the table's record buffer; result the I/O error.
// Default: a direct read of the data file (no cache, no lock).
using TGetRec = int16_t (*)(FNr fileNo, int32_t recNo);
// Display text of the record of table fileNo whose record id is linkValue.
// Default: IdLinkString.
using TGetLinkString = void (*)(FNr fileNo, int32_t linkValue, std::string& text);
// Progress of a build: (done, total); the result is not read. The same type
// as the lock layer's progress routines.
using TProgress = TNetProgress;

extern TIndexWert IndexWert;
extern TDoGetVar DoGetVar;
extern TGleicheFormel GleicheFormel;
extern TGetRec GetRec;
extern TGetLinkString GetLinkString;
extern TProgress ProgressDefault;  // the silent progress routine after start-up

// The silent progress routine: returns 0.
int16_t SilentProgress(int32_t done, int32_t total);

// ---------------------------------------------------------------------------
// Module state.

extern uint8_t IndexResult;  // 0 done, 1 no key / not available, 2 error
extern int16_t IndexError;   // 0, 1 not available, or TreeError / IO_Error
// Open indexes on first use instead of when the table is opened.
extern const bool OpenLate;

// Module start: ProgressDefault := SilentProgress, the lock layer's rebuild
// hook Regeneriere := RebuildIndexes, the insert lock flag set, the link-text
// caches emptied. After the lock layer in the start order.
void StartVdb00();

// ---------------------------------------------------------------------------
// Descriptors, files and the index-name block.

// Makes the descriptor of slot indexNo when it is empty (err 1 on
// out-of-memory): cleared, the table's level, the file name from name and
// ext (levels 2, 3: 40 characters of the base name + the whole extension;
// level 1: 8 + 4; at most 44). err 0 on success.
void NewInd(TVdbRelation& rel, uint8_t indexNo, const std::string& name, const std::string& ext,
            int16_t& err);
// Sets up the automatic index descriptors and returns the number of the last
// one; raises the index count to it when lower.
uint8_t NormIndFiles(TVdbRelation& rel);
// Path and open mode of an index file.
void GetIndPath(FNr fileNo, uint8_t indexNo, std::string& path, uint8_t& mode);
// CheckIndexOpen's work for an index that is not open.
bool OpenIndexOnDemand(FNr fileNo, uint8_t indexNo, bool checkCount);
// Opens the index when it exists and is not open; true when it exists and is
// open. checkCount: a stored record count that differs from the table's
// rebuilds the index. Inline for an open index: every key built or compared
// asks it.
[[gnu::always_inline]] inline bool CheckIndexOpen(FNr fileNo, uint8_t indexNo, bool checkCount) {
  const TVdbRelation* rel = TableInSlot(fileNo);
  if (rel == nullptr || indexNo >= kMaxIndexes || rel->Indexes[indexNo] == nullptr) return false;
  return rel->Indexes[indexNo]->Open || OpenIndexOnDemand(fileNo, indexNo, checkCount);
}
// Closes an open index (storing the table's record count first).
void Schliesse_Index(FNr fileNo, uint8_t indexNo, bool flush);
// Creates the index file of a descriptor (an empty tree); TreeError tells.
void Erzeuge_Index(FNr fileNo, uint8_t indexNo);
// 4 + the part lengths before the first part with column 0.
void CalcIndSize(const uint8_t* def, uint16_t& size);
// Number of an index whose parts start with def (all parts with exact);
// with create, a temporary index is built when none matches. -1: none.
int16_t IndexNummer(FNr fileNo, const uint8_t* def, bool exact, bool create);
// Writes / reads the table's index-name block (and the ".cin" file of a
// level-1 table). ReadIndNames returns the bytes of the block read.
void WriteIndNames(FNr fileNo);
uint16_t ReadIndNames(FNr fileNo, uint16_t firstNew, bool open);
// The file names of the indexes that the header of the data file at
// dataPath lists (and, for a level-1 table, the ".cin" beside it), without
// opening the table. False when the header cannot be read.
bool ListedIndexFiles(const std::string& dataPath, std::vector<std::string>& names);

// Where a user index of rel is built before it is named in the table's
// header, and where its deletion puts it before it is unnamed: the table's
// directory, "~", the data file name, ".", the index file name. A file
// there that no running creation or deletion holds is a leftover, which
// the next creation of the index removes; a named index whose file is
// missing while this one exists was cut off between its naming and its
// rename, and is completed when it is opened.
std::string StagedIndexPath(const TVdbRelation& rel, const std::string& fileName);
// The start of those names in the directory, before the index file name.
std::string StagedIndexPrefix(const std::string& dataFileName);
// Re-reads every open index's tree header and description from byte 50 on.
void UpdateIndex(FNr fileNo);
// Deletes a user index; 0 or the engine error number (kErrBulkCallRuns,
// recorded, while host code is kept from the table: HostHoldsTable).
int16_t DelInd(FNr fileNo, uint8_t indexNo);
// Empties the table's cache of link display texts.
void ForgetIDInfos(FNr fileNo);
// Records "Index is damaged" (95) for the index.
void FatalIndexError(FNr fileNo, uint8_t indexNo);
// A file name read from a table header or ".cin" file is usable only when it
// is a plain name (no "/", not "." or "..", no zero byte) with an index
// extension.
bool IsUsableIndexFileName(const std::string& name);

// ---------------------------------------------------------------------------
// Keys.

// Builds the key of record buffer rec with record number recNo. Unless bit 15
// of indexNo is set the index is opened first and nothing is built when it
// is not open.
void MachIndex(FNr fileNo, uint16_t indexNo, const uint8_t* rec, const uint8_t* def,
               int32_t recNo, Index& key);
// True when every part of key definition def is a column of the record
// (of columnCount columns): such a key is the same for the record under any
// record number, save the number itself.
bool KeyOfColumnsOnly(const uint8_t* def, size_t columnCount);
// True when index j's key of a record is index i's key of the same record
// under the same number (both open, one definition that reads the record's
// columns alone), so that one built key serves both.
bool SameKeys(const TVdbRelation& rel, unsigned i, unsigned j);
// True when key a sorts before key b (both in the stored form). def points to
// the key definition (an IndexDescriptor's Description), strCompare to the
// table's TStrCompare. The comparison of index trees and of the build's sort.
bool IndexLess(const void* a, const void* b, void* def, void* strCompare);
// True when every part of def is equal in a and b (record numbers ignored):
// the other parts byte for byte, a text part by the key order of strCompare
// (KeyOrderOf; StrCmpIDef's where it is null), the order the index tree
// holds its keys in. Two texts that the plain collation calls equal while
// the key order puts them apart ('\xE9\xE8' and 'e\xE9') are different
// keys: a unique index may hold both, and a link from one does not reach
// the other. Conditions keep comparing by the collation.
bool Gleicher_Index(const Index& a, const Index& b, const uint8_t* def, TStrCompare strCompare);
// The table's current record as the text of a key of the index.
void IndString(FNr fileNo, uint8_t indexNo, std::string& s);
// The key of the index described by text s, with record number recNo.
void StringToIndex(FNr fileNo, uint8_t indexNo, const std::string& s, int32_t recNo, Index& key);
// Gives every part of key (of key definition def, compared with
// strCompare) after its first `kept` parts the value that sorts first (last
// false) or last (last true) in the index order: a range bound on the first
// parts alone then holds every key whose first parts lie within it, whatever
// its later parts hold (negative numbers, fields without a value,
// descending parts). False when a part has no such value (a text that must
// sort last under another string compare than the default); key may then
// be changed in part.
bool SetOuterKeyParts(const uint8_t* def, TStrCompare strCompare, int kept, bool last,
                      Index& key);

// ---------------------------------------------------------------------------
// Index operations with explicit results. They open the index when needed,
// hold the table's read lock (a move) or write lock (a change, while
// InsertLock is on) for the tree operation, and record engine error 90 (a
// failed move) or 91 (a failed change). They leave IndexResult, IndexError
// and TreeError alone.

// The outcome of an index operation.
struct [[nodiscard]] IndexOutcome {
  uint8_t Result = 0;  // 0 done, 1 no key / not available, 2 error
  int16_t Error = 0;   // 0, 1 not available, or the B-tree's error
};

enum class TIndexMove : uint8_t { First, Last, Next, Prev, Find };

// Moves from key through index indexNo of table fileNo: to the first or last
// key, the next or previous one (key must be in the index), or the first key
// not less than key. key := the key the move ends on (unchanged when the
// index is not available).
IndexOutcome MoveInIndex(FNr fileNo, uint8_t indexNo, TIndexMove move, Index& key);
// Finds record id `id` in table fileNo's record-id index (index 0) as
// MoveInIndex(Find) of a key holding id finds it (the first key not less,
// its position kept for the next step or change): true when that key holds
// id, with recNo := its record number.
bool FindRecordId(FNr fileNo, int32_t id, int32_t& recNo);
// Puts key into / takes it out of the index; the stored key count follows.
// Result 1: the key was already there / was not there.
IndexOutcome InsertIntoIndex(FNr fileNo, uint8_t indexNo, const Index& key);
IndexOutcome DeleteFromIndex(FNr fileNo, uint8_t indexNo, const Index& key);
// Changes key `from` of index indexNo into `to` where it lies (TreeRekey):
// kTreeDone when it did, kTreeNoKey when the index must delete and insert
// instead (nothing changed). The index's key count stays. Starts from the
// position left in the index's descriptor when that still holds `from`.
IndexOutcome RekeyInIndex(FNr fileNo, uint8_t indexNo, const Index& from, const Index& to);
// Leaves in index indexNo's descriptor the position of key found along the
// path of the last search in index `like` (TreeTwinPosition), for the next
// deletion or change of key there, unless it holds a position taken at the
// tree's present change count. Two indexes of one definition have the same
// pages: a key just found in one is then removed from the other without a
// search. Nothing when either index is not open or the path does not fit.
void TakeTwinPosition(FNr fileNo, uint8_t indexNo, uint8_t like, const Index& key);

// The outcomes of one change on a pair of indexes of the same keys
// (SameKeys): the first index's, and the second's when it ran.
struct [[nodiscard]] TwinOutcome {
  IndexOutcome First;
  IndexOutcome Second;
  bool SecondRan = false;
};
// DeleteFromIndex of key from index `first`, then from index `second` (of
// the same keys) at the position TakeTwinPosition takes along first's
// search path; second is left alone unless the deletion from first was
// done. The same outcomes, errors and trees as those calls one after the
// other; where both indexes are open on trees that hold keys, under one
// lock and with the key's stored form built once.
TwinOutcome DeleteFromTwins(FNr fileNo, uint8_t first, uint8_t second, const Index& key);
// RekeyInIndex of from into to in index `first`, then (unless that failed)
// TakeTwinPosition and RekeyInIndex in index `second` (of the same keys),
// as DeleteFromTwins runs its pair.
TwinOutcome RekeyInTwins(FNr fileNo, uint8_t first, uint8_t second, const Index& from,
                         const Index& to);

// ---------------------------------------------------------------------------
// Navigation and maintenance, on the table's current key.

void erster_Index(FNr fileNo, uint8_t indexNo);
void letzter_Index(FNr fileNo, uint8_t indexNo);
void naechster_Index(FNr fileNo, uint8_t indexNo);
void vorheriger_Index(FNr fileNo, uint8_t indexNo);
void suche_Index(FNr fileNo, uint8_t indexNo);
void add_Index(FNr fileNo, uint8_t indexNo);
void loesche_Index(FNr fileNo, uint8_t indexNo);

// True when the index holds a key whose parts equal key's.
bool doppelt(FNr fileNo, uint8_t indexNo, const Index& key);
// Inserts the keys of the record buffer (numbered with the record count)
// into every index; on a failure none of them stays.
void AddRecordToIndex(FNr fileNo);
// Updates every index after record recNo changed from oldRec to the record
// buffer. Result 0, or the engine error (5 removing, 4 adding a key) of a
// failed index write, reported with the index's file name; after a failure
// every index holds the old keys again and IndexResult is 2 with
// IndexError the failed write's. An old key that is missing (or a new one
// already there) is reported the same way but does not fail the update.
// A key whose bytes change is rewritten, also when it sorts as before.
// currentChanged: the key of the current index sorts elsewhere.
int16_t ReplaceKeys(FNr fileNo, const uint8_t* oldRec, int32_t recNo, bool& currentChanged);
// ReplaceKeys for callers that read only whether the current index's key
// changed.
bool ReplaceRecordToIndex(FNr fileNo, const uint8_t* oldRec, int32_t recNo);
// Write an open index's state (FlushIV: with the key definition). FlushInd:
// false after a failed write (reported as engine error 2).
bool FlushInd(FNr fileNo, uint8_t indexNo);
// True while a transaction holds table t's writes back (its base table's
// descriptor): index pages and the record count are written at its end.
bool HoldsWritesBack(FNr t);
// The base descriptor of t while it holds t's writes back, else nullptr:
// one walk to the base serves the test and the base's fields.
TVdbRelation* HoldingBase(FNr t);
void FlushIV(FNr fileNo, uint8_t indexNo);

// ---------------------------------------------------------------------------
// Building.

// Builds the B-tree of an index from all records; TreeError 0 on success.
// The keys are gathered and sorted (runs of at most sortBytes of keys in
// memory, merged from a spill file in the private directory when there are
// more) and the tree is loaded from its leaves up. A build that fails or is
// cut off leaves a key count in the file's description that makes the index
// rebuilt when it is next opened.
void ErzeugeIndexFile(FNr fileNo, uint8_t indexNo, bool rebuild, TProgress progress,
                      uint16_t linkCol, uint16_t extra,
                      size_t sortBytes = kKeyRunsMemoryBytes);
// Rebuilds index indexNo of a table (ErzeugeIndexFile); while host code is
// kept from the table (HostHoldsTable) nothing is done and IndexError is
// kErrBulkCallRuns (recorded).
void RebuildIndex(FNr fileNo, uint8_t indexNo, TProgress progress);
// Rebuilds every index of a table opened with open-mode bit value 8; refused
// as RebuildIndex is.
void RegenIndex(FNr fileNo, TProgress progress);
// Rebuilds every index of a table whatever its open mode: after a roll-back
// or a corrected record count the indexes must match the data, and keeping
// them so is no index change of the opener's. 0, or the TreeError of the
// first index that could not be rebuilt (it keeps its damaged mark and is
// built when next opened; the others are rebuilt all the same).
int16_t RebuildIndexes(FNr fileNo, TProgress progress);
// x div 100, at least 1.
int32_t lMin(int32_t x);
// Has no effect.
void CheckMem(int32_t size);
// Prepares the table's indexes after opening; err 1 when an automatic index
// could not be repaired.
void LadeIndex(FNr fileNo, int16_t& err);
// Closes (unless noClose) and frees all index descriptors of the table.
void EntladeIndex(FNr fileNo, bool noClose);
// Rebuilds a record from a key of the table's primary index.
void IndexToDat(FNr fileNo, const Index& key, uint8_t* rec);
// The value of column col taken from the current key of the current index
// of the current table in index order: value (a 256-byte typed value) := a
// double (kind 3; UnDef / CheckUnDef set) or a short string (kind 1). False
// when the column has no part of its full size in the key.
bool GetFromIndex(FNr fileNo, uint16_t col, void* value, int16_t& kind);

// ---------------------------------------------------------------------------
// Access paths and key ranges.

// Chooses the access path: "Nummer" record-number order, "Markierung"
// marked-records order, else the index of that file name (case ignored); a
// name that matches nothing changes nothing. Clears the key range.
void SetAccess(FNr fileNo, const std::string& name);
void SetFirstInd(FNr fileNo, const std::string& s);
void SetLastInd(FNr fileNo, const std::string& s);
// SetFirstInd and SetLastInd with the same text (an equality): on an index
// of one column part the text is read into a key once, the upper bound
// being that key with the highest record number.
void SetEqualInd(FNr fileNo, const std::string& s);
void AppendFirstInd(const std::string& s);
void AppendLastInd(const std::string& s);
// The definition of an index as text; empty when it cannot be opened.
std::string IndDefStr(FNr fileNo, uint8_t indexNo, bool withLengths, bool byNumber);
// Save / restore the table's navigation state on the save stack.
void PushFile(FNr fileNo);
void PopFile(FNr fileNo);

// The display text of the record of table fileNo whose record id is
// linkValue (its key text in the record-id index); cached per table.
void IdLinkString(FNr fileNo, int32_t linkValue, std::string& text);

}  // namespace vdb
