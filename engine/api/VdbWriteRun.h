// TableWriteRun: a run of many record changes made through one table
// handle, held together as one journaled unit of the handle's table.
//
// For callers outside the engine that change a table record by record (the
// batch move component's transfer from a data set) but want what the
// engine's own bulk calls have: the table's write lock is taken once for the
// whole run, the record layer holds the index pages and the record count
// back until the run ends, and the journal of the unit covers every change,
// so that a process killed inside the run leaves the table as it was before
// it. The end of the run writes what was held back and releases the lock;
// an exception that leaves the run's scope rolls the run back instead, so
// that the table is as before it. A caller that keeps the changes made
// before a failure (a record the table refused) calls End before the
// exception passes on.
//
// Code that is not part of the run (the caller's progress handler) runs
// inside a Callout: while one lives, a change of the run's table is refused
// as another cursor's during an engine bulk call (a post, an append or a
// deletion -31, a memo or blob -25), and can be made after the run.
//
// Lives on the stack of the routine that makes the changes; not copyable.
// Nothing happens for a handle that is no cursor on an open table, nor
// while a transaction already runs on the table (the changes are part of
// it, and its own end commits or rolls them back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vdb {

class TableWriteRun {
 public:
  explicit TableWriteRun(int8_t table);
  // Ends a run that is still open: committed (a failure of that end is not
  // reported), or rolled back when an exception leaves the run's scope.
  ~TableWriteRun();
  TableWriteRun(const TableWriteRun&) = delete;
  TableWriteRun& operator=(const TableWriteRun&) = delete;

  // 0 when the run is open (or nothing was needed); -3 when the journal
  // could not be started, -31 when this is code running inside another
  // run or bulk call on the table: the run must then change nothing. The
  // last error is set.
  int16_t StartError() const { return startError_; }
  // Ends the run (later calls do nothing): 0, or -3 when what was held back
  // could not be written (the run is then rolled back), with the last error
  // set. A change of the run that an exception left half done (inside the
  // engine) makes the end a roll-back.
  int16_t End();

  // Marks code that is not part of any run while it lives (see above); the
  // engine's own host code guard, so that the code also leaves the run's
  // table and the engine's state as it found them. Its end raises the
  // guard's failed check when the code left the engine's save stack
  // changed (and nothing else raises meanwhile).
  class Callout {
    static constexpr size_t kHostBytes = 512;

   public:
    Callout();
    ~Callout() noexcept(false);
    Callout(const Callout&) = delete;
    Callout& operator=(const Callout&) = delete;

   private:
    // The engine's guard, made in place (a callout made once per record
    // allocates nothing); room enough for it is checked where it is made.
    alignas(16) unsigned char host_[kHostBytes];
    int uncaught_;
  };

 private:
  struct Unit;
  std::unique_ptr<Unit> unit_;
  int16_t startError_ = 0;
};

}  // namespace vdb
