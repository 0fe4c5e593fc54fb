// What memo files and blob files share: both keep their data as chains of
// fixed-size blocks after a header block, with a free list through which
// freed blocks are reused. This unit holds the parts whose logic is the same
// for both: the F_Memo guard, the header's consistency rule, the allocation
// of a new chain's blocks from the free list, the free-list walk that refuses
// a double free, and the per-table bookkeeping of deferred frees. Block
// layouts, reading and writing blocks and the error codes stay with the file
// kind (VdbMemos, VdbBlobs); the routines here take what they need to read as
// a callback.
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {

// Takes the lock layer's table flag F_Memo on table t for the lifetime of the
// object (nestable; nothing for t = 0). A flag that cannot be taken (the
// control file fails) is not held: the caller reads or writes nothing of
// the chains then (Held is false, NetError tells why).
class MemoFlagGuard {
 public:
  explicit MemoFlagGuard(FNr t);
  ~MemoFlagGuard();
  MemoFlagGuard(const MemoFlagGuard&) = delete;
  MemoFlagGuard& operator=(const MemoFlagGuard&) = delete;

  bool Held() const { return held_; }
  // For a flag not taken: records the control file's failure as the last
  // error (NoteNetFailure) and gives its engine error; 0 while held.
  int16_t Refusal() const;

 private:
  FNr t_;
  bool held_;
};

// The name of a table's memo or blob file: the data file's directory (with
// its trailing '/') and the data file name without its extension, then ext.
std::string ChainFileName(const std::string& directory, const std::string& dataFile,
                          const std::string& ext);

// A header (first free block next, blocks in use used) fits a file of
// `blocks` whole blocks whose block numbers end at maxBlock:
// 1 <= next <= used + 1, 0 <= used <= maxBlock, next <= blocks.
bool ChainHeaderFits(int32_t next, int32_t used, int64_t blocks, int32_t maxBlock);

// Outcome of a step that reads the file.
enum class TChainStep : uint8_t {
  Ok,
  Damaged,     // the file's links cannot be right
  Unreadable,  // a block could not be read (the file layer's error is set)
  Overlaps,    // a block of the chain is on the free list already
};

// Hands out the blocks of a chain being written: the free list's first, then
// new ones at the end of the file. Blocks handed out are remembered, so that
// a free list leading back into the chain counts as damage.
class TChainAllocator {
 public:
  // From the header's NextBlock and UsedBlocks and the file's whole blocks.
  void Start(int32_t next, int32_t used, int64_t blocks) {
    next_ = next;
    used_ = used;
    blocks_ = blocks;
    DeleteList(written_);
  }
  int32_t Next() const { return next_; }
  int32_t Used() const { return used_; }
  // The block Take hands out next lies past the used ones (the file grows).
  bool Grows() const { return used_ < next_; }

  // Takes the next block: at := its number, link := the block that follows
  // it in the chain. For a free block readLink(at, link) reads its stored
  // link (false when it cannot be read: Unreadable).
  template <class ReadLink>
  TChainStep Take(int32_t& at, int32_t& link, ReadLink&& readLink) {
    at = next_;
    grew_ = false;
    if (used_ < next_) {
      ++used_;
      ++next_;
      grew_ = true;
      link = next_;
      return TChainStep::Ok;
    }
    if (at >= blocks_) return TChainStep::Damaged;
    if (!readLink(at, link)) return TChainStep::Unreadable;
    // A free list must lead to free blocks or to the end of the file; one
    // that leads into the chain being written or out of range is damaged.
    if (link < 1 || link > used_ + 1 || link == at || written_.Contains(link))
      return TChainStep::Damaged;
    next_ = link;
    return TChainStep::Ok;
  }
  // After the write of the block Take handed out: remembered when written;
  // a block that grew the file is given back when not.
  void Placed(int32_t at, bool written) {
    if (written) {
      AppendList(written_, at);
    } else if (grew_) {
      --used_;
      --next_;
    }
  }

 private:
  int32_t next_ = 0;
  int32_t used_ = 0;
  int64_t blocks_ = 0;
  bool grew_ = false;
  SaveRec written_;
};

// Walks the free list from next (while 1 <= block <= used) with
// readLink(block, link), before the blocks of chain are put on it: Overlaps
// when one of them is there already (freeing it would close a cycle in the
// free list), Damaged for a block past the file's `blocks` or a free list
// that runs into itself, Unreadable when a block cannot be read.
template <class ReadLink>
TChainStep CheckFreeList(int32_t next, int32_t used, int64_t blocks, const SaveRec& chain,
                         ReadLink&& readLink) {
  SaveRec seen;
  for (int32_t f = next; f >= 1 && f <= used;) {
    if (chain.Contains(f)) return TChainStep::Overlaps;
    if (f >= blocks || !AppendList(seen, f)) return TChainStep::Damaged;
    if (!readLink(f, f)) return TChainStep::Unreadable;
  }
  return TChainStep::Ok;
}

// Deferred frees of one kind of chain, per table. While a deferral runs on
// table t, chains that a change replaces or deletes are only noted (freed at
// commit); chains written during it are noted too (freed at abort, since the
// roll-back restores records that point to the old chains). A chain written
// and replaced within the same deferral is freed at once.
class TChainDeferrals {
 public:
  // Starts a deferral on t (1..kMaxTables), forgetting anything noted.
  void Begin(FNr t);
  bool Active(FNr t) const { return t >= 1 && t <= kMaxTables && tables_[t].Active; }
  // Notes a chain written during a deferral on t (nothing outside one or
  // for link <= 0).
  void NoteNew(FNr t, int32_t link);
  // A chain at link is to be freed: true when it is noted for the commit
  // instead; false when it is to be freed now (no deferral, or a chain
  // written during this one, which is then forgotten).
  bool Defer(FNr t, int32_t link);
  // Ends the deferral on t and forgets everything noted; the chains to free
  // now: the replaced ones at commit, the written ones at abort. Empty when
  // no deferral runs.
  std::vector<int32_t> End(FNr t, bool commit);

  // A point inside the deferral on t that a partial roll-back returns to
  // (the start of one call inside a transaction): what was noted before
  // it. Marks nest. A chain written before the innermost mark and replaced
  // after it is no longer freed at once, but noted for the commit (and
  // still for the abort): the roll-back to the mark restores a record
  // that points at it.
  struct TMark {
    size_t Old = 0, New = 0;  // the counts noted before the mark
    size_t Floor = 0;         // the enclosing mark's (see Table::Floor)
  };
  TMark Mark(FNr t);
  // What was noted since mark m stays noted, as part of what is around it.
  void Merge(FNr t, const TMark& m);
  // Rolls back to mark m: the replaced chains noted since are forgotten
  // (the restored records point at them again); the chains written since,
  // forgotten too, are the result, to free now.
  std::vector<int32_t> RollBackTo(FNr t, const TMark& m);

 private:
  struct Table {
    bool Active = false;
    SaveRec OldChains;  // to free at commit
    SaveRec NewChains;  // to free at abort
    size_t Floor = 0;   // NewChains's entries before it were written before the innermost mark
  };
  std::array<Table, kMaxTables + 1> tables_;
};

// Ends the deferral on t through d and frees the chains it leaves (0 when no
// deferral runs). open(view) opens table t's file; freeChain(view, link)
// frees one chain and sets the file kind's error global `error`. Result and
// `error`: the error of the first chain that failed, else 0. When the file
// cannot be opened, the result is `error` as open left it (0 when there was
// nothing to free) and `error` is not reset.
template <class View, class Open, class FreeChain>
int16_t EndDeferralAndFree(TChainDeferrals& d, FNr t, bool commit, int16_t& error, Open&& open,
                           FreeChain&& freeChain) {
  if (!d.Active(t)) return 0;
  std::vector<int32_t> chains = d.End(t, commit);
  View v;
  if (!open(v)) return chains.empty() ? 0 : error;
  int16_t first = 0;
  for (int32_t link : chains)
    if (freeChain(v, link) != 0 && first == 0) first = error;
  error = first;
  return first;
}

// Rolls the deferral on t back to mark m through d (TChainDeferrals::
// RollBackTo) and frees the chains written since, as EndDeferralAndFree
// frees what an end leaves.
template <class View, class Open, class FreeChain>
int16_t RollBackDeferralAndFree(TChainDeferrals& d, FNr t, const TChainDeferrals::TMark& m,
                                int16_t& error, Open&& open, FreeChain&& freeChain) {
  if (!d.Active(t)) return 0;
  std::vector<int32_t> chains = d.RollBackTo(t, m);
  if (chains.empty()) return 0;
  View v;
  if (!open(v)) return error;
  int16_t first = 0;
  for (int32_t link : chains)
    if (freeChain(v, link) != 0 && first == 0) first = error;
  error = first;
  return first;
}

}  // namespace vdb
