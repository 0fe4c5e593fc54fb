// Scoped guards for the engine API pairs that the workbench's commands
// hold: all tables open (closed together at the end of a command), the
// static links of a command (built empty, removed at the end) and one table
// handle.
#pragma once

#include <cstdint>

#include "engine/api/VdbEng.h"

namespace vdb::wkb {

// Closes every table and frees every table handle when the command ends.
class ScopedCloseAll {
 public:
  ScopedCloseAll() = default;
  ~ScopedCloseAll() { VdbRltnCloseAll(); }
  ScopedCloseAll(const ScopedCloseAll&) = delete;
  ScopedCloseAll& operator=(const ScopedCloseAll&) = delete;
};

// The command works without static links between its tables.
class ScopedNoStaticLinks {
 public:
  ScopedNoStaticLinks() { VdbBuildRelations(""); }
  ~ScopedNoStaticLinks() { VdbUnBuildRelations(); }
  ScopedNoStaticLinks(const ScopedNoStaticLinks&) = delete;
  ScopedNoStaticLinks& operator=(const ScopedNoStaticLinks&) = delete;
};

// A table handle on an open table, freed at the end of the scope (or
// earlier by Close). Handle() is negative when creating it failed.
class ScopedTableHandle {
 public:
  explicit ScopedTableHandle(int16_t rltn) : handle_(VdbTableCreate(static_cast<int8_t>(rltn))) {}
  ~ScopedTableHandle() { Close(); }
  ScopedTableHandle(const ScopedTableHandle&) = delete;
  ScopedTableHandle& operator=(const ScopedTableHandle&) = delete;

  int8_t Handle() const { return handle_; }
  void Close() {
    if (handle_ > 0) VdbTableDelete(handle_);
    handle_ = 0;
  }

 private:
  int8_t handle_;
};

}  // namespace vdb::wkb
