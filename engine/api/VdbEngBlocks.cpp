// The engine API's memo and blob transfers in blocks: the Init and Done
// routines on a table handle and a column, and the block routines, which
// work on the process's one open transfer of their kind.
#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"

namespace vdb {

namespace calls {

int32_t VdbTableInitGetMemo(int8_t table, const char* columnName) {
  if (!ValidCursorHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  return Browsers[table]->InitGetMemo(ApiText(columnName));
}

// Reads the next block of the memo transfer that VdbTableInitGetMemo opened; no table handle is
// passed.
int16_t VdbTableGetMemoBlock(char* buffer, int16_t size) {
  // A null buffer or a size of zero or less returns 0 without touching the open transfer.
  if (buffer == nullptr || size <= 0) return 0;
  return GetNBytes(size, buffer);
}

// Ends the memo read; takes no handle, since only one memo read is open at a time.
void VdbTableDoneGetMemo() { ExitMemoGet(); }

int16_t VdbTableInitPutMemo(int8_t table, const char* columnName) {
  // EditCursor gives null when the handle cannot be edited, and EditCursorError then supplies the
  // matching error code.
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->InitPutMemo(ApiText(columnName)) : EditCursorError(table);
}

int16_t VdbTablePutMemoBlock(const char* buffer, int16_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  return PutNBytes(size, buffer);
}

// Unlike the read side, finishing a write needs the table and column again, because the browser's
// DonePutMemo does the finishing.
int16_t VdbTableDonePutMemo(int8_t table, const char* columnName) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->DonePutMemo(ApiText(columnName)) : EditCursorError(table);
}

int32_t VdbTableInitGetBlob(int8_t table, const char* columnName) {
  if (!ValidCursorHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  return Browsers[table]->InitGetBlob(ApiText(columnName));
}

// A non-negative result from GetNBytesFromBlob is the count of bytes read; a negative one is a
// read failure.
int16_t VdbTableGetBlobBlock(void* buffer, int16_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  const int16_t got = GetNBytesFromBlob(size, buffer);
  if (got >= 0) return got;
  // A block that could not be read is no end of the blob.
  SetLastError(static_cast<uint16_t>(BlobError), ValidRltnHdl(GetBlob) ? BlobFileName(GetBlob) : "");
  return VDB_READ_ERROR;
}

// Closes the blob read first, then clears F_Memo on the GetBlob relation if its handle is still
// valid.
void VdbTableDoneGetBlob() {
  ExitBlobGet();
  if (ValidRltnHdl(GetBlob)) SetFlag(GetBlob, F_Memo, false, false);
}

int16_t VdbTableInitPutBlob(int8_t table, const char* columnName, int32_t size) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  // The handle is checked before the size, so an invalid handle reports its own error even when
  // the size is negative.
  if (size < 0) return VDB_COULD_NOT_WRITE_RECORD;
  return b->InitPutBlob(ApiText(columnName), size);
}

int16_t VdbTablePutBlobBlock(const void* buffer, int16_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  return PutNBytesToBlob(size, buffer);
}

int16_t VdbTableDonePutBlob(int8_t table, const char* columnName) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->DonePutBlob(ApiText(columnName)) : EditCursorError(table);
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int32_t VdbTableInitGetMemo(int8_t table, const char* columnName) {
  // Each entrance forwards its arguments unchanged to the routine of the same name in calls,
  // through Entered.
  return Entered(calls::VdbTableInitGetMemo, table, columnName);
}
int16_t VdbTableGetMemoBlock(char* buffer, int16_t size) {
  return Entered(calls::VdbTableGetMemoBlock, buffer, size);
}
// Returning Entered's result from a void function is legal because Entered returns void here.
void VdbTableDoneGetMemo() { return Entered(calls::VdbTableDoneGetMemo); }
int16_t VdbTableInitPutMemo(int8_t table, const char* columnName) {
  return Entered(calls::VdbTableInitPutMemo, table, columnName);
}
int16_t VdbTablePutMemoBlock(const char* buffer, int16_t size) {
  return Entered(calls::VdbTablePutMemoBlock, buffer, size);
}
int16_t VdbTableDonePutMemo(int8_t table, const char* columnName) {
  return Entered(calls::VdbTableDonePutMemo, table, columnName);
}
int32_t VdbTableInitGetBlob(int8_t table, const char* columnName) {
  return Entered(calls::VdbTableInitGetBlob, table, columnName);
}
int16_t VdbTableGetBlobBlock(void* buffer, int16_t size) {
  return Entered(calls::VdbTableGetBlobBlock, buffer, size);
}
void VdbTableDoneGetBlob() { return Entered(calls::VdbTableDoneGetBlob); }
int16_t VdbTableInitPutBlob(int8_t table, const char* columnName, int32_t size) {
  return Entered(calls::VdbTableInitPutBlob, table, columnName, size);
}
int16_t VdbTablePutBlobBlock(const void* buffer, int16_t size) {
  return Entered(calls::VdbTablePutBlobBlock, buffer, size);
}
int16_t VdbTableDonePutBlob(int8_t table, const char* columnName) {
  return Entered(calls::VdbTableDonePutBlob, table, columnName);
}

}  // namespace vdb
