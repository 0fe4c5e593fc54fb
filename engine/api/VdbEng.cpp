/*
 * Holds the engine API's frame layer: the table of result texts, the last-error bookkeeping, the
 * handle checks shared by the other API units, and the layer's start and stop. Each public routine
 * at the end is a thin entrance that hands its arguments to the `calls::` routine of the same name
 * through `Entered`. `StartVdbEng` installs the record and file hooks on every call, but builds
 * the error table and the statement list only on its first unmatched call. `StopVdbEng` frees the
 * statement list when the calls balance. Failures reach programs through `ApiResult` and
 * `ApiException`, which fill `LastErrorCode` and `LastErrorMsg` for `VdbGetLastError` to read and
 * clear.
 */
#include "engine/api/VdbEng.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/api/VdbEngHooks.h"  // language hooks (StartVdbEng)
#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// Statement handle h lives in slot h - 1; a null slot is no statement. The list is null outside a
// start/stop bracket, so `ValidStmtHdl` then refuses every handle.
std::unique_ptr<std::vector<std::unique_ptr<TVdbObject>>> StatementList;
namespace {
// Only the first `ErrorTableCount` entries are meaningful; `BuildErrorTable` clears the rest.
TErrorTableEntry ErrorTable[kErrorTableSize];
int32_t ErrorTableCount = 0;  // slots in use
}  // namespace

int32_t ErrorMessageCount() { return ErrorTableCount; }

namespace {

// Counts nested starts, so only the outermost `StopVdbEng` frees what the first `StartVdbEng`
// made.
int startCount = 0;  // StartVdbEng calls not yet matched by StopVdbEng

// The result codes and their texts, in the order of the table.
struct TResultText {
  int16_t Code;
  const char* Text;
};
// The first entry (code 1, "Unknown error") becomes `ErrorTable[0]`, which `VdbGetErrorMsg` gives
// for any code without an entry of its own.
constexpr TResultText kResultTexts[] = {
    {1, "Unknown error"},
    {0, "No error"},
    {-1, "Cannot open table"},
    {-2, "Out of memory"},
    {-3, "Cannot not open module"},
    {-5, "Record is invalid"},
    {-7, "Invalid expression"},
    {-10, "Unknown table column"},
    {-11, "The record does not exist"},
    {-12, "Invalid password"},
    {-14, "Could not create relation"},
    {-15, "Invalid access"},
    {-16, "The index given does not exist"},
    {-17, "Invalid relation handle"},
    {-18, "Invalid index definition"},
    {-19, "Function can not be called in this context"},
    {-20, "Could not delete record"},
    {-21, "Restructuring relation failed"},
    {-22, "Relation does not have a record id column"},
    {-23, "Column has not the correct data type"},
    {-25, "Could not write record to table"},
    {-26, "Record hurts index uniqueness"},
    {-27, "The index is still in use"},
    {-30, "The relation is read only"},
    {-31, "The record is locked by another application"},
    {-32, "Index is not available"},
    {-33, "Record is null"},
    {-38, "Record is unchanged"},
    {-39, "Import from ODBC data sources is not supported"},
    {-40, "The procedure does not exist"},
    {-41, "The module does not exist"},
    {-42, "The procedure already exists"},
    {-43, "The identifier is not a valid VireoDB identifier"},
    {-44, "Search-condition is invalid"},
    {-45, "The relation is already open"},
    {-46, "The query is not valid"},
    {-47, "Relation is already locked"},
    {-48, "Cannot delete index"},
    {-49, "Could not close relation"},
    {-50, "Invalid equate join"},
    {-51, "Could not delete relation"},
    {-52, "Relation table (*.rel) not found"},
    {-53, "One of the parameters for the SQL command is invalid"},
    {-100, "Error in VireoDB Engine"},
    {-101, "The table handle is invalid"},
    {-102, "Internal error"},
    {-104, "The statement handle is invalid"},
    {-201, "Error while reading from table"},
    {-203, "Unspecified error"},
    {-204, "Export failed"},
    {-205, "Import failed"},
};

// The record layer's ReplaceMarks hook.
void ReplaceCursorMarks(int8_t fileNo, int32_t deleted, int32_t moved) {
  // Forwards the record layer's notice of a deletion to the cursor registry, so cursors' marks
  // follow the renumbered records.
  CursorsRecordDeleted(fileNo, deleted, moved);
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts in and out.

std::string ApiText(const char* text, size_t maxLen) {
  // A null text reads as the empty text.
  if (text == nullptr) return std::string();
  // Stops at the first zero byte or at the smaller of `maxLen` and `kShortStringMax` characters.
  // For example, `UserName` with `maxLen` 40 keeps at most 40 characters even without a
  // terminator.
  const size_t limit = std::min(maxLen, static_cast<size_t>(kShortStringMax));
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return std::string(text, n);
}

// Writes at most `bufLen` characters and then a zero at `buffer[n]`, so the buffer must hold
// `bufLen + 1` bytes. A `bufLen` of 0 or below writes only the zero; a null buffer writes nothing.
void CopyToBuffer(const std::string& s, char* buffer, int32_t bufLen) {
  if (buffer == nullptr) return;
  const size_t n = bufLen <= 0 ? 0 : std::min<size_t>(s.size(), static_cast<size_t>(bufLen));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

// ---------------------------------------------------------------------------
// Results.

// The named codes are the API's numbers.
static_assert(CodeValue(ResultCode::CannotOpenTable) == VDB_CANNOT_OPEN_TABLE);
// The build fails if a `ResultCode` and its API constant ever drift apart.
static_assert(CodeValue(ResultCode::InvalidTableHandle) == VDB_INVALID_TABLE_HANDLE);
static_assert(CodeValue(ResultCode::OutOfMemory) == VDB_OUT_OF_MEMORY);
static_assert(CodeValue(ResultCode::InvalidRecord) == VDB_INVALID_RECORD);
static_assert(CodeValue(ResultCode::InvalidExpression) == VDB_INVALID_EXPRESSION);
static_assert(CodeValue(ResultCode::UnknownColumn) == VDB_UNKNOWN_COLUMN);
static_assert(CodeValue(ResultCode::RecordDoesntExist) == VDB_RECORD_DOESNT_EXIST);
static_assert(CodeValue(ResultCode::InvalidAccess) == VDB_INVALID_ACCESS);
static_assert(CodeValue(ResultCode::IncorrectType) == VDB_INCORRECT_TYPE);
static_assert(CodeValue(ResultCode::CouldNotWriteRecord) == VDB_COULD_NOT_WRITE_RECORD);
static_assert(CodeValue(ResultCode::RecordLocked) == VDB_RECORD_LOCKED);
static_assert(CodeValue(ResultCode::RecordUnchanged) == VDB_RECORD_UNCHANGED);
static_assert(CodeValue(ResultCode::SearchConditionInvalid) == VDB_SEARCH_CONDITION_INVALID);
static_assert(CodeValue(ResultCode::InvalidQuery) == VDB_INVALID_QUERY);
static_assert(CodeValue(ResultCode::InvalidEquateJoin) == VDB_INVALID_EQUATE_JOIN);
static_assert(CodeValue(ResultCode::InvalidParameter) == VDB_INVALID_PARAMETER);
static_assert(CodeValue(ResultCode::EngineError) == VDB_ENGINE_ERROR);
static_assert(CodeValue(ResultCode::ReadError) == VDB_READ_ERROR);
static_assert(CodeValue(ResultCode::UnspecifiedError) == VDB_UNSPECIFIED_ERROR);

// Only a failure that carries a text replaces the last error; a failure without text leaves the
// previous last error in place. The result value is returned in every case.
int16_t ApiResult(const Result& r) {
  if (!r.Ok() && !r.Text().empty()) {
    LastErrorCode = r.Value();
    LastErrorMsg = r.Text();
    CutShortString(LastErrorMsg);
  }
  return r.Value();
}

// Turns the exception being handled into an API result: the generic engine error is replaced by
// the caller's `otherwise` code, and any more specific code is kept. If recording the text itself
// throws, the bare code is returned and the last error is left unchanged.
int16_t ApiException(ResultCode otherwise) noexcept {
  const Result r = ResultOfCurrentException();
  const ResultCode code = r.Code() == ResultCode::EngineError ? otherwise : r.Code();
  try {
    return ApiResult(Result(code, r.Text()));
  } catch (...) {
    return CodeValue(code);  // no memory left for the text
  }
}

// ---------------------------------------------------------------------------
// Frame routines.

namespace calls {

int16_t VdbGetVersion() { return kVdbVersion; }

// Read-and-clear: a second call right after returns 0 and an empty text.
int16_t VdbGetLastError(char* buffer, uint16_t bufLen) {
  const int16_t code = LastErrorCode;
  LastErrorCode = 0;
  CopyToBuffer(LastErrorMsg, buffer, bufLen);
  LastErrorMsg.clear();
  return code;
}

// The recorded position is 1-based, hence the -1. Unlike `VdbGetLastError`, nothing is cleared.
int16_t VdbGetLastErrorPos(char* buffer, uint16_t bufLen) {
  CopyToBuffer(LastError.Text, buffer, bufLen);
  return static_cast<int16_t>(LastError.Pos - 1);
}

// Searches linearly and takes the first entry with the code. A code that is missing (for example
// -999) falls back to entry 0, and to the literal text only while the table is still empty before
// the first start.
void VdbGetErrorMsg(int32_t code, char* buffer, int32_t bufLen) {
  const std::string* text = ErrorTableCount > 0 ? &ErrorTable[0].Msg : nullptr;
  for (int32_t i = 0; i < ErrorTableCount; ++i) {
    if (ErrorTable[i].Code == code) {
      text = &ErrorTable[i].Msg;
      break;
    }
  }
  CopyToBuffer(text != nullptr ? *text : std::string("Unknown error"), buffer, bufLen);
}

int16_t VdbPushState() {
  PushFileState();
  return 0;
}

// A pop without its matching push raises from the save stack rather than returning a code.
int16_t VdbPopState() {
  PopFileState();
  return 0;
}

// The `memset` leaves `ReadOnlyDirs` empty and every unused byte zero. Each length is the array
// size minus one so the terminator fits: for `SharedDirs[257]` at most 256 characters, plus the
// zero at index 256.
void VdbGetDefaultNetParams(TVdbNetParams& params) {
  std::memset(&params, 0, sizeof params);
  CopyToBuffer("AUTO", params.SharedDirs, sizeof params.SharedDirs - 1);
  std::string dir;
  // A private directory that cannot be determined gives the empty text.
  if (!GetPrivateDir(dir)) dir.clear();
  CopyToBuffer(dir, params.PrivateDir, sizeof params.PrivateDir - 1);
  params.StationId = NewStationNumber();
  CopyToBuffer("Undefined", params.UserName, sizeof params.UserName - 1);
}

// The user name is cut to 40 characters, and each other text to its array size (and
// `kShortStringMax`) by `ApiText`.
void VdbSetNetParams(const TVdbNetParams& params) {
  InitNet(params.StationId,
          ApiText(params.UserName, 40),
          ApiText(params.SharedDirs, sizeof params.SharedDirs),
          ApiText(params.ReadOnlyDirs, sizeof params.ReadOnlyDirs),
          ApiText(params.PrivateDir, sizeof params.PrivateDir));
}

int16_t VdbGetNetMonitorInfo(int8_t table, int16_t& users, int16_t& waiters, int16_t& lockState,
                             char* buffer, uint16_t bufLen) {
  if (!ValidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  // The table number comes from the cursor, so a cursor whose table number is no longer valid
  // gives -17 rather than -101.
  const FNr t = Browsers[table]->TableNo;
  if (!ValidRltnHdl(t)) return VDB_INVALID_RELATION_HANDLE;
  // The lock layer counts the buffer length in 16 bits with a sign.
  const int16_t length = static_cast<int16_t>(std::min<uint16_t>(bufLen, INT16_MAX));
  GetMonitorInfo(t, users, waiters, lockState, buffer, length);
  return VDB_OK;
}

// Stored as given, without checks; only files created afterwards use them.
void VdbSetSystemSettings(int16_t indexPageSize, int16_t blobBlockSize) {
  DefIndPageSize = indexPageSize;
  DefBlobBlockSize = blobBlockSize;
}

void VdbSetProjectDir(const char* dir) { ProjectDir = ApiText(dir); }

}  // namespace calls

// ---------------------------------------------------------------------------
// Internal routines.

bool ValidCursorHdl(int32_t handle) { return LiveCursor(handle) != nullptr; }

// True only for an occupied slot whose cursor is detached, after the refusal has been reported for
// it. An empty slot or a live cursor gives false.
bool DetachedHdl(int32_t handle) {
  const TCursor* c = CursorInSlot(handle);
  if (c == nullptr || !c->IsDetached()) return false;
  RefuseDetachedHandle(*c);
  return true;
}

// Accepts handles 1 to the list size whose slot holds a statement.
bool ValidStmtHdl(int32_t handle) {
  return StatementList != nullptr && handle >= 1 &&
         handle <= static_cast<int32_t>(StatementList->size()) &&
         (*StatementList)[static_cast<size_t>(handle - 1)] != nullptr;
}

// A negative stored count with at least one user index is answered by index 1's own count, and 0
// when that index cannot be opened. Otherwise the stored count is returned as it is.
int32_t RelationRecordCount(FNr rltn) {
  if (!ValidRltnHdl(rltn)) return 0;
  TVdbRelation& rel = TableAt(rltn);
  if (rel.RecordCount < 0 && rel.LastIndex >= 1) {
    if (!CheckIndexOpen(rltn, 1, false) || rel.Indexes[1] == nullptr) return 0;
    return rel.Indexes[1]->RecordCount();
  }
  return rel.RecordCount;
}

int16_t IndexNoByName(FNr rltn, const std::string& name) {
  if (!ValidRltnHdl(rltn)) return -1;
  TVdbRelation& rel = TableAt(rltn);
  // The name is cut to 44 characters and compared with each index's file name without regard to
  // case. Index 0 takes part only in a table with a record-id column, and the search stops at
  // `LastIndex` or `kMaxIndexes`.
  const std::string wanted = name.substr(0, 44);
  for (int i = rel.HasAutoInc ? 0 : 1; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel.Indexes[i];
    if (d != nullptr && StrCmpIAnsi(d->FileName, wanted) == 0) return static_cast<int16_t>(i);
  }
  return -1;
}

void AddErrorMessage(int16_t code, const std::string& text) {
  // Raises the failed check once all `kErrorTableSize` slots are used; the message is cut to
  // `kShortStringMax` characters.
  Check(ErrorTableCount < kErrorTableSize, "Error table full in VdbEng");
  ErrorTable[ErrorTableCount].Code = code;
  ErrorTable[ErrorTableCount].Msg = text.substr(0, kShortStringMax);
  ++ErrorTableCount;
}

// Rebuilds from `kResultTexts` alone, so messages added by `AddErrorMessage` before a restart are
// dropped.
void BuildErrorTable() {
  for (auto& e : ErrorTable) e = TErrorTableEntry{};
  ErrorTableCount = 0;
  for (const TResultText& r : kResultTexts) AddErrorMessage(r.Code, r.Text);
}

// After the file layer records the change, every browser on that file is marked dirty. The file
// number is narrowed to the browsers' 8-bit form.
void UpdateFileAndCursors(FNr fileNo, int32_t changeCounter, int32_t recordCount,
                          uint16_t indexCount) {
  FileUpdate(fileNo, changeCounter, recordCount, indexCount);
  DoSetDirtyBrowsers(static_cast<int8_t>(fileNo), 0);
}

// ---------------------------------------------------------------------------
// Start and stop. The engine modules seed their own random generators when
// they start, so nothing is left to seed here.

void StartVdbEng() {
  // The hooks go in on every call: a lower module started again (the record
  // layer puts its own re-read hook back) must not leave the cursors unmarked.
  ReplaceMarks = ReplaceCursorMarks;
  // --- language hooks (section: engine API hooks)
  InstallLanguageHooks();
  // --- (end of section: engine API hooks)
  UpdateFile = UpdateFileAndCursors;
  // Only the first unmatched call clears the cursor registry, resets the primary table, builds the
  // error table and makes an empty statement list.
  if (startCount++ > 0) return;
  Browsers.ClearAll();
  PrimaryTable = 0;
  BuildErrorTable();
  StatementList = std::make_unique<std::vector<std::unique_ptr<TVdbObject>>>();
}

// A stop without a start is ignored. Only the stop that balances the first start frees the
// statements; the error table stays filled.
void StopVdbEng() {
  if (startCount == 0) return;
  if (--startCount > 0) return;
  StatementList.reset();
}

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbGetVersion() { return Entered(calls::VdbGetVersion); }
// Each entrance passes its arguments unchanged to the `calls::` routine through `Entered` and
// returns what that routine returns.
int16_t VdbGetLastError(char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbGetLastError, buffer, bufLen);
}
int16_t VdbGetLastErrorPos(char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbGetLastErrorPos, buffer, bufLen);
}
void VdbGetErrorMsg(int32_t code, char* buffer, int32_t bufLen) {
  return Entered(calls::VdbGetErrorMsg, code, buffer, bufLen);
}
int16_t VdbPushState() { return Entered(calls::VdbPushState); }
int16_t VdbPopState() { return Entered(calls::VdbPopState); }
void VdbGetDefaultNetParams(TVdbNetParams& params) {
  return Entered(calls::VdbGetDefaultNetParams, params);
}
void VdbSetNetParams(const TVdbNetParams& params) {
  return Entered(calls::VdbSetNetParams, params);
}
int16_t VdbGetNetMonitorInfo(int8_t table, int16_t& users, int16_t& waiters, int16_t& lockState,
                             char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbGetNetMonitorInfo, table, users, waiters, lockState, buffer, bufLen);
}
void VdbSetSystemSettings(int16_t indexPageSize, int16_t blobBlockSize) {
  return Entered(calls::VdbSetSystemSettings, indexPageSize, blobBlockSize);
}
void VdbSetProjectDir(const char* dir) { return Entered(calls::VdbSetProjectDir, dir); }

}  // namespace vdb
