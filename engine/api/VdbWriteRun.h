// TableWriteRun: a run of many record changes made through one table
// handle, held together as one journaled unit of the handle's table.
//
// For callers outside the engine that change a table record by record (the
// batch move component's transfer from a data set) but want what the
// engine's own bulk calls have: the table's write lock is taken once for the
// whole run, the record layer holds the index pages and the record count
// back until the run ends, and the journal of the unit covers every change,
// so that a process killed inside the run leaves the table as it was before
// it. Each change made inside the run is committed with the run (a change
// that fails keeps the changes before it); the end of the run writes what
// was held back and releases the lock.
//
// Lives on the stack of the routine that makes the changes; not copyable.
// Nothing happens for a handle that is no cursor on an open table, nor
// while a transaction or another unit already runs on the table (its own
// end then commits).
#pragma once

#include <cstdint>
#include <memory>

namespace vdb {

class TableWriteRun {
 public:
  explicit TableWriteRun(int8_t table);
  // Ends a run that is still open; a failure of that end is not reported.
  ~TableWriteRun();
  TableWriteRun(const TableWriteRun&) = delete;
  TableWriteRun& operator=(const TableWriteRun&) = delete;

  // 0 when the run is open (or nothing was needed); -3 when the journal
  // could not be started (the run must then change nothing), with the last
  // error set.
  int16_t StartError() const { return startError_; }
  // Ends the run (later calls do nothing): 0, or -3 when what was held back
  // could not be written (the run is then rolled back), with the last error
  // set.
  int16_t End();

 private:
  struct Unit;
  std::unique_ptr<Unit> unit_;
  int16_t startError_ = 0;
};

}  // namespace vdb
