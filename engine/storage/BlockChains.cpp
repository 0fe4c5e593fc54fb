/*
 * Keeps memo-chain bookkeeping for tables: a guard that holds a table's F_Memo flag for its scope,
 * the chain file's name, a check of a chain header, and per-table lists that postpone freeing
 * chains while a run is active. TChainDeferrals notes chains written in the run (NoteNew) and
 * chains whose freeing must wait (Defer); marks set a floor that separates chains an inner
 * roll-back would discard from older ones. End or RollBackTo return the chains the caller then
 * frees. Begin starts a run; while no run is active the other calls do nothing.
 */
#include "engine/storage/BlockChains.h"

#include <algorithm>

#include "engine/storage/NetWare.h"

namespace vdb {

MemoFlagGuard::MemoFlagGuard(FNr t) : t_(t) {
  // Table 0 needs no flag and counts as held.
  held_ = t_ == 0 || SetFlag(t_, F_Memo, true, false);
}

MemoFlagGuard::~MemoFlagGuard() {
  if (held_ && t_ != 0) SetFlag(t_, F_Memo, false, false);
}

int16_t MemoFlagGuard::Refusal() const { return held_ ? 0 : NoteNetFailure(t_); }

std::string ChainFileName(const std::string& directory, const std::string& dataFile,
                          const std::string& ext) {
  std::string base = dataFile;
  // Only the part after the last dot is dropped: "a.b.dat" gives "a.b".
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  return directory + base + ext;
}

bool ChainHeaderFits(int32_t next, int32_t used, int64_t blocks, int32_t maxBlock) {
  // next may be one past used but no further, and never beyond the block count.
  return next >= 1 && used >= 0 && used <= maxBlock && next <= static_cast<int64_t>(used) + 1 &&
         next <= blocks;
}

void TChainDeferrals::Begin(FNr t) {
  Table& d = tables_[t];
  d.Active = true;
  d.Floor = 0;
  DeleteList(d.OldChains);
  DeleteList(d.NewChains);
}

void TChainDeferrals::NoteNew(FNr t, int32_t link) {
  if (Active(t) && link > 0) AppendList(tables_[t].NewChains, link);
}

// True: freeing waits until End. False: the caller frees link now.
bool TChainDeferrals::Defer(FNr t, int32_t link) {
  if (!Active(t)) return false;
  Table& d = tables_[t];
  if (!d.NewChains.Contains(link)) {
    AppendList(d.OldChains, link);
    return true;
  }
  const std::vector<int32_t>& written = d.NewChains.Values();
  // With NewChains 5, 9, 12 and Floor 2, link 9 (index 1) is deferred; link 12 (index 2) is
  // dropped from the list and false returned.
  const size_t at = static_cast<size_t>(std::find(written.begin(), written.end(), link) -
                                        written.begin());
  if (at < d.Floor) {
    // Written before the innermost mark: a roll-back to it brings back a
    // record that points there.
    AppendList(d.OldChains, link);
    return true;
  }
  // Written since: no record outside it points there.
  SaveRec rest;
  for (int32_t n : written)
    if (n != link) AppendList(rest, n);
  d.NewChains = rest;
  return false;
}

std::vector<int32_t> TChainDeferrals::End(FNr t, bool commit) {
  if (!Active(t)) return {};
  Table& d = tables_[t];
  d.Active = false;
  d.Floor = 0;
  // A commit frees the chains released during the run; a roll-back frees those written in it.
  std::vector<int32_t> chains = commit ? d.OldChains.Values() : d.NewChains.Values();
  DeleteList(d.OldChains);
  DeleteList(d.NewChains);
  return chains;
}

TChainDeferrals::TMark TChainDeferrals::Mark(FNr t) {
  if (!Active(t)) return {};
  Table& d = tables_[t];
  const TMark m{d.OldChains.Count(), d.NewChains.Count(), d.Floor};
  // Chains noted from here on lie above the new innermost floor.
  d.Floor = d.NewChains.Count();
  return m;
}

void TChainDeferrals::Merge(FNr t, const TMark& m) {
  if (Active(t)) tables_[t].Floor = m.Floor;
}

std::vector<int32_t> TChainDeferrals::RollBackTo(FNr t, const TMark& m) {
  if (!Active(t)) return {};
  Table& d = tables_[t];
  const std::vector<int32_t>& written = d.NewChains.Values();
  // min keeps the start within the list when the mark's count exceeds its size.
  std::vector<int32_t> chains(written.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(m.New, written.size())),
                              written.end());
  CutList(d.NewChains, m.New);
  CutList(d.OldChains, m.Old);
  d.Floor = m.Floor;
  return chains;
}

}  // namespace vdb
