#include "engine/storage/CallScope.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratSettings.h"

namespace vdb {

void CallScope::Add(std::function<void()> giveBack) {
  if (giveBacks_ == nullptr) giveBacks_ = std::make_unique<GiveBacks>();
  giveBacks_->push_back(std::move(giveBack));
}

void CallScope::AtNextCall(void (*owed)()) {
  ScopeState& s = State();
  Check(s.Owed == nullptr || s.Owed == owed, "two routines owed at the next call");
  s.Owed = owed;
}

void CallScope::PayOwed(ScopeState& s) {
  // Taken first: the routine names itself again while it still owes.
  void (*const owed)() = s.Owed;
  s.Owed = nullptr;
  owed();
}

void CallScope::Settle(bool failed) {
  // Taken out first: a give-back may make calls of its own, which enter
  // and end scopes of their own.
  const std::unique_ptr<GiveBacks> giveBacks = std::move(giveBacks_);
  if (failed)
    for (auto g = giveBacks->rbegin(); g != giveBacks->rend(); ++g) (*g)();
}

namespace {

// The files of path's directory whose names start with path's base name and
// a dot, sorted (a dBase file's memo file, a table's indexes and lock files).
std::vector<std::string> FilesOfBase(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string stem = name.substr(0, name.rfind('.')) + ".";
  std::vector<std::string> names, others, files;
  if (ListOwnDirectory(dir, names, others) != 0) return files;
  for (const std::string& n : names)
    if (n.starts_with(stem)) files.push_back(dir + n);
  return files;
}

}  // namespace

void RemoveNewFilesOnFailure(const std::string& path) {
  if (!CallScope::InCall()) return;
  CallScope::OnFailure([path, before = FilesOfBase(path)] {
    for (const std::string& f : FilesOfBase(path))
      if (!std::binary_search(before.begin(), before.end(), f)) (void)DelFile(f);
  });
}

}  // namespace vdb
