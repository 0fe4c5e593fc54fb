// The detached handle (see VdbDetachedCursor.h).
#include "engine/query/VdbDetachedCursor.h"

#include <memory>
#include <utility>

#include "engine/query/VdbResult.h"
#include "engine/storage/DeklaratErrors.h"

namespace vdb {

namespace {

// Whether cursor c holds something laid out for table t: t is its own
// table (a result set: one of its query's tables, whose record numbers and
// record images its rows keep), a column of it comes from t, or a
// condition, formula or embedded table it compiled reads t. A table that a
// table cursor only reaches through the link graph is not counted: such
// reads go through t's descriptor, which follows t's layout, and the link
// layer resolves its links again when t is closed or opened.
bool HoldsLayoutOf(const TCursor& c, FNr t) {
  if (c.TableNo == t) return true;
  TableSet compiled = c.FormulaSet | c.ConditionSet | c.EmbeddedSet | c.SavedFormulaSet;
  if (!c.IsTableCursor()) compiled |= c.RelationSet;
  if (InSet(compiled, static_cast<int8_t>(t))) return true;
  for (const TCursorColumn& col : c.Columns)
    if (col.TableNo == t) return true;
  return false;
}

// Whether cursor c is a detail of a detached handle.
bool FollowsDetached(const TCursor& c) {
  for (const int m : {static_cast<int>(c.MasterHandle), static_cast<int>(c.LinkOwner)}) {
    const TCursor* master = CursorInSlot(m);
    if (master != nullptr && master->IsDetached()) return true;
  }
  return false;
}

// Closes the cursor in slot h and puts the stand-in there.
void Detach(int h, int16_t code, const std::string& reason) {
  TCursor& c = *Browsers[h];
  // Written now, they would land in a table whose records were copied.
  c.PendingAppends.clear();
  c.Close();
  Browsers.Put(static_cast<size_t>(h),
               std::make_unique<TDetachedCursor>(static_cast<int16_t>(h), code, reason));
}

}  // namespace

void RefuseDetachedHandle(const TCursor& c) {
  const auto& d = static_cast<const TDetachedCursor&>(c);
  LastErrorCode = d.Code();
  LastErrorMsg = d.Reason();
  CutShortString(LastErrorMsg);
}

TDetachedCursor::TDetachedCursor(int16_t handle, int16_t code, std::string reason)
    : TCursor(handle, Role::Detached), code_(code), reason_(std::move(reason)) {}

int16_t TDetachedCursor::Refuse() const {
  RefuseDetachedHandle(*this);
  return CodeValue(ResultCode::InvalidTableHandle);
}

int16_t TDetachedCursor::GetMBRec(const std::string&, uint16_t, FNr&, int32_t&, uint16_t&) {
  return Refuse();
}
int32_t TDetachedCursor::GetRecordCount() { return Refuse(); }
int32_t TDetachedCursor::GetRecordNo() { return Refuse(); }
int16_t TDetachedCursor::ReadRel() { return Refuse(); }
int16_t TDetachedCursor::FirstRecNo(bool) { return Refuse(); }
int16_t TDetachedCursor::NextRecNo(bool) { return Refuse(); }
int16_t TDetachedCursor::GetDataType(int16_t) { return Refuse(); }
int32_t TDetachedCursor::GetPhysicalRecordNo() { return Refuse(); }
int16_t TDetachedCursor::First() { return Refuse(); }
int16_t TDetachedCursor::Last() { return Refuse(); }
int16_t TDetachedCursor::MoveBy(int32_t) { return Refuse(); }
int32_t TDetachedCursor::SetRecordNo(int32_t) { return Refuse(); }
int32_t TDetachedCursor::GetSequenceNo() { return Refuse(); }
int32_t TDetachedCursor::SetSequenceNo(int32_t) { return Refuse(); }
int16_t TDetachedCursor::GetRecordField(const uint8_t*, int32_t, int16_t, void*, int32_t,
                                        int32_t& hasValue) {
  hasValue = 0;
  return Refuse();
}
int16_t TDetachedCursor::GetCurrentField(int32_t, int16_t, void*, int32_t, int32_t& hasValue) {
  hasValue = 0;
  return Refuse();
}
int16_t TDetachedCursor::GetFieldAsString(const uint8_t*, const std::string&, char* buf,
                                          int32_t bufLen) {
  if (buf != nullptr && bufLen > 0) buf[0] = '\0';
  return Refuse();
}
int16_t TDetachedCursor::SetAccess(const std::string&, bool) { return Refuse(); }
int16_t TDetachedCursor::CompileSearch(const std::string&, std::string&) { return Refuse(); }
int32_t TDetachedCursor::SearchCode(std::string&, uint16_t, TSearchCallback, TRangeUse) {
  return Refuse();
}
int16_t TDetachedCursor::GotoMark(int32_t, bool) { return Refuse(); }

int DetachCursorsOf(FNr t, int16_t code, const std::string& reason) {
  int detached = 0;
  for (int h = 1; h <= kMaxCursors; ++h) {
    const TCursor* c = Browsers[h].get();
    if (c == nullptr || c->IsDetached() || !HoldsLayoutOf(*c, t)) continue;
    Detach(h, code, reason);
    ++detached;
  }
  // Details of a detached master, and details of those, until none is left.
  for (bool more = detached > 0; more;) {
    more = false;
    for (int h = 1; h <= kMaxCursors; ++h) {
      const TCursor* c = Browsers[h].get();
      if (c == nullptr || c->IsDetached() || !FollowsDetached(*c)) continue;
      Detach(h, code, reason);
      ++detached;
      more = true;
    }
  }
  return detached;
}

bool FlushPendingAppendsOf(FNr t) {
  for (int h = 1; h <= kMaxCursors; ++h) {
    TCursor* c = Browsers[h].get();
    if (c == nullptr || c->TableNo != t || c->PendingAppends.empty()) continue;
    ClrList(static_cast<int8_t>(h));
    if (!c->PendingAppends.empty()) return false;
  }
  return true;
}

}  // namespace vdb
