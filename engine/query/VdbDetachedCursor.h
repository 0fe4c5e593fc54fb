// The detached handle: what stands in the cursor registry for a table
// handle or result set whose table was rebuilt to another layout or closed
// under it by this process, until its owner deletes the handle.
//
// A cursor's record buffers, column positions, keys, compiled conditions and
// pending appends are all laid out for the table as it was when the cursor
// opened. Once the table's files are restructured, none of that fits the
// table that stands under the same number, and once the table is closed the
// next table opened takes its number; so the cursor is closed while its
// table is still the old one, and its slot takes a TDetachedCursor that
// keeps only the refusal: a code and the reason. Every call through the
// handle is then refused with -101 (the routines that change records answer
// the code: -101 after a restructuring, -17 after a closing, as for a table
// that is not open), the code and the reason as the last error; only
// deleting the handle succeeds.
// The slot stays taken meanwhile, so that the handle number cannot come to
// name a new cursor (on another table) behind its owner's back.
//
// The stand-in depends on no table (table number 0, empty sets, no
// columns), so the walks over every cursor that follow a table's changes
// pass it by. All state is process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/query/VdbCursor.h"

namespace vdb {

class TDetachedCursor final : public TCursor {
 public:
  TDetachedCursor(int16_t handle, int16_t code, std::string reason);

  // What the routines that change records answer through the handle (and
  // the last error's code), and why.
  int16_t Code() const { return code_; }
  const std::string& Reason() const { return reason_; }

  int16_t GetMBRec(const std::string&, uint16_t, FNr&, int32_t&, uint16_t&) override;
  void SetToRelations(bool) override {}
  void GetFromRelations() override {}
  int32_t GetRecordCount() override;
  int32_t GetRecordNo() override;
  int16_t ReadRel() override;
  int16_t FirstRecNo(bool) override;
  int16_t NextRecNo(bool) override;
  bool CanModify() override { return false; }
  int16_t GetDataType(int16_t) override;
  int32_t GetPhysicalRecordNo() override;
  int16_t First() override;
  int16_t Last() override;
  int16_t MoveBy(int32_t) override;
  int32_t SetRecordNo(int32_t) override;
  bool IsSequenced() override { return false; }
  int32_t GetSequenceNo() override;
  int32_t SetSequenceNo(int32_t) override;
  void GetRecord(uint8_t*) override {}
  int16_t GetRecordField(const uint8_t*, int32_t, int16_t, void*, int32_t, int32_t&) override;
  int16_t GetCurrentField(int32_t, int16_t, void*, int32_t, int32_t&) override;
  int16_t GetFieldAsString(const uint8_t*, const std::string&, char*, int32_t) override;
  int16_t SetAccess(const std::string&, bool) override;
  void RecordDeleted(FNr, int32_t, int32_t) override {}
  void Update() override {}
  void RelationEmptied(FNr) override {}
  int16_t CompileSearch(const std::string&, std::string&) override;
  int32_t SearchCode(std::string&, uint16_t, TSearchCallback, TRangeUse) override;
  int16_t GotoMark(int32_t, bool) override;

 private:
  // -101, with the code and the reason recorded.
  int16_t Refuse() const;

  int16_t code_;
  std::string reason_;
};

// Closes every cursor that holds something laid out for table t (its own
// table, a column of it, a compiled condition, formula or embedded table
// that reads t) while t is still the table it opened on, and puts a
// TDetachedCursor with `code` and `reason` into its slot; then, in turn,
// every cursor made a detail of a cursor detached so. Appends still pending
// are not written by the closing: a caller that keeps t's records writes
// them first (FlushPendingAppendsOf). The number of handles detached.
int DetachCursorsOf(FNr t, int16_t code, const std::string& reason);

// Writes the pending appends of every cursor on table t (ClrList), so that
// none is held in a layout the table is about to give up. True when none is
// left pending (the last error tells why one could not be written).
bool FlushPendingAppendsOf(FNr t);

}  // namespace vdb
