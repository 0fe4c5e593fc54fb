// The open-table descriptor. Every open table file (a data table or a
// relation table) is described by one TVdbRelation, held in the registry of
// open tables (OpenTables) under its table number (1..62). The descriptor
// carries the table's header (level, counts, column definitions and their
// lists), its file names and key, its files, indexes and current key, its
// record buffer and record cache, its marks, its links and its share of the
// lock state. This unit declares the class and owns the column-name hash, the
// record buffer and the lists; each other module owns the use of its group of
// fields (opening, the record cache, the indexes, the access path, the lock
// layer, the links).
//
// It also holds the column access of the storage engine: columns by name, by
// number and by visible position (field numbers, as the engine API and the
// cursors count them), the texts of enumeration columns and the ranges of
// range columns, the conversion of a column to and from text and to and from
// a typed value of a requested kind, and the mark routines that address a
// table's marks by its table number.
//
// Routines that take a table number work on that open table (the registry
// OpenTables) and do not check the number unless stated. All state is process-global and used from one thread at a
// time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/BTrees.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/Sort.h"
#include "engine/storage/VdbString.h"
#include "engine/api/VdbTypes.h"

namespace vdb {

struct IndexDescriptor;  // the index layer's descriptor of one index
class BulkCall;         // a bulk call of this process on the table (BulkCall.h)

// Access path of a table.
enum ZugriffsArt : uint8_t { NummerZgr = 0, MarkZgr = 1, IndexZgr = 2 };

constexpr int kMaxIndexes = 16;  // index numbers 0..15
// Bytes one table's record cache may take: the records themselves and, per
// slot, its entry, chain link and share of the hash buckets
// (kRecordCacheSlotBytes). The slots and their memory grow as records come
// in, so a table read at a few places takes little.
constexpr size_t kRecordCacheBytes = 4u << 20;
constexpr size_t kRecordCacheSlotBytes = 16;
constexpr int kNameHashBuckets = 128;

// The fields of a descriptor that copy as they are (CreateCopy copies them
// all at once). Pointers to files, index descriptors and the cache memory are
// not owned by the descriptor: the routines that open and close a table
// create and release what they point to.
struct TVdbRelationFields {
  int16_t Level = 0;         // 1..3
  std::string LangDriver;    // level 3; at most 3 characters
  int32_t RecordCount = 0;   // negative: rows live only in the primary index
  uint16_t RecordSize = 0;   // bytes of a record
  uint16_t ColumnCount = 0;  // number of column definitions
  uint16_t LastIndex = 0;    // number of the last index, 0 = none
  LowFile* DataFile = nullptr;
  std::vector<TColumnDefinition> Columns;  // ColumnCount definitions, 1-based by column number
  uint16_t AutoIncColumn = 0;              // the record-id column, 0 = none
  uint16_t VisibleColumns = 0;             // columns for which ShowLabel holds
  uint8_t CurrentIndex = 0;                // index of the current access path
  uint8_t LinkSearchIndex = 0;             // read as a linked table: the index searched
  uint8_t IdIndex = 0;                     // primary index: 1 with a record id and an index, else 0
  uint8_t LastAutoIndex = 0;               // last automatic index
  uint32_t HeaderSize = 0;                 // record n starts at HeaderSize + (n - 1) * RecordSize
  uint8_t LinkParent = 0;                  // read as a linked table: the parent's number
  // Read as a query's joined table: a link of text parts reaches the records
  // whose texts equal the parent's as a condition compares them (Vdb01).
  bool LinkByEquality = false;
  std::array<uint8_t, kAutoIncIndicationSize> AutoIncIndication{};  // key definition of ".id"
  std::array<uint8_t, 50> LinkKey{};  // key parts of the parent's columns
  std::string Directory;              // with the trailing "/"
  std::string FileName;               // data file name with extension, no directory
  std::string Password;               // scrambled, as stored; at most 10 characters
  int32_t CipherKey = 0;              // 0: not ciphered
  int32_t CurrentRecord = 0;
  int32_t LastAutoInc = 0;  // the header's auto-increment counter
  // A number SetAutoNum gave the record buffer although the counter did not
  // reach the header (the next SetAutoNum would give it again); AppendRec
  // refuses a record carrying it. 0: none.
  int32_t UnsavedAutoInc = 0;
  // SetAutoNum found the counter at its end and gave the record buffer no
  // id; AppendRec refuses records until a SetAutoNum gives one again.
  bool NoIdLeft = false;
  // The number the last SetAutoNum drew (the counter stands after it),
  // until DecAutoNum gives it back; 0: the last draw drew none (it failed
  // before the counter moved). Only such a number is ever given back, so a
  // failed draw never hands the number of the table's last record out again.
  int32_t DrawnAutoInc = 0;
  // On a base descriptor: how many ids AdmitRecordId let into the table's
  // records in place of the ones the writes found (through it or a virtual
  // table over it).
  uint32_t IdsAdmitted = 0;
  // The base's IdsAdmitted and LastChange when the last SetAutoNum drew.
  // While both stand, no writer gave the drawn number to a record: this
  // process's writers count in IdsAdmitted, another station's change moves
  // the change counter that the next lock takes in as LastChange.
  uint32_t IdsAdmittedAtDraw = 0;
  int32_t ChangeAtDraw = 0;
  // The failure (2 or 3, recorded) of a SetAutoNum that could not read the
  // counter or have its flag and drew nothing: AppendRec refuses the next
  // record with it instead of writing one without its id. 0: none.
  int16_t AutoIncDrawFailure = 0;
  // LastAutoInc is ahead of the header's counter, which the next flush
  // (FlushFile, the end of a transaction, the closing) writes. Only on the
  // base descriptor of a table this process alone writes (SetAutoNum), so
  // no other process can read the header before the flush.
  bool AutoIncOwed = false;
  // The data file's header could not be mapped (MapDataHead: a file system
  // whose mappings may show stale bytes, or a header beyond one page): the
  // flush writes the count and the record-id counter one by one.
  bool HeadUnmapped = false;
  ZugriffsArt AccessMode = NummerZgr;
  bool HasMemo = false;
  bool LongMemoLinks = false;  // memo columns hold 4-byte block numbers
  bool HasBlob = false;
  bool IdIndexUnique = false;
  bool HasAutoInc = false;
  bool MemoDamaged = false;  // writing memos is refused
  bool BlobDamaged = false;  // writing blobs is refused
  uint8_t Owner = 0;         // the table whose files this one shares
  std::array<IndexDescriptor*, kMaxIndexes> Indexes{};
  // The current record: RecordSize bytes, allocated by NewDat. Routines may
  // point it at another buffer for a while and restore it.
  uint8_t* RecordBuffer = nullptr;
  LowFile* MemoFile = nullptr;
  LowFile* BlobFile = nullptr;
  int32_t BlobBlockSize = 0;
  std::vector<SelRec> EnumList;        // one node per enumeration column, column order
  std::vector<ForRec> FormulaList;     // one node per formula column, column order
  std::vector<BereichsRec> RangeList;  // one node per range column, column order
  Index CurrentKey;
  uint8_t FileMode = 0;  // 2 read and write, 0 read only
  // Column-name hash: bucket = sum of the label's character codes mod 128;
  // each bucket lists column numbers in definition order, 0 = consumed.
  std::array<std::vector<uint16_t>, kNameHashBuckets> NameHash;
  uint16_t OpenMode = 0;  // the rights asked for on opening (kOpenMode... bits)
  bool HasLinks = false;
  bool IsRelTable = false;
  uint16_t MemoLinkSize = 0;  // 2, or 4 with LongMemoLinks
  TableSet LinkedTables = 0;
  // The record cache's memory (record cache module), one block from
  // NewHugeBytes freed by ExitCache, laid out for CacheCapacity slots:
  // the records (slot s at s x RecordSize), then per slot its record number
  // (CacheRecNo, 0 = free) and chain link (CacheChain), then the hash
  // buckets of the full capacity (CacheBucket). The bookkeeping shares the
  // records' pages, so filling the cache touches no memory of its own.
  // The pointers below mean something only while CacheReady.
  uint8_t* CacheBuffer = nullptr;
  int32_t* CacheRecNo = nullptr;
  int32_t* CacheChain = nullptr;
  int32_t* CacheBucket = nullptr;
  uint32_t CacheCapacity = 0;
  uint32_t CacheSlots = 0;  // most slots the cache holds (its byte budget)
  uint32_t CacheNext = 0;   // 1-based slot filled last; slots are filled in turn
  uint32_t CacheFilled = 0;  // the slots filled so far, at most CacheSlots
  // Record-number hash over the filled slots: CacheBuckets bucket heads (a
  // power of two, at least twice the filled slots until the block's room
  // for buckets is reached, at least the filled slots always; 0 before the
  // block exists) and one chain link per filled slot, holding 0-based slot
  // numbers; -1 ends a chain. It lists exactly the slots with a record
  // number other than 0; a record number is in one slot at most.
  uint32_t CacheBuckets = 0;
  // The records given a slot that was their home slot (record n in slot
  // n - 1) less those given another, within a bound either way: while not
  // negative, a look-up tries the home slot before the hash.
  int32_t CacheHomeScore = 0;
  bool CacheReady = false;
  // The records the last cache miss read (MissFirst..MissLast; -1 before the
  // first miss): a miss just beyond them continues a sequential pass and
  // reads ahead.
  int32_t MissFirst = -1;
  int32_t MissLast = -1;
  // The cache slots the last read-ahead filled: CacheNext before and after
  // it. The next read-ahead of the same pass fills the same slots again.
  uint32_t MissSlotsFrom = 0;
  uint32_t MissSlotsTo = 0;
  bool DeleteOnClose = false;           // a temporary result table, deleted with its cursor
  TSortCompare KeyCompare = nullptr;    // IndexLess, set on opening
  TStrCompare StringCompare = nullptr;  // StrCmpIDef, or StrCmpIOem for level 1
  LowFile* ControlFile = nullptr;
  LowFile* MoveLog = nullptr;
  int32_t SlotOffset = 0;
  int32_t MoveLogPos = 0;
  bool Shared = false;
  bool ReadOnlyLocation = false;
  uint16_t ReadLocks = 0;
  uint16_t WriteLocks = 0;
  // The innermost bulk call of this process running on the table
  // (BulkCall.h), null when none: while one runs, host code it hands control
  // to changes nothing on the table.
  BulkCall* Bulk = nullptr;
  int32_t LastChange = 0;
  bool Journaling = false;
  // A transaction of this station holds the table's index pages and its
  // record count back until its end (HoldsWritesBack, on the base table's
  // descriptor). CountOwed: a flush owes the data file the count OwedCount.
  bool HoldingWrites = false;
  bool CountOwed = false;
  int32_t OwedCount = 0;
  uint8_t WaitTicks = 0;
  int8_t SavedLockState = 0;
  uint16_t EditDepth = 0;
  int16_t MemoDepth = 0;
  int16_t AutoDepth = 0;
};

// Bits of a table's open mode: the rights it was opened with. None of the
// four: read only. 0x100 asks for exclusive use.
constexpr uint16_t kOpenModeAppend = 1;
constexpr uint16_t kOpenModeEdit = 2;
constexpr uint16_t kOpenModeDelete = 4;
constexpr uint16_t kOpenModeIndexRights = 8;  // creating and deleting indexes

// The descriptor of one open table. Not copyable: CreateCopy makes a
// descriptor for a new table laid out like an open one.
class TVdbRelation : public TVdbRelationFields {
 public:
  // A descriptor with every field zero, nil or empty.
  TVdbRelation() = default;
  TVdbRelation(const TVdbRelation&) = delete;
  TVdbRelation& operator=(const TVdbRelation&) = delete;
  // Frees the object and what it holds by value (column array, lists, record
  // buffer storage, marks, key-range keys); files, index descriptors and the
  // cache memory are released by the closing routine before.
  ~TVdbRelation() = default;

  // A descriptor for a new table of level newLevel laid out like source: its
  // own copies of the column definitions, lists, marks and key-range keys;
  // every other field copied unchanged, pointers included (the copy shares
  // source's files, index descriptors, cache and record buffer until its
  // creator replaces them; it owns no record buffer storage and its journal
  // is a fresh, closed file). Across level 1 and the higher levels float
  // columns change between 6 and 8 bytes and RecordSize follows.
  static std::unique_ptr<TVdbRelation> CreateCopy(const TVdbRelation& source, int16_t newLevel);

  LowFile Journal;                  // the transaction journal ".tra"
  MarkList Marks;                   // the table's current marks
  std::unique_ptr<Index> RangeLow;  // bounds of the active key range; null: none
  std::unique_ptr<Index> RangeHigh;

  // The relation table of a relation column labelled name: name (its first 8
  // characters below level 2) and ".rel", in upper case.
  std::string CalcRelTableName(const std::string& name) const;

  // By field number (the visible columns, from 1).
  uint16_t GetFieldCount() const { return VisibleColumns; }
  // Column number of the fieldNo-th visible column; 0 when there is none.
  uint16_t GetFieldIndex(int32_t fieldNo) const;
  // The calls below raise EAssertionFailed for a field number without a
  // column.
  void GetColumnDefinition(int32_t fieldNo, TColumnDefinition& colDef) const;
  uint16_t GetDataType(int32_t fieldNo) const;      // a character column reads as 1
  std::string GetFieldName(int32_t fieldNo) const;  // its label
  uint16_t GetFieldSize(int32_t fieldNo) const;     // Size + 1
  uint32_t GetFieldPos(int32_t fieldNo) const;      // offset in the record
  // Table number under which this descriptor stands in DF; 0 when in none.
  FNr GetRltnHdl() const;
  // The enumeration node of column colNo; nullptr when it has none.
  const SelRec* GetSelectionList(uint16_t colNo) const;
  // Display text of value `value` of the fieldNo-th visible column, and the
  // value of a display text (0 when none matches). A column without a value
  // list raises EAssertionFailed.
  std::string GetEnumString(int32_t fieldNo, int32_t value) const;
  int32_t GetEnumValue(int32_t fieldNo, const std::string& text) const;
  // ColumnDefToFieldSpec of the fieldNo-th visible column, completed: the
  // values of an enumeration joined by ",", the relation table of a relation
  // column, Size 1 and the description of index 1 for a record id (IndDefStr,
  // empty for a descriptor in no table slot), the formula text, the range
  // bounds as text (low, CR LF, high; at most 32 characters).
  void GetFieldSpec(int32_t fieldNo, TFieldSpec& spec) const;

  // Typed access to the fieldNo-th visible column at `field` (its first
  // byte). An enumeration read or written as text (kinds 3, 4) goes through
  // its display texts. present := 1 when the value is not null, else 0.
  bool ReadField(const uint8_t* field, int32_t fieldNo, uint16_t kind, void* dest, int32_t destSize,
                 int32_t& present) const;
  // The same with the column's definition at hand: def is the fieldNo-th
  // visible column's, and fieldNo is looked at only for an enumeration.
  bool ReadField(const uint8_t* field, const TColumnDefinition& def, int32_t fieldNo,
                 uint16_t kind, void* dest, int32_t destSize, int32_t& present) const;
  bool WriteField(uint8_t* field, int32_t fieldNo, uint16_t kind, const void* value,
                  bool isNull) const;
  // The same with the column's definition at hand (as ReadField's).
  bool WriteField(uint8_t* field, const TColumnDefinition& def, int32_t fieldNo, uint16_t kind,
                  const void* value, bool isNull) const;
  // The same within record rec, or within the record buffer when rec is null.
  bool GetRecordField(const uint8_t* rec, int32_t fieldNo, uint16_t kind, void* dest,
                      int32_t destSize, int32_t& present) const;
  bool SetRecordField(uint8_t* rec, int32_t fieldNo, uint16_t kind, const void* value, bool isNull);

  // Number of the first index, from HasAutoInc (0 or 1) to LastIndex, whose
  // file name equals indexName without regard to case; -1 when none.
  int16_t GetIndexNo(const std::string& indexName) const;
  // (index definitions; the description is read by MakeIV.CheckIV)
  // Number of the first index that opens, from HasAutoInc to LastIndex,
  // whose key columns are exactly the columns of columnList, an index
  // description, in that order (directions and lengths not compared; a
  // computed key must have an equal expression); 0 when none. A list that is
  // no valid description gives -98 with Missed := columnList.
  int16_t FindIndex(const std::string& columnList) const;

 private:
  const TColumnDefinition& FieldColumn(int32_t fieldNo) const;
  std::vector<uint8_t> recordStorage_;  // what NewDat allocated
  friend void AllocateRecordBuffer(FNr fileNo);
  friend void OldDat(FNr fileNo);
};

// ---------------------------------------------------------------------------
// The open tables (their registry is OpenTables).

// The language driver of all open tables: "*" until one is fixed.
extern std::string TheLanguageDriver;

// The index-description checker (a hook the language fills with its CheckIV):
// true when spec is a valid index description for table fileNo, with the
// 50-byte definition in def. The descriptor's FindIndex and the links parse
// descriptions through it. Default: refuses every description.
using TCheckIVHook = bool (*)(FNr fileNo, const std::string& spec, uint8_t* def);
extern TCheckIVHook CheckIVHook;
bool RefuseIndexDescription(FNr fileNo, const std::string& spec, uint8_t* def);

// Maps the header of rel's data file (its first HeaderSize bytes) for reads
// without a system call (LowFile::Head), once; false when it cannot be
// mapped, which HeadUnmapped remembers so that no later call tries again.
// A table open for writing that no other process opens gets a writable
// mapping where the file layer makes one (MapWritableHead), so that its
// header fields are written without a system call too.
bool MapDataHead(TVdbRelation& rel);

// Builds / frees the column-name hash of table fileNo. InitTable also writes
// each hashed column's label back over its stored name with "_" for blanks.
void InitTable(FNr fileNo);
void ExitTable(FNr fileNo);
// Empty an enumeration, formula or range list.
void ForgetSelektList(std::vector<SelRec>& list);
void ForgetFormelList(std::vector<ForRec>& list);
void ForgetBereichsListe(std::vector<BereichsRec>& list);
// Header positions of the record count (0, 6, 10 by level) and of the
// index-name block (8 bytes later). Another level raises EAssertionFailed
// ("Unknown table level in GetFilePosRecordCount").
int32_t GetFilePosRecordCount(FNr fileNo);
// Takes count, read from table t's header or control file after the open,
// as t's record count when the data file can hold it: 0 or more with header
// size + count x record size within the file, or negative for a table that
// keeps its rows in its primary index (whose count is negative already).
// Another count is refused: the descriptor keeps its count, and when t is
// shared and its lock held (so that the header and the file size agree, as
// every change is made under the write lock) it is damage, error 117.
// False when the count was refused.
bool TakeRecordCount(FNr t, int32_t count);
int32_t GetFilePosIndexNames(FNr fileNo);
// Number of the open table with this file name (directory ignored, case
// ignored; without extension ".dat", then ".rel"); 0 when none.
uint8_t FileNumber(const std::string& name);
// Record size in bytes of the open table of that name (FileNumber); 0 when
// none is open. The engine start makes it the language's RecordTableSize,
// which sizes ': RECORD table' variables.
int32_t OpenTableRecordSize(const std::string& name);
// tables joined with the LinkParent chains above its members (the end of a
// chain only when it is in tables already).
TableSet AllFiles(TableSet tables);

// ---------------------------------------------------------------------------
// Record buffers and column lookup.

// Allocates the record buffer (RecordSize zero bytes) of table fileNo
// (which must be in its slot) when it has none.
void AllocateRecordBuffer(FNr fileNo);
// AllocateRecordBuffer, inline where the buffer is there already, as on
// nearly every read and write.
[[gnu::always_inline]] inline void NewDat(FNr fileNo) {
  const TVdbRelation* rel = TableInSlot(fileNo);
  if (rel == nullptr || rel->RecordBuffer == nullptr) AllocateRecordBuffer(fileNo);
}
// Frees the record buffer; RecordBuffer := nullptr.
void OldDat(FNr fileNo);

// Column number of the column labelled name (first 40 characters, exact),
// through the hash; 0 when none. With DelHash set the entry is consumed.
uint16_t L_Nr(FNr fileNo, const std::string& name);
// A column reference: a decimal number N is the N-th visible column, other
// names go through LabString and L_Nr. 0 when fileNo is 0, name is empty, no
// table is open or nothing is found.
uint16_t RecNr(FNr fileNo, const std::string& name);
// Column number of the n-th visible column; 0 when none.
uint16_t RRecNr(FNr fileNo, int32_t n);
// Number of visible columns among columns 1..colNo.
uint16_t VRecNr(FNr fileNo, uint16_t colNo);
// Label of the column; a link column with raw gives its stored name. The
// result is also left in StatStr.
std::string LabelString(FNr fileNo, uint16_t colNo, bool raw);
// Type letter of the column (a string column followed by its Size in 3
// characters), left-aligned in width characters when width > 0. The result is
// also left in StatStr.
std::string FieldType(FNr fileNo, uint16_t colNo, int16_t width);
// Bytes a column of this type takes in a record: 0 for strings (Size + 1)
// and relations; floats 6 below level 2, else 8. Codes 14, 15 and above 17
// raise EAssertionFailed ("Unknown data type in GetColumnSize.").
uint16_t GetColumnSize(uint8_t dataType, int16_t level);

// ---------------------------------------------------------------------------
// Enumerations and ranges.

// The display text of a stored enumeration text: blanks as "_", "^" removed,
// trailing "_" removed.
std::string SelektDisplayText(const std::string& stored);
// The enumeration node of the column; nullptr when it has none.
const SelRec* SelPtr(FNr fileNo, uint16_t colNo);
// Display text of value number `value`; empty for 0, a number above the
// count, or a column without list.
void SelektNrToString(uint16_t colNo, int32_t value, FNr fileNo, std::string& s);
// Number of the first value whose display text equals s; 0 when none or s is
// empty.
int32_t StringToSelektNr(uint16_t colNo, FNr fileNo, const std::string& s);
// The bounds of the column's range; both 0 without one.
void GetRange(FNr fileNo, uint16_t colNo, double& low, double& high);
// Drops the bounds of the active key range.
void ClrFilter(FNr fileNo);

// Convert, in place, the column names, enumeration texts and formula texts
// of a descriptor from code page 850 to Windows-1252, or back.
void DatHeaderToAnsi(TVdbRelation& rel);
void DatHeaderToOem(TVdbRelation& rel);

// The TFieldSpec record of a column definition: label, flags, type (a
// character column as a string), Size for strings (1 for characters) and
// floats (decimals), the link text of a link column; Expression empty;
// FieldNo and the other Sizes left as they were.
void ColumnDefToFieldSpec(const TColumnDefinition& colDef, TFieldSpec& spec);

// ---------------------------------------------------------------------------
// Text and typed values.

// The text of column colNo of record rec (a nullable null field shows its
// first 15 characters as blanks). S is left unchanged for the codes no column
// has.
void CopyRecToString(FNr fileNo, uint16_t colNo, const uint8_t* rec, std::string& s,
                     std::span<const TColumnDefinition> colDefs);
// Parses s into column colNo of rec. 0 on success; else the position of the
// first bad character of a number (the column then holds 0), 81
// (kErrRangeOverflow) for a number the column cannot hold (the field is left
// as it was), 44 for a text
// that is no date or time stamp, the time parser's result for a time, 1 for
// an empty Boolean. A nullable column is null for a blank text (result 0)
// and for a date, time or time stamp that did not convert or a name that is
// no value of its enumeration, as every write of an empty value leaves it;
// a number or Boolean that did not convert holds 0. Number texts are edited
// in s (',' becomes '.', trailing letters go).
uint16_t CopyStringToRec(FNr fileNo, uint16_t colNo, uint8_t* rec, std::string& s,
                         std::span<const TColumnDefinition> colDefs);
// A text stored into column colNo of rec as every statement and transfer
// stores one (CopyStringToRec), or refused, with the error recorded: 81 for
// a number the column cannot hold, 46 for a text that is no number given to
// an integer or float column (ReadsTextAsNumber; the field kept), 137 for a
// text that is no date or time stamp, 140 for one that is no time (a blank
// text is no value, stored as such). Number texts keep CopyStringToRec's
// reading (12abc is 12). 0 when stored, else the error.
uint16_t StoreColumnText(FNr fileNo, uint16_t colNo, uint8_t* rec, std::string text,
                         std::span<const TColumnDefinition> colDefs);

// Value kinds of the typed column access: kKind... (engine/api/VdbColumnTypes.h).

// The field at `field` (its first byte) as a value of `kind` in dest (at most
// destSize bytes). isNull: an empty string, block 0 of a memo or blob, date 0,
// a date-time with date 0, or the null byte of a nullable column. A kind the
// type has no form for raises EAssertionFailed ("Assertion failure"); the
// codes no column has raise "Unknown data type in
// TVdbRelation.TranslateField". Returns true.
bool FieldToGeneric(const uint8_t* field, const TColumnDefinition& colDef, int16_t level,
                    void* dest, int32_t destSize, bool& isNull, uint16_t kind);
// Stores the value at src of `kind` into the field, then its null byte.
// False when a text is no valid value: integer columns keep their old value,
// floats, dates, times and time stamps get what the parser produced. A
// number the column cannot hold (40000 into a small integer, 256 into a
// byte, 3e9 into a long integer) is refused: false, the field kept, and
// error 81 recorded with the column's name.
bool GenericToField(const void* src, bool isNull, uint16_t kind, uint8_t* field,
                    const TColumnDefinition& colDef, int16_t level);

// ---------------------------------------------------------------------------
// The marks of an open table, by table number. The walks report their end
// through DatError (1: nothing found, 0: found).

int32_t AnzMarkiert(FNr fileNo);
bool IsMark(FNr fileNo, int32_t recNo);
// 1-based position of the first mark holding recNo; 0 when absent.
int32_t MarkNr(FNr fileNo, int32_t recNo);
// IsMark of the table's current record.
bool TableTestMark(FNr fileNo);
// Appends recNo; 19 ("Record not found") for 0, which is not added.
int16_t markiere(FNr fileNo, int32_t recNo);
void loeschmark(FNr fileNo, int32_t recNo);
void killmark(FNr fileNo);
// Empties the marks of an open table 1..FilesOffen; other numbers are ignored.
void nomark(FNr fileNo);
void InitMarkList(FNr fileNo);
int32_t firstmark(FNr fileNo);
int32_t lastmark(FNr fileNo);
// The mark after / before the table's current record.
int32_t nextmark(FNr fileNo);
int32_t prevmark(FNr fileNo);
void TableReplaceMark(FNr fileNo, int32_t oldRecNo, int32_t newRecNo);
// Removes every mark above maxRecNo.
void CheckMarkList(FNr fileNo, int32_t maxRecNo);

}  // namespace vdb
