// Internal routines and state of the engine API's units (VdbEng,
// VdbEngRltn, VdbEngIndex, VdbEngTable, VdbEngHooks): text in and out of
// callers' buffers, handle checks, the statement list, the result-code
// table, the lock layer's re-read hook and the module start. Programs use
// engine/api/VdbEng.h; only the API's units and their tests include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/query/VdbResult.h"
#include "engine/storage/Deklarat.h"
#include "engine/api/VdbTypes.h"

namespace vdb {

// Zero-terminated text in: a short string (at most maxLen characters; a
// null pointer gives the empty text).
std::string ApiText(const char* text, size_t maxLen = kShortStringMax);
// Text out: at most bufLen characters of s and a zero into buffer (bufLen
// + 1 bytes). A null buffer is left alone; a negative bufLen writes only the
// zero.
void CopyToBuffer(const std::string& s, char* buffer, int32_t bufLen);

// The API's answer for r: its code; a failure with a text also becomes the
// last error (VdbGetLastError gives the code and the text).
int16_t ApiResult(const Result& r);
// The API's answer for the exception being handled (call only inside a
// catch block): ResultOfCurrentException, where an exception of the engine
// or the standard library gets the code `otherwise`, through ApiResult. The
// exception's text reaches the caller as the last-error text.
int16_t ApiException(ResultCode otherwise = ResultCode::EngineError) noexcept;

// A number as the routines write it into callers' buffers: min(decimals,
// 11) decimals (a negative count as 0), the current decimal character, no
// thousands separator, no padding.
std::string NumberText(double value, int16_t decimals);

// Compiled p-code as callers hold it: a short string, its length in the
// first byte and then the code (which may hold zero bytes). A null pointer
// gives the empty code.
std::string ShortStringCode(const uint8_t* code);
// code into a caller's short string of maxLen + 1 bytes; false (nothing
// written) when code is longer than maxLen.
bool CodeToShortString(const std::string& code, uint8_t* out, int32_t maxLen);

// A handle of the cursor registry, a table cursor or a result set; false for
// a detached handle (its refusal recorded, see LiveCursor).
bool ValidCursorHdl(int32_t handle);
// Whether handle h is detached (its refusal recorded): a routine that falls
// back on the current table for a handle that names no cursor refuses it.
bool DetachedHdl(int32_t handle);

class TBrowser;
// The table cursor of handle h when its table is open; null otherwise (a
// bad handle, a query result set, a closed table). The routines that change
// records take their cursor through it.
TBrowser* EditCursor(int8_t h);
// Why EditCursor gave none: -17 for a table cursor whose table was closed
// (a detached handle's own code), else -101.
int16_t EditCursorError(int8_t h);

// The base of the objects in the statement list, which owns them.
class TVdbObject {
 public:
  TVdbObject() = default;
  TVdbObject(const TVdbObject&) = delete;
  TVdbObject& operator=(const TVdbObject&) = delete;
  virtual ~TVdbObject() = default;
};
// The statements: handle h is slot h - 1; deleted statements leave null
// slots that later statements reuse. Created by StartVdbEng.
extern std::unique_ptr<std::vector<std::unique_ptr<TVdbObject>>> StatementList;
bool ValidStmtHdl(int32_t handle);

// Record count of an open table; for a table kept only in its first index,
// the count stored with that index (0 when it cannot be opened).
int32_t RelationRecordCount(FNr rltn);
// Number of the index named `name` (case ignored, cut to 44), searched from
// index 0 with a record-id column, else from 1; -1 when none.
int16_t IndexNoByName(FNr rltn, const std::string& name);

// What a move without a transaction keeps of its rows when it fails: a
// batch move those before any failure; a statement (INSERT ... SELECT)
// those before a refused row, while a failed read or write rolls it back.
enum class MoveKeeps { kRowsBeforeAnyFailure, kRowsBeforeARefusal };

// VdbTableBatchMove (VdbEngBatchMove) that also tells, in appended, the rows
// appended that stay appended: those before a refused row too, none when
// the run was rolled back.
int32_t BatchMoveCounted(int8_t dest, int8_t source, const int16_t* fieldMap, int32_t mode,
                         bool useTransaction, TVdbProgress progress, int32_t& appended,
                         MoveKeeps keeps);

// ---------------------------------------------------------------------------
// Record copies between two open tables (VdbEngTransfer).

// One pair of a field map: record column numbers of the source and of the
// destination table.
struct TFieldPair {
  uint16_t Src = 0;
  uint16_t Dst = 0;
};
using TFieldMap = std::vector<TFieldPair>;
constexpr size_t kMaxFieldPairs = 1000;
// Whether a value of a column of type srcType may be copied into a column
// of type dstType: the same value class, a link or relation column or a memo
// fed from a string, or string and number either way.
bool ClassesFit(uint8_t srcType, uint8_t dstType);
// Pairs every shown column of d (the record-id column only with
// includeAutoInc) with the column of s of the same label whose class fits;
// in d's column order.
TFieldMap FieldMapByLabels(FNr s, FNr d, bool includeAutoInc);
// Copies s's record buffer into d's along map. Pass 1 copies every pair but
// the link and relation columns fed from text; pass 2 the pairs into formula
// columns among those; pass 3 the pairs into formula columns and the link
// and relation columns fed from text (resolving the text). 0, or the
// error that stops the pass: kIoReadError when a memo or blob could not be
// copied, kErrRangeOverflow (recorded) for a value its column cannot hold.
int16_t CopyRecordPass(FNr s, FNr d, const TFieldMap& map, int pass);
// Appends every record of s, in record-number order unless keepAccess, to
// d along the map (by labels when ready is null) when condition (compiled,
// empty: all) holds. Record ids are kept when both tables have a record-id
// column of the same label and d is empty. error: 0 or the engine error
// that stopped the run; a progress answer of 1 stops it too. The number of
// records written.
int32_t TransferRecords(FNr s, FNr d, const TFieldMap* ready, TVdbProgress progress,
                        int16_t& error, const std::string& condition, bool useTransaction,
                        bool keepAccess);

// The result-code table: 100 slots of (code, text), filled in order.
struct TErrorTableEntry {
  int16_t Code = 0;
  std::string Msg;
};
constexpr int kErrorTableSize = 100;
// The number of slots in use.
int32_t ErrorMessageCount();
// Stores (code, text) in the next slot; past the 100th raises
// EAssertionFailed naming this module.
void AddErrorMessage(int16_t code, const std::string& text);
// Fills the table with the 51 result codes (slot 0 "Unknown error").
void BuildErrorTable();

// The lock layer's re-read hook: takes in the other station's changes and
// marks every cursor that depends on the table.
void UpdateFileAndCursors(FNr fileNo, int32_t changeCounter, int32_t recordCount,
                          uint16_t indexCount);

// Module start, last in the engine start (after the cursor module): empties
// the cursor registry, builds the result-code table, creates the statement
// list and fills the hooks of the record layer (ReplaceMarks), the lock
// layer (UpdateFile) and the language (table handles, marks and stars,
// record copies, blob embedding). The hooks are installed on every call, so
// a lower module started again cannot leave its defaults in place; the rest
// runs once however often it is called. StopVdbEng undoes it at the matching
// call and frees the statement list.
void StartVdbEng();
void StopVdbEng();

}  // namespace vdb
