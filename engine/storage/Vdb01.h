// The record layer: opening, closing and deleting tables; the per-table
// record cache and every record read; writing, appending, replacing and
// deleting records with their index keys, marks and auto-increment numbers;
// and taking in the changes other processes made to a shared table (the
// re-read hook of the lock layer and the movement log).
//
// The unit owns the descriptors it creates in DF while a table is open (from
// OeffneDatei to SchliesseDatei), each descriptor's data-file LowFile and its
// record cache. Index files belong to the index layer (Vdb00), memo and blob
// files to their units, control files, movement logs and journals to the
// lock layer (NetWare); the record layer opens and closes them through those
// units.
//
// Record n of a table lies at HeaderSize + (n - 1) * RecordSize of the data
// file (offsets in 64 bits). Record numbers are not stable: deleting record
// n moves the last record into its place.
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/RecordBlocks.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Module state.

// While set, opening does not refuse a table already open under its path.
void SetDoRestructure(bool on);
// While not 0, opening reads and checks the header only and closing skips
// the index and side-file work.
uint16_t HeaderOnlyOpenDepth();
void SetHeaderOnlyOpen(uint16_t depth);
// The 4 bytes that open a level-2 or level-3 data file.
extern const std::array<uint8_t, 4> VdbFileTag;
// While false, every read gives an empty record.
extern bool DoRead;
// After DelRec: true when the current record is the one before the deleted
// record (or the first), false when the position moved on past it.
extern bool BackDel;
// Whether the writers call SetDirtyBrowsers (true). (The record layer's
// switch; the cursor module's routine that the hook calls has the plain
// name DoSetDirtyBrowsers.)
extern bool DoSetDirtyBrowsersFlag;
// The tables that the language may use.
extern TableSet LegalFiles;
// Tables of the last multi-table read without a linked record; tables that
// may stay without one (empty unless a host program or a query's outer join
// fills it). A table that may stay without one and finds none stands on no
// record (record number 0, an empty record) and counts as read: a table
// linked from it finds none either, and the read steps past it.
extern TableSet Missing;
void SetLeaving(TableSet tables);
TableSet GetLeaving();

// The multi-table read: active flag, the last position in use, then per
// position 0..62 (found, table number). Position 0 is the primary table.
struct TRelRec {
  bool Active = false;
  uint8_t Count = 0;
  struct Pos {
    bool Found = false;
    uint8_t Table = 0;
  };
  std::array<Pos, kMaxTables + 1> Positions{};
};
extern TRelRec RelRec;

// ---------------------------------------------------------------------------
// Hooks, each holding a harmless default from the start.

// Marks the cursors on a table for re-reading; hint: the cursor that made
// the change (0 all, negative none). Default: nothing.
using TSetDirtyBrowsers = void (*)(int8_t fileNo, int16_t hint);
// Tells every cursor that record `deleted` vanished and record `moved` took
// its number. Default: nothing.
using TReplaceMarks = void (*)(int8_t fileNo, int32_t deleted, int32_t moved);
// Computes the formula columns of the table's record buffer: 0, or the
// error of a formula (81 for a value its column cannot hold, which is not
// stored). Default: nothing, 0.
using TBerechneFormeln = int16_t (*)(FNr fileNo, bool all);

extern TSetDirtyBrowsers SetDirtyBrowsers;
extern TReplaceMarks ReplaceMarks;
extern TBerechneFormeln BerechneFormeln01;

// The blob layer's walk over the blob links of a table (ForEachBlobLink):
// visit(ctx, link) for the link in every blob column of every record, under
// the read lock. False when a record cannot be read or the table keeps no
// records in its data file.
bool BlobLinkWalk(FNr fileNo, void (*visit)(void* ctx, int32_t link), void* ctx);

// Module start: the lock layer's UpdateFile := FileUpdate and NetwareClrCache
// := ClrCache, the index layer's GetRec := ReadRec, the blob layer's
// ForEachBlobLink := BlobLinkWalk; the busy flags of
// FileUpdate cleared. SetDirtyBrowsers, ReplaceMarks and BerechneFormeln01
// keep their defaults for the cursor module, the engine API and the formula
// module.
void StartVdb01();

// ---------------------------------------------------------------------------
// Opening and closing.

// Opens the table file `name` as table number fileNo. openMode: any of bits
// 0..3 asks for write access, bit 8 for exclusive use. The password is
// compared byte for byte with the stored one. `apiOpen` has no effect.
// Result: 0, or the engine error number, which is also recorded as the last
// error (94 number above 62, 35 already open, 37 missing file, 38 wrong
// password or key, 117 damaged structure, ...). A failed open leaves the
// slot empty and nothing open.
int16_t OeffneDatei(int8_t fileNo, uint16_t openMode, const std::string& name,
                    const std::string& password, int32_t key, bool apiOpen);
// Closes the table and empties its slot; temporary and failed indexes are
// deleted when the write lock can be had at once (an index whose name gives
// no path has no file to delete). The virtual tables made over the table
// are freed first, as they share its files and index descriptors. A virtual
// table itself (Owner not 0) only gives up what is its own: record buffer,
// marks, record cache and the temporary indexes made for it; its base's
// files stay open. Refused, with nothing done, while host code runs that a
// call using the table handed control to (HostHoldsTable): kErrBulkCallRuns
// (recorded); else 0. Callers keep FilesOffen.
int16_t SchliesseDatei(FNr fileNo);
// For a table open for writing: the record count into the header (with
// writeCount), every index flushed, the lock layer's change state
// published; then, for a shared table, every operating-system handle given
// up (a table no other station opens keeps its descriptors). Result 0, or
// 2 when a write failed (reported as engine error 2 with the file name).
int16_t FlushFile(FNr fileNo, bool writeCount);
// When NoFlushFlag is set: clears it and flushes every open table.
void TestFlush();
// Deletes a table with its index, memo and blob files (and, by mode, the
// relation tables of its relation columns; keep lists the kept column
// numbers for mode rfmList). error receives the result of the header-only
// open. False with the last error 37 for a missing file, 103 while another
// process has the table open; with error kErrBulkCallRuns (recorded) while
// this process has it open and host code is kept from it (HostHoldsFile).
bool LoescheDatei(const std::string& name, const std::string& password, int32_t key,
                  uint8_t mode, const std::vector<uint16_t>& keep, int16_t& error);
// LoescheDatei for a table that no other process can know (the engine's
// temporary result tables in the private directory): its files are deleted
// one by one, the data file last, without the committed step and its syncs.
bool DeletePrivateTable(const std::string& name);
// 1 <= fileNo <= FilesOffen, the slot is occupied and 1 <= colNo <= its
// column count.
bool ValidAccess(int32_t fileNo, int32_t colNo);
// Number of occupied slots among 1..FilesOffen.
int32_t CalcRelationCount();

// ---------------------------------------------------------------------------
// Record cache.

// Allocates min(32767 div record size, 2000) slots, all empty.
void InitCache(FNr fileNo);
void ExitCache(FNr fileNo);
// Marks every slot empty.
void ClrCache(FNr fileNo);
bool CacheLookup(FNr fileNo, int32_t recNo, uint8_t* dest);
// True when the cache holds record recNo (not 0) of fileNo.
bool CacheHolds(FNr fileNo, int32_t recNo);
// Asks the processor for the bytes the cache holds of record recNo, which
// a read is about to copy: only a hint, nothing changes.
void CachePrefetch(FNr fileNo, int32_t recNo);
// Overwrites the slot holding recNo, else fills the next slot round-robin.
void CacheStore(FNr fileNo, int32_t recNo, const uint8_t* src);
void CacheCurrentRecord(FNr fileNo);

// ---------------------------------------------------------------------------
// Reading.

// Reads record recNo into the table's record buffer (record 0, or DoRead
// false: an empty record). Result and IO_Error: 0 or the read's error.
int16_t ReadRec(FNr fileNo, int32_t recNo);
// Reads into buf; with accessKind 2 builds that index's key into key.
int16_t ReadDirect(FNr fileNo, int32_t recNo, uint8_t* buf, uint8_t accessKind, uint8_t indexNo,
                   Index& key);
// ReadDirect that also serves index-only tables (rows rebuilt from key).
int16_t ReadRecord(FNr fileNo, int32_t recNo, uint8_t* buf, uint8_t accessKind,
                   uint16_t indexNo, Index& key);
// Reads the table's current record.
int16_t ReadDat(FNr fileNo);
// First (or last) record number in the access order; error 1 when there is
// none (result then the current record, or 0 for an empty table).
int32_t ErsteRecNr(FNr fileNo, bool first, int16_t& error);
// Next (or previous) record number; error 1 at the end of the access path
// (result then the current record).
int32_t NaechsteRecNr(FNr fileNo, bool forward, int16_t& error);
// Multi-table read of the table's current record (read first with
// readFirst) and the records that the tables of `tables` reach through their
// link sources; Missing receives the tables left without a linked record.
// The result of the first read.
int16_t LiesSek(FNr fileNo, TableSet tables, bool readFirst);
// LiesSek(fileNo, {fileNo}, true) for a caller that holds fileNo's read
// lock (taken for this read; a lock served from memory only where the record
// is in the record cache): no lock is taken again.
int16_t LiesSekHeld(FNr fileNo);
// LiesSek(fileNo, {fileNo}, true) within a pass over fileNo's records in
// record-number order that holds fileNo's read lock throughout: the current
// record comes from the record cache, else from run (see RecordRun), and
// where neither can give it, from LiesSek itself.
int16_t LiesSekInRun(FNr fileNo, RecordRun& run);
// Where the bytes that LiesSekInRun would copy into fileNo's record buffer
// lie now (the record cache's slot or run's block), without copying them
// and without changing the table's reading state (run may read its next
// block); nullptr where LiesSekInRun would read some other way. Valid until
// the next read of the table or of run.
const uint8_t* RecordInRun(FNr fileNo, RecordRun& run);
// NaechsteRecNr(fileNo, true, error) for such a pass, which calls it for
// every record: the network layer's periodic work (SendFiles) is done on
// every few calls only (SendFilesFromLoop).
int32_t NextInRun(FNr fileNo, int16_t& error);
// The next combination, stepping the positions before `position` (1-based,
// as h_FNr counts); false when every position is exhausted.
bool NextRec(uint16_t position);
// Ends the multi-table read; ends it when its tables are no longer open.
void ClrRelRec();
void TestRelRec();
// Position (1-based) of a table in the active multi-table read; for 0 the
// last position + 1; 0 for a table the read does not hold. Without an active
// read: 1 for the primary table FileNo, else 2. Inline: a condition asks it
// for every record it tests.
inline uint16_t h_FNr(FNr fileNo) {
  if (RelRec.Active) {
    if (fileNo == 0) return static_cast<uint16_t>(RelRec.Count + 1);
    for (unsigned p = 0; p <= RelRec.Count && p <= kMaxTables; ++p)
      if (RelRec.Positions[p].Table == fileNo) return static_cast<uint16_t>(p + 1);
    return 0;
  }
  return fileNo == FileNo ? 1 : 2;
}
// Whether one of the table's relation columns uses that relation table.
bool HasRelTable(FNr fileNo, const std::string& relName);

// ---------------------------------------------------------------------------
// Writing.

// Writes the record buffer as record recNo (1..count + 1). Result: 99 for
// another number (nothing written), else the write's IO_Error.
int16_t SchreibDat(FNr fileNo, int32_t recNo);
// The three record writes below answer kErrBulkCallRuns and write nothing
// when host code inside a bulk call on the table asks (BulkRefuses).
//
// Appends the record buffer. 0, 30 for a duplicate in a unique index (the
// table unchanged, ErrorPos the index), 3 for a failed write (or a record
// number whose counter SetAutoNum could not write), the index layer's error,
// or 2 when (with notify) the new count did not reach the header: the record
// is then taken out again.
int16_t AppendRec(FNr fileNo, bool notify, int16_t hint);
// Writes the record buffer over the current record; oldRec is the record as
// it was (RecordSize bytes). keysChanged: the current index's key changed.
// A failed index write gives 5 or 4 (ReplaceKeys) and writes nothing; so
// does a formula whose value its column cannot hold (compute: 81, recorded).
int16_t ReplaceRecord(FNr fileNo, const uint8_t* oldRec, bool& keysChanged, bool compute,
                      bool notify, bool checkEdit, int16_t hint);
// Deletes the current record, moving the last record into its place. The
// record's edit lock is taken first (3, error 105, when another station
// edits the record or this one edits another) and held until the
// deletion's movement-log entry is written.
// With notify, 2 when the lowered count did not reach the header (the
// record is deleted all the same; a journal's roll-back brings it back).
int16_t DelRec(FNr fileNo, bool notify, bool marks, int16_t hint);
// Gives the record buffer its auto-increment number / gives the number the
// last SetAutoNum drew back when the buffer still carries it and nobody took
// a later one (a SetAutoNum that failed drew none: nothing goes back).
// SetAutoNum's result: 0, 81 when no number is left, 2 when the counter
// could not be read from the header, or the failure of the counter's flag
// (nothing drawn; reported; AppendRec then refuses the next record with
// it), or 3 when the counter could not be written to
// the header (reported; AppendRec then refuses the record, whose number
// would be given out again), or kErrBulkCallRuns (nothing done) when host
// code inside a bulk call on the table asks (BulkRefuses): the append does
// not start.
// A table that no other process opens (not shared, opened for writing)
// keeps the counter in memory: SetAutoNum and DecAutoNum neither read nor
// write the header, which the next FlushFile (of a post, of a transaction's
// end) or the closing brings up to date, before any other process can read
// it.
int16_t SetAutoNum(FNr fileNo);
void DecAutoNum(FNr fileNo);
// A run of changes that drew the record ids first .. first + drawn - 1 was
// rolled back as a whole (none of its records stayed): the counter goes back
// to first when it still stands at first + drawn, so that nobody else drew
// a number from that range (each number is drawn once), and no record holds
// one of them (one another write gave a record meanwhile); otherwise it
// stays.
void GiveBackAutoNums(FNr fileNo, int32_t first, int32_t drawn);
// Writes the counter that the table keeps in memory to the header when the
// header lags behind it: 0, or 2 (recorded) when the write failed.
int16_t WriteAutoIncCounter(FNr fileNo);
// Admits record id `id` that a write brings into the record-id column of
// t's record in place of `was` (the number the append drew, or the one the
// record holds): the one rule for every route that writes an id. The same
// positive number costs nothing, except the number this descriptor drew
// when another writer may have given it to a record since the draw
// (another station changed the shared table, or a writer of this process
// let an id in): one search of
// the record-id index, and a number a record holds is refused as below and
// given up (DrawnAutoInc 0: no give-back hands it out again). Otherwise
// the id must be a positive number (else 81, recorded naming the column)
// that no record of t holds
// (else kErrDuplicateEntry, recorded naming the column, ErrorPos 0: the
// record-id index), and t's counter (descriptor and header) is set past
// it, so that no process draws it again (2 / 3, recorded, when the
// counter could not be read / written). Called under t's write lock by
// AppendRec and ReplaceRecord, before they write anything.
int16_t AdmitRecordId(FNr fileNo, int32_t id, int32_t was);
constexpr int16_t kErrDuplicateEntry = 30;
// Whether err, a record write's result on rel, is AdmitRecordId's refusal
// of an id another record holds (recorded naming the column; ErrorPos 0,
// the record-id index, which holds no unique keys).
inline bool RecordIdRefused(const TVdbRelation& rel, int16_t err) {
  return err == kErrDuplicateEntry && ErrorPos == 0 && rel.HasAutoInc;
}
// The auto-increment value of the record buffer / of record recNo.
int32_t AutoNr(FNr fileNo);
int32_t AutoLinkNummer(FNr fileNo, int32_t recNo);

// ---------------------------------------------------------------------------
// Change propagation.

// Takes in other processes' changes (the lock layer's re-read hook).
void FileUpdate(FNr fileNo, int32_t changeCounter, int32_t recordCount, uint16_t indexCount);
// Record count between the header and the descriptor (IO_Error tells).
void DoGetFileSize(FNr fileNo);
void DoPutFileSize(FNr fileNo);

}  // namespace vdb
