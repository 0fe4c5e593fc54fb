// The engine API: the flat interface through which programs and components
// reach the engine. Every routine takes small integer handles and
// zero-terminated texts and answers with a 16-bit result code (0 success, a
// positive handle, count or flag, a negative code for failure; the texts of
// the codes come from VdbGetErrorMsg). Texts that a routine gives back go
// into a caller's buffer with a length BufLen: at most BufLen characters
// and then a zero byte, so the buffer holds BufLen + 1 bytes.
//
// Handles:
// - relation handle: an open table's number, 1..VdbGetNumRelations() (at
//   most 62); an invalid one gives -17 in every routine that takes one;
// - table handle: a cursor's slot 1..50 in the cursor registry; an invalid
//   one gives -101;
// - statement handle: 1-based slot of the statement list; invalid: -104.
//
// Host code inside a call. While code of the program runs that a routine
// here called (a progress routine, a host function of a condition or a
// replacement, a column callback), the tables that routine works on (its
// table and the tables its condition or values read) stay in place:
// emptying one (VdbTableEmpty), closing it (VdbRltnClose,
// VdbRltnCloseAll), restructuring it, deleting or renaming its files,
// deleting one of its indexes, and freeing a cursor on it (VdbTableDelete)
// are refused with -31 and last error -110 ("Locking error"), nothing done;
// rebuilding its indexes (VdbRltnRefreshIndex) gives -110; a macro that
// does so through the language (VdbExecMacro with CloseDb, ClearDat,
// RegenAll or RegenInd) fails with -7 and last error -110. So are freeing,
// parsing or preparing again a statement whose run called the code. Each
// can be made once the routine has returned. Other tables follow the
// ordinary rules. The code may read those tables through cursors of its
// own: the routine's own position and record are kept for it. A host
// function that answers with a failure after a change it asked for was
// refused (inside a bulk call on the table) fails that bulk call as a
// whole: nothing of it is kept, and it answers its failure with last error
// -110.
//
// Exceptions. The API reports failures through result codes. Where an
// engine routine below it raises, the exception passes through unchanged as
// one of the engine's exception types: EAssertionFailed (VdbAssertion.h) for a
// failed internal consistency check and the language's value-stack and
// object exceptions (EasyExec.h, VdbClass.h) from evaluating expressions;
// std::bad_alloc when memory runs out. Routines that may raise:
// - the closing halves of the save-stack brackets when their opening half
//   is missing or was disturbed: VdbPopState, VdbTableEndContinousRead,
//   VdbTableEndReport (EAssertionFailed from the save stack);
// - every routine that calls a progress routine or a host function, when
//   that code left the save stack changed (a VdbPushState without its
//   VdbPopState): EAssertionFailed once the code returns, what it pushed
//   dropped, a bulk call rolled back;
// - AddErrorMessage: EAssertionFailed past the 100th entry (never at start);
// - the routines that compile or evaluate expressions: VdbRltnCreate (range
//   texts, the record-id index definition), VdbTableGetRecord and
//   VdbTableGetRecordField (expression columns), VdbTableGetStr,
//   VdbTableGetPrevStr and VdbTableGetReal (a name that is no column is
//   compiled), VdbTableGetIdInfo (computed keys), VdbTableCreateLinkedTable
//   and VdbBuildRelations (index descriptions), and every routine that reads
//   records (formula columns are computed while reading): the moves
//   VdbTableFirst, VdbTableLast, VdbTableMoveBy, VdbTableSetRecNo and
//   VdbTableStartReport may pass the language's exceptions through; so do
//   VdbSetVar and VdbVarsUpdateStatFuncs (they evaluate expressions), and
//   an exception a host's callback (a progress routine included) raises
//   passes back through the routine whose evaluation or run called it. A
//   bulk call that such an exception leaves (deleting the marked records,
//   replacing values, an import, a batch move, a restructuring, an index or
//   full-text build, an SQL statement) is rolled back first: the table is
//   as before the call.
// Every other routine here raises nothing but std::bad_alloc.
//
// The records exchanged with callers are packed exactly as documented; each
// carries a static_assert on its size. All state is process-global and used
// from one thread at a time.
//
// This header needs nothing but the standard library and its public
// siblings in engine/api (the column vocabulary, the access paths, the
// failed-consistency exception), which it includes: a program includes it alone. A program calls StartEngine once before any other routine here and
// StopEngine at its end. The API's own units share their internal routines
// through engine/api/VdbEngInternal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/api/VdbAccessPaths.h"
#include "engine/api/VdbAssertion.h"
#include "engine/api/VdbColumnTypes.h"
#include "engine/api/VdbTypes.h"

namespace vdb {

// A set of table numbers 1..62: bit n stands for table n.
using TableSet = uint64_t;

// ---------------------------------------------------------------------------
// API records.

// One column's description as the engine API exchanges it with
// applications. Laid out as the API record: every field at its documented
// offset, texts zero-terminated.
struct TFieldSpec {
  uint16_t FieldNo;         // the caller's field number; not filled from a definition
  char Name[41];            // the column's label, at most 40 characters
  uint8_t ColumnFlags;      // the column definition's flags
  char Expression[256];     // formula or range text
  char Specification[256];  // enumeration values, link target, record-id index
  uint16_t DataType;        // type code; a character column reads as a string
  uint16_t Size;            // string: length; character: 1; float: decimals
  uint16_t SizeHigh;        // record id: high half of the initial counter
};
static_assert(offsetof(TFieldSpec, Name) == 2);
static_assert(offsetof(TFieldSpec, ColumnFlags) == 43);
static_assert(offsetof(TFieldSpec, Expression) == 44);
static_assert(offsetof(TFieldSpec, Specification) == 300);
static_assert(offsetof(TFieldSpec, DataType) == 556);
static_assert(offsetof(TFieldSpec, Size) == 558);
static_assert(offsetof(TFieldSpec, SizeHigh) == 560);

static_assert(sizeof(TFieldSpec) == 562, "TFieldSpec is 562 bytes");

#pragma pack(push, 1)

// What VdbRltnGetInfo tells about an open table.
struct TRltnInfoBlock {
  char Path[128];           // the table's directory, at most 127 characters
  char FileName[144];       // file name with extension, at most 143 characters
  int32_t RecordCount;      // records (RelationRecordCount)
  uint16_t VisibleColumns;  // columns that have a label
  uint16_t RecordSize;      // bytes of one record
  int32_t DataSize;         // data file, KB (bytes div 1024)
  int32_t TotalSize;        // data + openable index + memo + blob files, KB
  uint8_t MemoIntact;       // 0: the memo file holds fewer blocks than its header says
  uint8_t BlobIntact;       // 0: the same for the blob file
};
static_assert(sizeof(TRltnInfoBlock) == 290, "TRltnInfoBlock is 290 bytes");
static_assert(offsetof(TRltnInfoBlock, RecordCount) == 272);
static_assert(offsetof(TRltnInfoBlock, MemoIntact) == 288);

// What VdbIndexGetInfo tells about one index.
struct TIndexInfoBlock {
  char IndexName[144];  // the index's file name, at most 143 characters
  uint16_t KeySize;     // key length of the tree minus the 4-byte record number
  uint16_t MinEntries;  // minimum entries per page (half the maximum)
  uint16_t Height;      // height of the tree
  int32_t Capacity;     // MinEntries * 65534
  uint16_t PageSize;    // page size, bytes
};
static_assert(sizeof(TIndexInfoBlock) == 156, "TIndexInfoBlock is 156 bytes");
static_assert(offsetof(TIndexInfoBlock, Capacity) == 150);

// Network parameters: VdbGetDefaultNetParams fills, VdbSetNetParams applies.
// Each text is read up to its zero and at most 255 characters.
struct TVdbNetParams {
  char SharedDirs[257];    // shared locations; "AUTO": every location
  char PrivateDir[128];    // the station's private directory
  int32_t StationId;       // this process's station number
  char UserName[41];       // at most 40 characters are taken
  char ReadOnlyDirs[256];  // read-only locations
};
static_assert(sizeof(TVdbNetParams) == 686, "TVdbNetParams is 686 bytes");
static_assert(offsetof(TVdbNetParams, StationId) == 385);
static_assert(offsetof(TVdbNetParams, UserName) == 389);
static_assert(offsetof(TVdbNetParams, ReadOnlyDirs) == 430);

// What VdbRltnCreateFullTextIndex builds: the caller fills the fields up
// to IndexOnly; the call advances Columns and writes the three counts.
struct TFullTextDefinition {
  const char* KeywordTable;    // file name of the open keyword table
  const char* RelationColumn;  // the source's relation column to it
  const char* Columns;         // names (each <= 40) each ended by a zero, then an empty name
  const char* ExtraChars;      // word characters besides letters
  const char* ExcludeFile;     // file of words to leave out (empty: none)
  uint8_t Reserved;            // passed on, not read
  const char* FlagsColumn;     // column stored with each entry (null or unknown: none)
  int32_t FrequencyLimit;      // words this frequent or more are dropped (0: no limit)
  int32_t MemoryLimit;         // occurrence memory, bytes (0: 1,000,000)
  uint8_t StartFromKeywords;   // Booleans: 0 false, else true
  uint8_t AddNewKeywords;
  uint8_t HtmlText;
  uint8_t RewriteKeywordsOnly;
  uint8_t IndexOnly;
  int32_t SourceRecordCount;  // out
  int32_t KeywordCount;       // out
  int32_t EntryCount;         // out: the relation table's entries after the scan
};
static_assert(offsetof(TFullTextDefinition, Reserved) == 40);
static_assert(offsetof(TFullTextDefinition, FlagsColumn) == 41);
static_assert(offsetof(TFullTextDefinition, StartFromKeywords) == 57);
static_assert(sizeof(TFullTextDefinition) == 74, "TFullTextDefinition is 74 bytes");

// What VdbTableMarkFullText searches.
struct TFullTextSearch {
  const char* KeywordTable;    // file name of the open keyword table
  const char* RelationTables;  // up to 10 names each ended by a zero, then an empty name
  const char* Condition;       // the keyword condition (at most 255 characters)
  const char* ExtraChars;      // extra word characters (at most 255)
  const char* Operators;       // AND, OR, NOT characters; another length keeps those in force
  uint16_t Mask;               // entries whose flags share a bit with it (0: all)
};
static_assert(sizeof(TFullTextSearch) == 42, "TFullTextSearch is 42 bytes");

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Result codes.

constexpr int16_t kVdbVersion = 5300;

constexpr int16_t VDB_OK = 0;
constexpr int16_t VDB_CANNOT_OPEN_TABLE = -1;
constexpr int16_t VDB_OUT_OF_MEMORY = -2;
constexpr int16_t VDB_CANNOT_OPEN_MODULE = -3;
constexpr int16_t VDB_INVALID_RECORD = -5;
constexpr int16_t VDB_INVALID_EXPRESSION = -7;
constexpr int16_t VDB_UNKNOWN_COLUMN = -10;
constexpr int16_t VDB_RECORD_DOESNT_EXIST = -11;
constexpr int16_t VDB_INVALID_PASSWORD = -12;
constexpr int16_t VDB_COULD_NOT_CREATE_RELATION = -14;
constexpr int16_t VDB_INVALID_ACCESS = -15;
constexpr int16_t VDB_INDEX_DOES_NOT_EXIST = -16;
constexpr int16_t VDB_INVALID_RELATION_HANDLE = -17;
constexpr int16_t VDB_INVALID_INDEX_DEFINITION = -18;
constexpr int16_t VDB_INVALID_CONTEXT = -19;
constexpr int16_t VDB_COULD_NOT_DELETE_RECORD = -20;
constexpr int16_t VDB_RESTRUCTURING_FAILED = -21;
constexpr int16_t VDB_NO_RECORD_ID = -22;
constexpr int16_t VDB_INCORRECT_TYPE = -23;
constexpr int16_t VDB_COULD_NOT_WRITE_RECORD = -25;
constexpr int16_t VDB_KEY_VIOLATION = -26;
constexpr int16_t VDB_INDEX_IN_USE = -27;
constexpr int16_t VDB_RELATION_READ_ONLY = -30;
constexpr int16_t VDB_RECORD_LOCKED = -31;
constexpr int16_t VDB_INDEX_NOT_AVAILABLE = -32;
constexpr int16_t VDB_RECORD_IS_NULL = -33;
constexpr int16_t VDB_RECORD_UNCHANGED = -38;
constexpr int16_t VDB_ODBC_NOT_SUPPORTED = -39;
constexpr int16_t VDB_PROCEDURE_NOT_EXISTS = -40;
constexpr int16_t VDB_MODULE_NOT_EXISTS = -41;
constexpr int16_t VDB_PROCEDURE_EXISTS = -42;
constexpr int16_t VDB_INVALID_IDENTIFIER = -43;
constexpr int16_t VDB_SEARCH_CONDITION_INVALID = -44;
constexpr int16_t VDB_RELATION_ALREADY_OPEN = -45;
constexpr int16_t VDB_INVALID_QUERY = -46;
constexpr int16_t VDB_RELATION_ALREADY_LOCKED = -47;
constexpr int16_t VDB_CANNOT_DELETE_INDEX = -48;
constexpr int16_t VDB_COULD_NOT_CLOSE_RELATION = -49;
constexpr int16_t VDB_INVALID_EQUATE_JOIN = -50;
constexpr int16_t VDB_COULD_NOT_DELETE_RELATION = -51;
constexpr int16_t VDB_RELATION_TABLE_NOT_FOUND = -52;
constexpr int16_t VDB_INVALID_PARAMETER = -53;
constexpr int16_t VDB_ENGINE_ERROR = -100;
constexpr int16_t VDB_INVALID_TABLE_HANDLE = -101;
constexpr int16_t VDB_INTERNAL_ERROR = -102;
constexpr int16_t VDB_INVALID_STATEMENT_HANDLE = -104;
constexpr int16_t VDB_READ_ERROR = -201;
constexpr int16_t VDB_UNSPECIFIED_ERROR = -203;
constexpr int16_t VDB_EXPORT_FAILED = -204;
constexpr int16_t VDB_IMPORT_FAILED = -205;

// ---------------------------------------------------------------------------
// Engine start (the same routines as engine/EngineStart.h).

// Starts every engine module once; later calls do nothing.
//
// Signals. The engine installs one signal handler: for SIGBUS, when it
// first maps the head of a file (a control file, a data file's or an
// index's header; local file systems only). It turns the fault of the
// engine's own copy from a head whose file another program cut into a
// failed read or a plain write, and passes every other SIGBUS to the
// program's handler. The handler stays installed: a SIGBUS handler the
// program sets later through sigaction or signal becomes the one the
// engine passes those other faults to, and sigaction reports it as the
// current one, as if the engine's were not there. (A handler set through
// the system call itself, bypassing the C library, would take the
// engine's place.) The engine blocks no signal and changes no other
// handler.
void StartEngine();
// Ends the modules; the engine may be started again.
void StopEngine();

// ---------------------------------------------------------------------------
// Frame routines.

// 5300.
int16_t VdbGetVersion();
// Returns the last error code and copies its message into buffer; then
// clears both.
int16_t VdbGetLastError(char* buffer, uint16_t bufLen);
// Copies the text of the last expression error and returns its recorded
// position - 1 (0-based); clears nothing.
int16_t VdbGetLastErrorPos(char* buffer, uint16_t bufLen);
// Copies the text of result code `code` ("Unknown error" without entry).
void VdbGetErrorMsg(int32_t code, char* buffer, int32_t bufLen);
// Save / restore the engine's file state (primary table, current table,
// multi-table read) on the save stack; both return 0.
int16_t VdbPushState();
int16_t VdbPopState();

// Network parameters. The defaults: every location shared ("AUTO"), the
// per-user private directory of the settings (GetPrivateDir), user
// "Undefined", no read-only locations and a fresh station number that mixes
// the process id with random bits (NewStationNumber).
void VdbGetDefaultNetParams(TVdbNetParams& params);
// Hands the record to the lock layer (InitNet): the user name cut to 40.
void VdbSetNetParams(const TVdbNetParams& params);
// The lock layer's monitor information for the cursor's table: users,
// waiting stations and lock state of the control file and one line per
// station in buffer; a table without control files gives 0 in all three and
// "Nur lesen" (read-only) or "Exclusive". 0, -101.
int16_t VdbGetNetMonitorInfo(int8_t table, int16_t& users, int16_t& waiters, int16_t& lockState,
                             char* buffer, uint16_t bufLen);
// Page size of new index files and block size of new blob files, bytes
// (sign-extended, not checked); they apply to files created afterwards.
void VdbSetSystemSettings(int16_t indexPageSize, int16_t blobBlockSize);
// The directory the language's project-directory built-in returns (at most
// 255 characters).
void VdbSetProjectDir(const char* dir);

// ---------------------------------------------------------------------------
// Table files (relation handles).

// Fills the description of column fieldNo (1..FieldCount) of a new table;
// userData is passed through.
using TFieldSpecCallback = void (*)(uint16_t fieldNo, TFieldSpec& spec, void* userData);

// Creates a table from fieldCount column descriptions; nothing stays open.
// 0; -14 a structure error (a relation table name holding "=" included), a
// language driver that fails its check, a failed write, or any file of the
// new table existing already: its data, index, memo or blob file or a
// relation table, or anything else at such a name, a symbolic link
// included, which is never followed (engine error 72 "Table file already
// exists" with the name); the engine error as last error. A failed
// creation leaves nothing of the new table behind. -18 an invalid
// record-id index definition; -53 without a callback.
int16_t VdbRltnCreate(const char* fileName, const char* langDriver, const char* password,
                      int32_t key, uint16_t tableLevel, uint16_t fieldCount,
                      TFieldSpecCallback callback, void* userData, int8_t sourceRltn);
// Opens a table into the lowest free table number (password cut to 10, as
// when creating). The relation handle; -1, -2 (62 tables open), -12, -30,
// -45, -52. A change of several of the table's files that another process
// is making (a restructuring, a rename from or to the name, a deletion, a
// creation) is waited for; one that a process left behind is finished
// first; one whose marker names files that are not the table's, or cannot
// be read, or whose staging name ("~NAME.EXT.new") is not a directory of
// the table's own holding plain files (a symbolic link is never followed),
// changes nothing and fails the open with -1 and error 131 naming the
// marker ("~NAME.EXT.swp" beside the table). An opening without write
// rights (mode 0) writes nothing: an index it finds missing or out of step
// with the table counts as absent for it (a record-id column's spec then
// has an empty indication, and the index names leave it out); an opening
// with write rights makes it anew. Beside the change of a station that died
// holding the write lock (its journal, the moves of its unit), an opening
// without write rights fails with -1 and error 131 naming the journal
// ("NAME.tra"), every file left for an opening with write rights to roll
// the change back.
int16_t VdbRltnOpen(const char* fileName, const char* password, int32_t key, uint16_t mode);
// Opens the relation tables of every open table's relation columns. 0, -1,
// -2.
int16_t OpenRelationTables();
// 0, -17, -49. Cursors on the table are not freed: each table handle (or
// result set) that reads the table is detached, and every call through it
// but VdbTableDelete is refused from then on (-101, or -17 for the routines
// that change records, with the last error "Table "NAME" was closed").
int16_t VdbRltnClose(int8_t rltn);
// Frees every cursor and closes every table; 0.
int16_t VdbRltnCloseAll();
int16_t VdbGetNumRelations();
// The handle of the open table with that file name; 0 when none.
int16_t VdbGetRltnHdl(const char* fileName);
int16_t VdbRltnGetName(int8_t rltn, char* buffer, uint16_t bufLen, bool withExtension);
int16_t VdbRltnGetDir(int8_t rltn, char* buffer, uint16_t bufLen);
// Number of cursors on the table; -17.
int16_t VdbRltnGetCountTables(int8_t rltn);
// Index through which the table is linked to its master (0: none); -17.
int16_t VdbRltnGetLinkIndex(int8_t rltn);
// The master table of the table's link (0 for the current table or one
// without master); with a buffer also the link as text. -17, -32.
int16_t VdbRltnGetParentRltn(int8_t rltn, char* buffer, uint16_t bufLen);
int16_t VdbRltnGetRelationTableName(int8_t rltn, const char* columnName, char* buffer,
                                    int32_t bufLen);
// 1 when the table has a record-id column; 0 otherwise and for a bad handle.
int16_t VdbRltnIsAdlRltn(int8_t rltn);
// Fills info for a valid handle; leaves it alone otherwise.
void VdbRltnGetInfo(int8_t rltn, TRltnInfoBlock& info);
// Heartbeat, then takes in other stations' changes of the cursors' tables;
// the number of tables taken in.
int16_t VdbRegisterModifications();

// ---------------------------------------------------------------------------
// Indexes of an open table. An index is named by its file name (case
// ignored); the record-id index 0 counts only for a table with a record-id
// column. A table has at most 15 indexes.

// Progress of a build: (done, total); a null routine is never asked.
using TVdbProgress = int16_t (*)(int32_t done, int32_t total);

// The index names in index order joined by ","; 0, -17 (buffer untouched).
int16_t VdbRltnGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen);
// The index's description (column names joined by ", ", "-" before a
// descending part, ":length" after each with withLengths); the unique flag
// (1, 0); -17 (empty buffer), -16, -32.
int16_t VdbRltnGetIndexDesc(int8_t rltn, const char* indexName, char* buffer, uint16_t bufLen,
                            bool withLengths);
// Creates and builds an index (file name: the base of indexName with
// ".ind"). The index is built under a name of its own and appears whole: a
// creation killed part way leaves the table without it, and the next
// creation of it writes over what it left. 0; 1 when a unique index met
// duplicate keys (last error 30; the index stays, not unique); -17; -18
// nothing created (last error 149 no index right, 22 the file exists, 67 a
// 16th index, 99, 4, or the description's error); -32 the new index cannot
// be opened.
int16_t VdbRltnCreateIndex(int8_t rltn, const char* indexName, const char* description,
                           bool unique, TVdbProgress progress);
// Deletes a user index (the table held exclusively, with index right),
// whole or not at all: killed part way, the table keeps the index whole or
// has lost it. 0; -17, -16; -27 a table handle orders by it (error 116); -48
// refused by the index layer (its error is the last error). Table handles
// ordered by a later index follow its new number.
int16_t VdbRltnDeleteIndex(int8_t rltn, const char* indexName);
// Rebuilds one index in place or, with a null name, every index of the table
// and of the open relation tables of its relation columns (only with index
// right). 0, minus the index error, -16, -17.
int16_t VdbRltnRefreshIndex(int8_t rltn, const char* indexName, TVdbProgress progress);
// Zeros and then fills info for a known index that can be opened; a bad
// relation handle leaves info alone.
void VdbIndexGetInfo(int8_t rltn, const char* indexName, TIndexInfoBlock& info);
// 0 for a valid description; the 1-based position of the error in the
// text, or minus the engine error number; -17.
int16_t VdbCheckIndexDescription(int8_t rltn, const char* description);

// ---------------------------------------------------------------------------
// Restructuring and file maintenance. A table's files: its data file, the
// index-name file, every index, the memo and blob files and the relation
// tables of its relation columns.

// Rebuilds the open table to fieldCount new columns (the callback as for
// VdbRltnCreate, asked twice per column with the same answer; FieldNo names
// the old visible column whose values the new column takes, 0 none). Values
// move where the value classes allow (see ClassesFit); user indexes whose
// columns all survive are rebuilt, the others dropped. The new table is
// built aside and swapped in as one step: a crash leaves the old table or
// the new one whole. Afterwards the handle refers to the new table; the
// table handles (and result sets) that read the old one are detached once
// the copy is made: every call through them but VdbTableDelete is refused
// with -101 and the last error "Table "NAME" was restructured: create its
// table handles again" (appends they kept pending are copied first). 0; -17
// invalid handle (error 1) or the table could not be opened again; -18 an
// invalid record-id index definition; -21 missing append, edit or index
// right (error 34), no two free table slots (94), in use elsewhere (103),
// the new table could not be created or filled (the old one is unchanged);
// -51 the swap could not be committed (the old table is open again).
int16_t VdbRltnRestructure(int8_t rltn, const char* langDriver, const char* password, int32_t key,
                           uint16_t tableLevel, uint16_t fieldCount, TFieldSpecCallback callback,
                           void* userData, TVdbProgress progress);
// Renames a table's data, automatic index, index-name, memo and blob files
// (user index files keep their names). A new name without directory stays
// in the old name's directory. 0; the failure of opening the old table
// (error 103 when another process has it open exclusively); -51 when
// another process has the table open (error 103), when a file of the new
// name exists (nothing renamed, error 22), when the new name's marker stands
// (error 131) or a file could not be renamed (error 3 naming it: what was
// renamed is put back, and the same rename works once the device does; a
// rename answered so never takes effect later). The files move in one
// committed step: a process killed during the rename leaves the whole table
// under the old name or the new one, finished by the next opening of either
// name; a rename that can be neither finished nor taken back (its commit
// cannot be removed) answers 0 and is finished by that opening as well; no
// file of the new name is ever replaced.
int16_t VdbRenameDatFile(const char* oldName, const char* newName, const char* password,
                         int32_t key);
// Creates an empty table dest with the columns, formulas, ranges, record id
// and user indexes of source (opened read-only with password and key when it
// is not open; a user index whose file name exists in dest's directory is
// left out). Both names keep their letter case. The new table is made
// whole beside its name and appears in one committed step: a copy killed
// or failing part way leaves nothing under dest (the next copy removes
// what it left aside). 0; -1 source cannot be opened; -17 62 tables open;
// -72 a file of dest exists (nothing made); -103 dest is being made by
// another process; minus the engine error of the creation.
int16_t VdbCopyStructure(const char* source, const char* dest, const char* password, int32_t key);
// Deletes every file of a table and the relation tables of its relation
// columns. 0; -12 wrong key or password; -51 other failures (missing file,
// in use elsewhere, a file that could not be deleted: the system's error).
// The files go in one committed step: a process killed or a device failing
// during the deletion leaves the whole table or, past the step, no table;
// a deletion past the step answers 0, and the next opening or deletion of
// the name removes what a failing device left.
int16_t VdbDeleteDatFile(const char* fileName, const char* password, int32_t key);
// Logs out, closes the table and deletes its control files and movement
// logs (errors ignored). While another station has the table open they stay
// (error 103): it locks through them. Nothing for an invalid handle.
void VdbRltnDeleteNetFiles(int8_t rltn);
// Not offered on this platform: error 120, -39.
int16_t VdbRltnImportFromOdbc(int8_t rltn, const char* dataSource, const char* user,
                              const char* password, const char* query, const char* options,
                              const int16_t* fieldMap, bool useTransaction, TVdbProgress progress);

// ---------------------------------------------------------------------------
// Full-text indexes: a keyword table and the relation table of a relation
// column of the source table that leads to it.

// Builds the full-text index of the source table rltn from def (see
// TFullTextDefinition); the cursors on the keyword table move to its first
// record. progress may be null; its answer is not heeded. 0; -7 the column
// list does not compile; -10 the relation column is missing, of another
// type or leads elsewhere, or the list names another table's column; -17
// invalid handle, keyword table or relation table not open; -100 the build
// recorded an error (the last error tells it: a relation index whose keys
// need more pages than an index can have is named so and left empty, and
// a search then finds nothing), def's counts filled all the same.
int16_t VdbRltnCreateFullTextIndex(int8_t rltn, TFullTextDefinition& def, TVdbProgress progress);
// Replaces the cursor's search marks by the records matching the keyword
// condition; the table's own marks end empty. The number of records found;
// -7 the condition has an error (engine error 128); -17 keyword table not
// open; -101; -201 a page or record could not be read (the last error
// tells the failure; the marks stay as before the call).
int32_t VdbTableMarkFullText(int8_t table, const TFullTextSearch& search);
// The keyword tables (file names without extension) of the table's
// relation columns whose target is open, each followed by a zero byte, and
// a final zero byte; cut to bufLen bytes with a zero in the last. 0; -17.
int16_t VdbRltnFullTextIndexGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen);
// The labels of the table's relation columns that lead to table
// keywordRltn, each followed by a zero byte, and a final zero byte (at most
// bufLen bytes). 0; -17.
int16_t VdbRltnFullTextIndexGetRelationNames(int8_t rltn, int8_t keywordRltn, char* buffer,
                                             uint16_t bufLen);

// ---------------------------------------------------------------------------
// Export, import and batch move. Exports take the records of a table cursor
// (in its order, those satisfying condition, an expression text; empty:
// all); the result is the number exported, -101, or -204 when the condition
// does not compile (no file is written), the target is no regular file or a
// file of the table itself, or the run failed (the last error tells; the
// count exported is in the last expression error's text). A progress
// answer of 1 stops an export: the count so far, last error "Operation
// canceled". Character sets: 0 Windows-1252, 1 code page 850.
//
// Imports append to, update, or delete from the cursor's table under a
// batch mode: 0 append, 1 update, 2 append or update, 3 empty the table
// first and append, 4 delete; update and delete find the record with the
// same key in the cursor's index order (none without one); an index key
// that the rows leave empty (a record id, which no import fills, or a
// column without a source) is refused before anything is read: -205, last
// error 34 naming the index and the column. fieldMap holds
// one number per column of the table: the 1-based source column, 0 none. A
// value that does not convert counts in badCount and leaves the rest of its
// record empty. The result is the number of records counted; -101; -30 a
// read-only cursor (error 34); -205 the condition does not compile or the
// source is missing, no regular file or cannot be opened. A failure during
// the run returns the count with the last error set, or -205 when nothing
// of it stayed (with useTransaction the transaction is rolled back); a
// memo that cannot be written fails its row like any other write. A
// commit that fails rolls the run back: -205 with last error 3 ("Error
// while writing to file"). A run rolled back as a whole gives the record
// ids it drew back when nobody drew one after them. With
// report, the import also tells there what it met (see TVdbImportReport),
// the error that ended a run early included, on every way out.

int32_t VdbTableExportToVdb(int8_t table, const char* fileName, const char* condition,
                            TVdbProgress progress);
int32_t VdbTableExportToSdf(int8_t table, const char* fileName, char quote, char separator,
                            bool columnNames, uint8_t charSet, const char* condition,
                            TVdbProgress progress);
int32_t VdbTableExportToDBase(int8_t table, const char* fileName, uint8_t charSet,
                              const char* condition, TVdbProgress progress);
// An XML data packet. Control characters XML 1.0 cannot hold (0x01-0x08,
// 0x0B, 0x0C, 0x0E-0x1F) are left out of the values; when any was, the
// result is still the count, and the last error is -9 with a message that
// gives their number ("Error in output format: n control characters left
// out ...").
int32_t VdbTableExportToMyBase(int8_t table, const char* fileName, const char* condition,
                               TVdbProgress progress);
// Opens a protected source table with password and key.
int32_t VdbTableImportFromVdb(int8_t table, const char* fileName, const char* password,
                              int32_t key, uint8_t mode, const int16_t* fieldMap,
                              const char* condition, bool useTransaction, TVdbProgress progress,
                              int32_t& badCount, TVdbImportReport* report = nullptr);
int32_t VdbTableImportFromSdf(int8_t table, const char* fileName, uint8_t mode, char quote,
                              char separator, bool columnNames, uint8_t charSet,
                              const int16_t* fieldMap, const char* condition, bool useTransaction,
                              TVdbProgress progress, int32_t& badCount,
                              TVdbImportReport* report = nullptr);
int32_t VdbTableImportFromDBase(int8_t table, const char* fileName, uint8_t mode, uint8_t charSet,
                                const int16_t* fieldMap, const char* condition,
                                bool useTransaction, TVdbProgress progress, int32_t& badCount,
                                TVdbImportReport* report = nullptr);
// Appends every row of cursor source to the table of cursor dest: column v
// takes the source's column fieldMap[v - 1] (0: none; link and relation
// columns stay empty; a memo or blob only from one of its kind). mode must
// be 1: any other raises EAssertionFailed "Unknown mode in
// VdbBatchMoveFromDataSet". text is not used. The count; -101; -25 an append
// failed, or the commit did (rolled back, last error 3); a negative result
// of the source's memo or blob read.
int32_t VdbTableBatchMove(int8_t dest, int8_t source, const char* text, const int16_t* fieldMap,
                          int32_t mode, bool useTransaction, TVdbProgress progress);
// What an import will find in its source file, read as the import reads it:
// the items of a separated-text file's first line (Windows-1252, split at
// separator outside quote characters), or the field names of a dBase file
// (".dbf" added to a name without extension). Each name is followed by a
// zero byte, and a final zero byte ends the list. The number of names; -53
// for a null name, or when the list does not fit into bufLen bytes (the
// buffer is untouched); -205 when the file is missing, no regular file,
// cannot be read or is no dBase file, or the separator is NUL (last error
// 37 with the file name).
int32_t VdbTextFileGetFirstLine(const char* fileName, char separator, char quote, char* buffer,
                                int32_t bufLen);
int32_t VdbDBaseGetColumnNames(const char* fileName, char* buffer, int32_t bufLen);

// ---------------------------------------------------------------------------
// Table handles (cursors).

// A cursor over all columns of the table in the lowest free slot; -2 when
// all 50 are used, -17.
int8_t VdbTableCreate(int8_t rltn);
// Closes and frees the cursor (a temporary result table goes with its last
// cursor), a detached one too; 0, -101 or the failure of closing / deleting
// that table. The records it keeps pending are written first: while one of
// them cannot be written the cursor stays and the answer is -25 (-31
// inside a bulk call on the table).
int16_t VdbTableDelete(int8_t table);
int32_t VdbTableFirst(int8_t table);
int32_t VdbTableLast(int8_t table);
int32_t VdbTableMoveBy(int8_t table, int32_t distance);
int32_t VdbTableSetRecNo(int8_t table, int32_t recNo);
int32_t VdbTableGetRecNo(int8_t table);
int32_t VdbTableGetSequenceNo(int8_t table);
int32_t VdbTableSetSequenceNo(int8_t table, int32_t sequenceNo);
int16_t VdbTableIsSequenced(int8_t table);
int32_t VdbTableRecordCount(int8_t table);
// The stored record count; 1 for a table held in its index alone; -17.
int32_t VdbRltnRecordCount(int8_t rltn);
int16_t VdbTableGetNumFields(int8_t table);
int16_t VdbTableGetRecordSize(int8_t table);
// The current record's values (VdbTableGetRecord, VdbTableGetRecordField
// without a record, VdbTableGetStr, VdbTableGetReal) answer -5 while the
// cursor stands where a deletion removed its record and no record took its
// number (past the table's end), until the cursor moves.
//
// Copies the current record into buffer, which holds bufSize bytes; a
// buffer shorter than VdbTableGetRecordSize is refused.
int16_t VdbTableGetRecord(int8_t table, uint8_t* buffer, int32_t bufSize);
int16_t VdbTableGetRecordField(int8_t table, const uint8_t* rec, int32_t fieldNo, int32_t kind,
                               void* data, int32_t dataSize, int32_t& isNull);
// Handle 0 reads through the primary table.
int16_t VdbTableGetStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen);
// 0 value defined, 1 undefined; -23 not a float column, -7, -101.
int16_t VdbTableGetReal(int8_t table, const char* columnName, double& value);
int16_t VdbTableGetFieldSpec(int8_t table, int16_t fieldNo, TFieldSpec& spec);
// Position of the column among the shown columns; 0 for a name with a point
// or an unknown name.
int16_t VdbTableGetFieldNo(int8_t table, const char* columnName);
int16_t VdbTableGetDataType(int8_t table, int16_t fieldNo);
int16_t VdbTableGetEnumValue(int8_t table, int16_t fieldNo, const char* text);
int32_t VdbTableGetAutoNo(int8_t table);
int16_t VdbTableGetRltnHdl(int8_t table);
int16_t VdbTableGetRltnName(int8_t table, char* buffer, uint16_t bufLen, bool withExtension);
int16_t VdbTableGetRltnVersion(int8_t table);
int16_t VdbTableCanModify(int8_t table);
// 1 once after a table of the cursor was changed elsewhere; else 0.
int16_t VdbTableIsDirty(int8_t table);
int16_t VdbTableSetRelationSet(int8_t table, TableSet relationSet);
int16_t VdbTableStartContinousRead(int8_t table);
int16_t VdbTableEndContinousRead(int8_t table);
int16_t VdbTableRestore(int8_t table);
int16_t VdbTableAttach(int8_t table);
int16_t VdbSetPrimaryTable(int8_t table);
// A table cursor on the same table in the lowest free slot, without
// columns or position; 0, -2 when no slot is free, -101.
int16_t VdbTableClone(int8_t table);
// The column's text in the record as it was before the current edit; -10.
int16_t VdbTableGetPrevStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen);
// Display text of the record a link column points to.
int16_t VdbTableGetLinkInfo(int8_t table, const char* columnName, char* buffer, int16_t bufLen);
int16_t VdbTableGetLinkInfo2(int8_t table, const uint8_t* rec, int16_t fieldNo, char* buffer,
                             int16_t bufLen);
// Key text of the identification index for the cursor's record; 0.
int16_t VdbTableGetIdInfo(int8_t table, char* buffer, int16_t bufLen);
// The record id of the one record whose identification text is keyText; 0
// when none or several have it; -22 without record id; -17.
int32_t VdbRltnGetAutoNo(int8_t rltn, const char* keyText);
// The record number of the record with record id autoNo (the cursor is not
// moved); -11 when there is none; -22 without record id; -101.
int32_t VdbTableGotoAutoNo(int8_t table, int32_t autoNo);
// Report bracket: reads the linked records of relationSet for the cursor's
// record; the end gives back the cursor's sets and the tables' access state.
int16_t VdbTableStartReport(int8_t table, TableSet relationSet);
int16_t VdbTableEndReport(int8_t table);
// Static links from a list of zero-terminated texts ended by an empty text;
// 0, -50.
int16_t VdbBuildRelations(const char* links);
int16_t VdbUnBuildRelations();
// 1 when the multi-table read has a next combination; 0 (also for a bad
// handle).
int16_t VdbTableReadNextLinked(int8_t table, uint16_t tableNo);
// A cursor over the relation-table entries of the record (rec, or the
// cursor's record when null) for the relation column columnName; the new
// handle, -22, -10, -101, or the failure of VdbTableCreate.
int8_t VdbTableCreateRelTable(int8_t table, const uint8_t* rec, const char* columnName);
// A cursor on table rltn as the detail of cursor `table` through the static
// link linkSpec (ordered by indexSpec); the new handle, -50 for a link that
// cannot be set, -17, -101, or the failure of VdbTableCreate.
int8_t VdbTableCreateLinkedTable(int8_t table, int8_t rltn, const char* linkSpec,
                                 const char* indexSpec);
// ---------------------------------------------------------------------------
// Editing and deleting through table handles. Every routine here needs a
// table cursor (a query result set gives -101). A record is appended by
// Append (or a variant), column writes, AppendConfirm or AppendCancel; it
// is edited by Edit, column writes, optionally StartCommit, EditConfirm or
// EditCancel. Posting never waits for the table's write lock: EditConfirm
// gives -31 when another process holds it, AppendConfirm keeps the record
// pending in the cursor (and reports 0) until the cursor's next append,
// VdbRegisterModifications or closing the cursor writes it. Texts that
// build expressions are refused when longer than 255 characters (-7, a
// condition -44), never cut. A null progress routine never stops a run.

// A new empty record with a new record id and its formula columns; a
// cursor over a relation table appends linked to its master. 0.
int16_t VdbTableAppend(int8_t table);
// A new record preset with the current one (memos and blobs copied); -11
// without a current record.
int16_t VdbTableAppendDuplicate(int8_t table);
// A new record preset with the key text idInfo ("," between the values) of
// the table's identification index. 0.
int16_t VdbTableAppendWithIDInfo(int8_t table, const char* idInfo);
// A new record that takes the link values of master's current record; -50
// when master's table is not the direct master (last error text "Cannot
// append into indirectly linked table.").
int16_t VdbTableAppendLinked(int8_t table, int8_t master);
// 0 written or kept pending; -26 duplicate key (last error 30); -25 when
// the record could not be written, or the control file read or written,
// or a record kept pending before it cannot be written yet (the append
// stays open).
int16_t VdbTableAppendConfirm(int8_t table);
// Gives the record id back, frees the memos and blobs written for the
// record, re-reads the former record; that read's result.
int16_t VdbTableAppendCancel(int8_t table);
// Takes the current record's edit lock. 0; -31 with last error 105
// ("Record is being edited by another user") when another handle or
// another process edits it.
int16_t VdbTableEdit(int8_t table);
// 0 written; 1 nothing changed; -31 write lock busy (edit open); -26
// duplicate key (edit open, EditCancel restores); -25; -38 no current
// record or a table not open for writing.
int16_t VdbTableEditConfirm(int8_t table);
int16_t VdbTableEditCancel(int8_t table);
// During an edit: takes the write lock for the coming EditConfirm; -31
// when it is busy. 0 (no lock taken) without an edit.
int16_t VdbTableStartCommit(int8_t table);
// Parses value into the column of the record being edited or appended.
// 0; -7 unknown column or a value that does not convert.
int16_t VdbTableSetStr(int8_t table, const char* columnName, const char* value);
// Takes every table column from buffer (the layout VdbTableGetRecord
// gives, bufSize bytes); -53 for a null or short buffer.
int16_t VdbTableSetRecord(int8_t table, const uint8_t* buffer, int32_t bufSize);
// Writes a value of the given kind (as VdbTableGetRecordField reads) into
// field fieldNo of rec; 0, -10, -203 value not accepted, -5 null rec.
int16_t VdbTableSetRecordField(int8_t table, uint8_t* rec, int32_t fieldNo, int32_t kind,
                               const void* data, bool isNull);
// An empty record with computed formula columns into buffer (bufSize
// bytes); -53 for a null or short buffer.
int16_t VdbTableInitRecord(int8_t table, uint8_t* buffer, int32_t bufSize);
// Writes value into the record-id column of the cursor's record buffer
// (nothing for a table without one or a query result); 0.
int16_t VdbTableSetAutoNo(int8_t table, int32_t value);
// Attaches (or with an empty formula removes) the formula of a column; flag
// sets the column's "computed on append only" bit. 0; -10 unknown column;
// -23 a column not stored in the record; minus the error position for a
// formula that does not compile; minus the evaluator's error for one whose
// trial evaluation fails; -7 a formula over 255 characters.
int16_t VdbTableSetFormula(int8_t table, const char* columnName, const char* formula, bool flag);
// 0 deleted and a following record became current; 1 deleted, none
// followed; -5 no current record; -31 another handle edits it or the write
// lock is busy; -20, -5 the delete failed.
int16_t VdbTableDeleteRecord(int8_t table);
// Deletes every marked record. 0; -19 a table held in its index alone;
// -31 write lock busy; minus the engine error of the failed deletion; -2
// when what the run held back could not be written (rolled back; last
// error 3). A stop asked by progress rolls back only with useTransaction.
int16_t VdbTableDeleteMarkedRecs(int8_t table, TVdbProgress progress, bool useTransaction);
// Deletes every record. 0; -30 cursor cannot modify; -100 (last error).
int16_t VdbTableEmpty(int8_t table);
// lockKind 1 the read lock, any other the write lock; wait 0 tries once.
// 0; -47 ("Relation is already locked") when it is not granted.
int16_t VdbTableLock(int8_t table, int16_t lockKind, int16_t wait);
int16_t VdbTableUnlock(int8_t table, int16_t lockKind);
// Checks an assignment list ("Col = expression, ...") of the cursor's
// table without writing. 0; minus the engine error (87 another table).
int16_t VdbTableCheckReplacement(int8_t table, const char* replacement);
// Applies the assignment list to every record (marked records in marked
// order) that satisfies condition, under the write lock. The cursor's
// table must be the current table (VdbSetPrimaryTable), else -101. The
// number of records changed; -44 invalid condition; -7 invalid list. A
// stop asked by progress keeps the changes made, except with
// useTransaction, where they are rolled back and the result is 0. -100
// (the last error tells) when the run's commit failed, or a record could
// not be changed inside the transaction: the table is as before the call.
int32_t VdbTableReplace(int8_t table, const char* condition, const char* replacement,
                        TVdbProgress progress, bool useTransaction);

// ---------------------------------------------------------------------------
// Memo and blob contents in blocks. An Init routine opens the transfer of a
// column of the cursor's record (the record being edited or appended for
// the Put routines), block routines move the bytes, the Done routine closes
// it. The process has one read and one write transfer of each kind at a
// time, so the block routines take no handle. A block read that gives
// fewer bytes than asked is the last. A written memo or blob becomes part
// of the record with the following confirm; a cancel frees it.

// The memo's length in bytes; negative on failure: -201 when the memo
// could not be read whole (last error the memo file's; nothing to read).
int32_t VdbTableInitGetMemo(int8_t table, const char* columnName);
int16_t VdbTableGetMemoBlock(char* buffer, int16_t size);
void VdbTableDoneGetMemo();
// 0; -25 the memo layer refuses; -7, -23 no memo column; -101.
int16_t VdbTableInitPutMemo(int8_t table, const char* columnName);
int16_t VdbTablePutMemoBlock(const char* buffer, int16_t size);
// 0; -25 the column is not found or the memo cannot be written.
int16_t VdbTableDonePutMemo(int8_t table, const char* columnName);
// The blob's size in bytes; negative on failure (-201 when it cannot be
// read). Marks the table's blob as being read for other processes until
// VdbTableDoneGetBlob.
int32_t VdbTableInitGetBlob(int8_t table, const char* columnName);
// The bytes delivered; -201 when a block of the blob cannot be read (no
// later call delivers any), which is no end of the blob.
int16_t VdbTableGetBlobBlock(void* buffer, int16_t size);
void VdbTableDoneGetBlob();
// 0; -25 the blob layer refuses; -7, -23 no blob column; -101.
int16_t VdbTableInitPutBlob(int8_t table, const char* columnName, int32_t size);
int16_t VdbTablePutBlobBlock(const void* buffer, int16_t size);
int16_t VdbTableDonePutBlob(int8_t table, const char* columnName);

// These do nothing and return 0.
int16_t VdbTableCalcFileSet(int8_t table, int16_t count, TFieldSpecCallback callback, void* data);
int16_t VdbTableGetMaxStrLen(int8_t table, uint16_t fieldNo);
int16_t VdbTableIsInvalidStr(int8_t table, char* buffer, const char* text);
// Replaces text (at most 255 characters) by its scrambled form in place.
void VdbScrambleString(char* text);

// ---------------------------------------------------------------------------
// Expressions, selections and the function catalogue.
//
// Compiled p-code is exchanged as a short string: its length in the first
// byte, then at most 255 bytes of code (which may hold zero bytes). The
// routines work in the table of the cursor `table` when it is valid, else in
// the current table, and put the current table back. Texts longer than 255
// characters (or than maxLen) are refused as invalid, never cut.

// 0; the 1-based position of a compile error; minus the error of a trial
// evaluation; -7 for a text over 255 characters.
int16_t VdbCheckExpression(int8_t table, const char* expression);
// kind: 1 a plain column, 2 a column reached over links, 3 anything else;
// tables: the tables the expression reads. 0 or a compile error position.
int16_t VdbAnalizeExpression(int8_t table, const char* expression, int16_t& kind,
                             TableSet& tables);
// Compiles expression (items separated by ';') into compiled (maxLen + 1
// bytes, only the low 8 bits of maxLen count). 0; a compile error
// position; -7 after a failed trial run (the last error tells why). While a
// program has halted: an empty code and 0.
int16_t VdbTokenize(int8_t table, uint8_t* compiled, int32_t maxLen, const char* expression);
// Evaluates compiled p-code on the cursor's record (handle 0: the primary
// table handle) and copies the last item's value into result (at most
// resultLen characters): a number with min(decimals, 11) decimals, a text as
// it is, any other value as the empty text. 0, -7, -101 (-7 also when a
// read, open or write of a file failed during the run: the last error
// tells what failed, the file and the system's reason).
int16_t VdbSolve(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                 int16_t decimals);
// As VdbSolve for a macro: 0, -7, -101; an exception during the run gives
// -7 with last error 123 and the exception's message as the expression
// text, and so does a failed file operation (-7, the last error telling
// it). A run that fails ends the transactions it began, and inside a
// transaction the program began earlier takes back what it changed.
int16_t VdbExecMacro(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                     int16_t decimals);
// Compiles a search condition. 0; a compile error position; -44.
int16_t VdbTokenizeSelection(int8_t table, uint8_t* compiled, int32_t maxLen,
                             const char* condition);
// 0 when the cursor's record (handle 0: the current state) matches; the
// table position at which it failed (at least 1); minus an engine error;
// -101.
int16_t VdbEvalSelection(int8_t table, const uint8_t* compiled);
// 0 for a valid link text, else minus the link layer's error.
int16_t VdbCheckStaticLink(const char* link);
// 0 for a valid column format, else minus the engine error.
int16_t VdbCheckFormat(const char* format);
bool VdbGetErrorCheck();
int16_t VdbGetFunctionCount(int16_t group);
// The index-th (1-based) name of the group (empty when none); flag 2 the
// canonical spelling, 1 a synonym.
void VdbGetFunctionName(int16_t group, int16_t index, char* buffer, int16_t bufLen,
                        int32_t& flag);
// sort: 1 function, 2 operator, 3 procedure. 0; -203 for an unknown name or
// one without description (nothing written).
int16_t VdbGetFunctionDescription(const char* name, int32_t& sort, char* text, int32_t textLen,
                                  char* signature, int32_t signatureLen, int32_t& minParams);
// "hh:mm" and "dd.mm.yyyy" of now.
void VdbGetTime(char* buffer, int16_t bufLen);
void VdbGetDate(char* buffer, int16_t bufLen);

// ---------------------------------------------------------------------------
// Variables, report variables, host commands and host callbacks.
//
// A host program declares variables of the language and gives them values,
// keeps the page number and the statistic functions (Sum, Avg, ...) of a
// report run, and registers its own commands and functions with the
// language: compiled code calls them, and the language's object access
// reaches the host's objects, through callbacks the host installs. The
// callbacks are called on the thread that evaluates the language, while an
// evaluation runs.
//
// Scopes nest: every VdbStartVarSection or VdbStartReport is matched by a
// VdbEndVarSection or VdbEndReport (the two pairs are the same operation);
// the variables declared in a scope disappear with it.

#pragma pack(push, 1)

// One host command or function for VdbRegisterCommands. Type letters: "S"
// text, "R" real number, "I" integer, "O" object, "X" none.
struct TCommand {
  uint16_t Id;        // the host's number (0..255); the execution callback receives it
  char Name[41];      // the name in the language, zero-terminated
  char Params[21];    // one type letter per parameter, in order, zero-terminated
  uint16_t Extra;     // registered with the command: arguments a call must give
  char ResultType;    // type letter of the result
};
static_assert(offsetof(TCommand, Name) == 2);
static_assert(offsetof(TCommand, Params) == 43);
static_assert(offsetof(TCommand, Extra) == 64);
static_assert(sizeof(TCommand) == 67, "TCommand is 67 bytes");

// One value of a call as the language hands it to a callback. A callback
// receives 20 entries: [0] the result, [1] the object the call applies to,
// [2] onwards the parameters in written order. Values are read and written
// in place through ValuePtr: 'I' a 32-bit integer or object id, 'R' a
// double, 'S' a zero-terminated text in a 256-byte block (at most 255
// characters).
struct TVdbStackEntry {
  char Mode;        // ' ' by value, 'V' by reference
  char ValueType;   // 'I', 'R', 'S', or ' ' for an entry without value
  void* ValuePtr;   // null for an entry without value
};
static_assert(offsetof(TVdbStackEntry, ValuePtr) == 2);
static_assert(sizeof(TVdbStackEntry) == 10, "TVdbStackEntry is 10 bytes");

// What the member-attribute callback tells about a member of a host class.
struct TVdbMemberAttributes {
  char Name[41];         // zero-terminated
  uint8_t IsProperty;    // non-zero: a property; 0: a method
  int32_t TypeId;        // 1 text, 3 number, else the class id of an object
  uint8_t Reserved[2];   // not read
  char Signature[50];    // a method's signature, zero-terminated
};
static_assert(offsetof(TVdbMemberAttributes, TypeId) == 42);
static_assert(offsetof(TVdbMemberAttributes, Signature) == 48);
static_assert(sizeof(TVdbMemberAttributes) == 98, "TVdbMemberAttributes is 98 bytes");

#pragma pack(pop)

// An execution callback: (call group 230 and the command's Id) for host
// commands, (object id and member number) for the members of host objects;
// the call's 20 entries. 0, or a negative engine error number that fails
// the evaluation.
using TVdbExecProc = int16_t (*)(uint16_t first, uint16_t second, TVdbStackEntry* stack);
// Member lookup: (class id, member name) -> the member's number (1 or
// more), 0 or below when the class has no such member.
using TVdbFindMemberProc = int16_t (*)(uint16_t classId, const char* memberName);
// Member-attribute query: fills attributes; 0 for success.
using TVdbMemberAttributesProc = int16_t (*)(uint16_t classId, uint16_t memberId,
                                             TVdbMemberAttributes& attributes);

// Opens / closes a variable scope; closing frees the variables declared
// since its opening.
void VdbStartVarSection();
void VdbEndVarSection();
// Declares a variable in the current scope: kind 'R' a number, 'S' a text;
// any other kind declares no type, which the declaration parser refuses.
// 0, or minus the parser's error.
int16_t VdbDefineNewVar(const char* name, char kind);
// Compiles value as an expression of the language, evaluates it and assigns
// the result to the variable (names compare case-sensitively, the innermost
// scope first; a text is written as a string expression, "'abc'"). 0; -1
// no such variable; minus the engine error of the compilation, the
// evaluation or the assignment (a type mismatch), whose detail the last
// error holds.
int16_t VdbSetVar(const char* name, const char* value);
// The same as VdbStartVarSection / VdbEndVarSection, for a report run.
void VdbStartReport();
void VdbEndReport();
// The page number of a report (the language's system variable 5).
void VdbVarsSetPageNo(int16_t pageNo);
void VdbVarsIncPageNo();
// Resets the statistic functions of group (0: all groups) over tables 1 to
// 31, and adds the current records of those tables to them.
void VdbVarsResetStatFuncs(int16_t group);
void VdbVarsUpdateStatFuncs();
// Start with no host commands; free all host commands.
void VdbInitCommands();
void VdbExitCommands();
// Declares count commands with the language, each as its name, ':', its
// result letter and, with parameters, '(' and each parameter letter after a
// blank, then ')'. A command with an Id above 255 (the language keeps a
// byte) and a declaration the language refuses (a name already registered,
// more than 18 parameters) are skipped silently. Always 230, the
// call group under which the execution callback receives the commands.
// A registered function is called wherever an expression, a condition
// (marks, searches, filters, replacements, imports, exports) or an
// assignment list names it, and its value is used; a computed index key or
// a formula column, which every process writing the table computes, may
// name none: the index or formula is refused (last error -93).
int16_t VdbRegisterCommands(int16_t count, const TCommand* commands);
// Installs the execution callback of host commands (null: none, calls fail).
void VdbSetExecProc(TVdbExecProc proc);
// Installs the callbacks of host objects, in this order: member lookup,
// member-attribute query, property read, a fourth callback that is kept but
// not called, method call (null: none for that one).
void VdbInstallDispatch(TVdbFindMemberProc findMember, TVdbMemberAttributesProc getAttributes,
                        TVdbExecProc getProperty, TVdbExecProc fourth, TVdbExecProc callMethod);
// The heartbeat of shared tables: VdbStopSend sends one long heartbeat, so
// that other stations do not take this one for dead during a long pause,
// then stops the periodic one; VdbContSend restarts it.
void VdbStopSend();
void VdbContSend();
// While enabled, long operations of the engine poll for a user break.
void VdbEnableBreak(bool enable);

// ---------------------------------------------------------------------------
// Conversions: dates, times and numbers to and from text, the table
// cipher, and whole tables to and from dBase files.
//
// A packed date is year shl 9 or month shl 5 or day, 0 the empty date; a
// time of day is minutes since midnight.

// The first 10 characters of text as a date: day.month.year, month/day/year
// or year-month-day (two-digit years below 30 count from 2000, others from
// 1900; the empty text is date 0). err := 1 for a text that is no valid
// date (the result is then 0), else 0.
int32_t DateStrToLongInt(const char* text, int16_t& err);
// "dd.mm.yyyy" of a packed date (date 0: the empty text); a bufLen below
// 10 gives the empty text.
void LongIntToDateStr(int32_t value, char* buffer, uint16_t bufLen);
// The first 5 characters of text as a time: hours and minutes ("24:00" is
// 1440), or an hour with AM/PM; the empty text is 0. err := 1 for a text
// that is no valid time (the result is then 0), else 0.
int32_t TimeStrToLongInt(const char* text, int16_t& err);
// "hh:mm" of the minutes in the low 16 bits of value; a bufLen below 10
// gives the empty text.
void LongIntToTimeStr(int32_t value, char* buffer, uint16_t bufLen);
// value with min(decimals, 11) decimals (a negative count as 0), the
// current decimal character and no thousands separator.
void RealToStr(double value, int16_t decimals, char* buffer, uint16_t bufLen);
// Enciphers / deciphers len bytes of buffer in place with the cipher of
// tables with a key; VdbDecrypt with the same key and length restores what
// VdbEncrypt gave. The cipher counts a block's length in 16 bits: 0, or -53
// (nothing changed) for a length above 65535, a negative length or a null
// buffer.
int16_t VdbEncrypt(void* buffer, int32_t len, int32_t key);
int16_t VdbDecrypt(void* buffer, int32_t len, int32_t key);
// Writes the table source as the new dBase file dest (".DBF"), with a DBT
// memo file for memo columns. Both are written under their names with "~"
// before them and given their own names (in place of files of those names)
// once the last record is written: a conversion that fails, is stopped or
// is left by an exception leaves the files of the names as they were and
// no staged file. 0; -3 the table cannot be opened, or a rename failed;
// -152 a column without dBase type (nothing created); -94 the file cannot
// be created (also when a staged name is taken, the last error naming it);
// -114 stopped by progress; minus the file layer's error.
int16_t VdbConvertToDBase(const char* source, const char* dest, TVdbProgress progress);
// Creates the table dest from the dBase file source, its texts taken as
// code page 850. 0; -72 dest exists; -1 the dBase file cannot be opened
// or holds fields no table can take (an unknown type, a length of 0, no
// field, more fields or a larger record than a table has; nothing is
// created); -129 an unknown version; -3 the table cannot be created; -114
// stopped by progress; minus the error of the failed step. The table is made
// whole beside its name and appears in one committed step: a conversion
// stopped, failing or killed part way leaves nothing under dest.
int16_t VdbConvertFromDBase(const char* source, const char* dest, TVdbProgress progress);

// ---------------------------------------------------------------------------
// Table handles: marks, search, filter and access.
//
// A search mode's low four bits choose the action: 1 mark, 2 flip, 3
// unmark, 4 find, 5 find and read; bit 0x10 clear compares strings
// case-sensitively, bit 0x20 set compares them partially. The marks these
// routines work on are the cursor's found records, which VdbTableSetAccess
// (name "Markierung", takeMarks) turns into its access path. A null progress
// routine never stops the work.

// The number of matching records; -7 for an invalid condition; -46 for a
// mode without action; -101; -201 when a record or key could not be read
// (engine error 2), or the table's control file read or written as the
// search gave its read locks up (engine error 2 or 3 naming it); the marks
// stay as before the call.
int32_t VdbTableMark(int8_t table, const char* condition, int16_t mode, TVdbProgress progress);
int16_t VdbTableUnmark(int8_t table);
// Flips the mark of the current record: 1 marked now, 0 unmarked.
int16_t VdbTableToggleMark(int8_t table);
// recNo <= 0: the current record. False for a bad handle.
bool VdbTableIsMarked(int8_t table, int32_t recNo);
int32_t VdbTableGetNumMarks(int8_t table);
// To the next marked record along the access path (direction > 0 forward;
// fromEnd: from the first / last record). 1 or 0 (a linked record missing);
// -11 none (the cursor stays).
int32_t VdbTableGotoMark(int8_t table, int32_t direction, bool fromEnd);
// Sorts the marks by a list of columns in the syntax of index descriptions.
// 0; 98 an invalid list (no last error); 99 too many keys (recorded).
int16_t VdbTableSortMarkedRecs(int8_t table, const char* orderList);
// The first record matching condition moves the cursor: its record number;
// 0 none (the cursor stays); -7; -201 when a record could not be read
// (engine error 2; the cursor stays). A progress answer of 1 ends the
// search as if the record reached matched.
int32_t VdbTableSearch(int8_t table, const char* condition, TVdbProgress progress);
// The next record after the last search: after a condition search the next
// match; after a key search the next key of that index (whatever its key).
// Its record number; -11 none; -19 no search to continue; -201 as for
// VdbTableSearch, or when a key of the index could not be read.
int32_t VdbTableSearchContinue(int8_t table, TVdbProgress progress);
// The record number of the first key of the index not below keyText
// (exact: its key equals the one sought); the cursor does not move. -16
// unknown index; -11 none; -201 when a key of the index could not be read.
int32_t VdbTableFindRec(int8_t table, const char* indexName, const char* keyText, bool& exact);
// As VdbTableFindRec with the key built from a record (bufLen bytes, at
// least the table's record size, else -53).
int32_t VdbTableFindRec2(int8_t table, const char* indexName, const uint8_t* keyBuffer,
                         int32_t bufLen, bool& exact);
// Compiles filter and marks its matches (options as a search mode, callers
// pass 1): their number; 0 for an empty filter; -44.
int32_t VdbTableSetFilter(int8_t table, const char* filter, int16_t options);
// True: the filter's records become the access path: 0, 1 when it is
// empty. False: the previous path and marks come back: 0; -15 when no
// filter is active.
int16_t VdbTableActivateFilter(int8_t table, bool active);
// "Nummer" (or empty) record-number order, "Markierung" the marked records
// (takeMarks hands the found records over), else an index by name. 0, -15.
int16_t VdbTableSetAccess(int8_t table, const char* indexName, bool takeMarks);
// The access path's name, cut to 12 characters; 0.
int16_t VdbTableGetAccess(int8_t table, char* buffer, int16_t bufLen);
// -1 record-number order, -2 marked records, the index number.
int16_t VdbTableGetAccessIndex(int8_t table);
// The text of one browse column (compiled column definition as a short
// string) for the current record; 0.
int16_t VdbTableGetBrowserCol(int8_t table, const uint8_t* columnDef, char* buffer,
                              int16_t bufLen);
// These do nothing and return 0.
int16_t VdbTableGetFormat(int8_t table, char* buffer, int16_t bufLen);
int16_t VdbTableSetFormat(int8_t table, const char* format);
int16_t VdbTableGetLine(int8_t table, char* buffer, int16_t bufLen);

// ---------------------------------------------------------------------------
// Further table-handle routines.

// A cursor on a relation table: the entry (recordId, oldId) becomes
// (recordId, newId). oldId < 1 appends (recordId, newId); newId < 1 deletes
// the entry; oldId = newId changes nothing. 0, -11 no such entry, -101, -31
// while a bulk call of this process runs on the table (called from its
// progress routine or a host callback; nothing changed), or minus the
// storage error.
int16_t VdbTableChangeRelEntry(int8_t table, int32_t recordId, int32_t oldId, int32_t newId);
// In index order on a non-unique index: marks (in the found records) every
// record whose key equals the key before it; their number. 0 in any other
// order; -101; minus a marking error. A progress answer of 1 stops with the
// marks made so far.
int32_t VdbTableMarkDoubles(int8_t table, TVdbProgress progress);
// Adds the relation table and its masters up to the cursor's table to the
// cursor's embedded tables; nothing for an invalid handle.
void VdbTableRegisterEmbeddedRltn(int8_t table, int8_t rltn);
// Saves / restores the current table, the multi-table read and the state of
// every open table. Brackets nest; the end closes the newest start only: a
// missing start, entries left inside the bracket or a change of the open
// tables give -102 and nothing is popped. 0, -101.
int16_t VdbTableStartProtected(int8_t table);
int16_t VdbTableEndProtected(int8_t table);
// During an edit: 1 when the record buffer differs from the record as the
// edit began, else 0; without an edit 1. -101.
int16_t VdbTableIsDirtyRecord(int8_t table);

// ---------------------------------------------------------------------------
// SQL statements. A statement handle (1-based slot of the statement list,
// at most 127 addressable) holds a placeholder from VdbStmtCreate, then the
// statement that the last successful VdbStmtSetSQLText parsed. Calling
// order: Create; SetSQLText when the SQL changes; Prepare with the
// directory against which table names without a path are resolved;
// ClearParams and one SetParam per parameter; Execute; Delete at the end.
// Every routine but Create and UnPrepare gives -104 for an invalid handle.
// The table handle a SELECT gives is used and freed through the table-handle
// routines (VdbTableDelete).

// The new statement's handle (the first free slot); 0 when all 127 handles
// are in use (last error 99 "Not enough memory").
uint8_t VdbStmtCreate();
// 0; -104.
int16_t VdbStmtDelete(int8_t stmt);
// Parses sql (at most 255 characters; a longer text is refused, never cut).
// 0; -46 a syntax error (last error: the parser's message number and the
// offending token); -203 another failure. On failure the previous statement
// stays.
int16_t VdbStmtSetSQLText(int8_t stmt, const char* sql);
// Opens the statement's tables that are not open yet (a name without a path
// is taken from dir, a name without extension gets ".dat"; opened with
// every right, shared; they stay open) and prepares the statement (column
// types, canonical literals). 0; the failure of opening a table (its last
// error followed by ": " and the file of the table); -46 a statement that
// cannot run (last error as for SetSQLText); -203.
int16_t VdbStmtPrepare(int8_t stmt, const char* dir);
// Does nothing: 0 for any handle.
int16_t VdbStmtUnPrepare(int8_t stmt);
// Where the failure of the statement's last SetSQLText, Prepare or Execute
// was found: row and column (both 1-based) of the token of a syntax error in
// the statement text; 0 and 0 when the call succeeded or its failure has no
// place in the text (found after parsing). 0; -104.
int16_t VdbStmtGetErrorPos(int8_t stmt, int32_t& row, int32_t& column);
// 1 prepared, 0 not.
int16_t VdbStmtIsPrepared(int8_t stmt);
// Binds parameter name (any letter case) to value: len bytes, or up to its
// zero byte when len < 0; paramType is the value's column type. 0; -53 a
// value holding a zero byte (nothing bound).
int16_t VdbStmtSetParam(int8_t stmt, const char* name, const char* value, int32_t len,
                        int16_t paramType);
int16_t VdbStmtClearParams(int8_t stmt);
// Runs the statement. A SELECT gives a table handle (1..50): with live set
// an editable cursor on its one table when there is no join and either no
// ORDER BY or an index whose key is exactly the order, else a read-only
// result; a grouped or aggregate query gives a cursor on a temporary table
// in the private directory, deleted with the cursor. INSERT, UPDATE and
// DELETE give 0. Failures: -2 no free cursor slot; -7 an UPDATE or DELETE
// condition that does not compile; -10 an unknown column (last error 50);
// -25 a memo or blob not written; -26 a duplicate key in UPDATE; -31 a
// record edited elsewhere; -44 a HAVING condition that does not compile,
// or a SELECT's WHERE or join comparison that the engine refuses to
// evaluate (a text column compared with a number, date or Boolean column,
// in WHERE or in ON alike: "Type mismatch: STRING->REAL");
// -46 an invalid query or value; -100 a statement without SQL text, or a
// failure whose code does not fit the result; -104; or the failure of
// the table routine that refused.
int8_t VdbStmtExecute(int8_t stmt, bool live);
// The number of records the statement's last execution appended, changed
// or deleted, also when it was refused part way (an UPDATE or an INSERT ...
// SELECT refused at a record keeps those before it, and counts them; a
// failed read or write rolls the statement back, 0): 0 after a SELECT and before
// the first execution. -104.
int32_t VdbStmtRowsAffected(int8_t stmt);

}  // namespace vdb
