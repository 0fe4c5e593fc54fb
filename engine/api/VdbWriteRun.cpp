#include "engine/api/VdbWriteRun.h"

#include <exception>
#include <new>

#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbBrowser.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// The write lock is taken before the run's bulk call starts and released
// after it ended (members end in reverse order), as the engine's bulk calls
// do.
struct TableWriteRun::Unit {
  explicit Unit(FNr table)
      : t(table), lock(table), call(table, TBulkUnit::kJournaledEndedInHandlers) {}
  FNr t;
  ScopedWriteLock lock;
  BulkCall call;
};

TableWriteRun::TableWriteRun(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return;
  const FNr t = b->TableNo;
  unit_ = std::make_unique<Unit>(t);
  if (const int16_t e = unit_->call.StartError(); e != 0) {
    unit_.reset();
    if (e == kErrBulkCallRuns) {
      startError_ = -31;
      return;
    }
    SetLastError(static_cast<uint16_t>(e), TableAt(t).FileName);
    startError_ = -3;
  }
}

// The unit's bulk call rolls the run back while an exception leaves it.
TableWriteRun::~TableWriteRun() {
  if (unit_ != nullptr) (void)End();
}

int16_t TableWriteRun::End() {
  if (unit_ == nullptr) return 0;
  const FNr t = unit_->t;
  const int16_t e = unit_->call.End();
  unit_.reset();
  if (e == 0) return 0;
  SetLastError(static_cast<uint16_t>(e), TableAt(t).FileName);
  return -3;
}

TableWriteRun::Callout::Callout() : uncaught_(std::uncaught_exceptions()) {
  static_assert(sizeof(HostCallout) <= kHostBytes && alignof(HostCallout) <= 16,
                "the guard fits the room a callout has for it");
  new (host_) HostCallout();
}

TableWriteRun::Callout::~Callout() noexcept(false) {
  HostCallout* host = std::launder(reinterpret_cast<HostCallout*>(host_));
  // The guard ends (and gives the tables back) also when its check raises.
  ScopedExit end([host] { host->~HostCallout(); });
  if (std::uncaught_exceptions() > uncaught_) return;
  host->Returned();
}

}  // namespace vdb
