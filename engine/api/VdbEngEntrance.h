// The one guard every public routine of the engine API passes: a read, an
// open or a write of the file layer that failed during the call
// (FailedTransfers) and that the call did not answer becomes its answer.
// Whatever the routines below made of such a failure (a walk that took a
// key page it could not read for the end of its index, a memo read short,
// a count of the records that could be read, an index that could not be
// opened taken for none), the caller learns that the call failed and why.
// The journaled unit the call opened has rolled itself back already (see
// JournalUnit: a unit that ran while a transfer failed is not committed).
//
// Each unit of the API defines its public routines in namespace `calls`
// and, at its end, their entrances: the public routine of the same name,
// which runs the one in `calls` through Entered (or EnteredMaking for a
// routine that hands out a new handle). A routine of the API that calls
// another public routine goes through that one's entrance; the answer is
// asked again there, at no cost worth naming.
//
// What the call answered stays its answer when it is a failure of its own
// (negative, and not one of the answers that also stand for "none": -5,
// -11, -16, -19, -26, -32, -33, -38, -52), with the transfer's failure as
// its reason when the call recorded none. Any other answer (a count, a
// record number, 0, "none") becomes VDB_READ_ERROR for a failed read or
// open and VDB_ENGINE_ERROR for a failed write (VDB_ENGINE_ERROR for both
// where the answer is one byte wide), and the last error tells the
// failure: what failed, the file and the system's reason. A routine without
// an answer (void, or a truth value) records the failure as the last error.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/storage/CallScope.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

namespace entrance_detail {
// Whether a negative answer stands for "none" (no record, no key, the end)
// rather than a failure.
bool StandsForNone(int32_t answer);
// The answer of a call that answered `answer` after a transfer failed
// during it; narrow: the answer is one byte wide. errorBefore: the last
// error's code when the call started.
[[gnu::cold]] int32_t FailedAnswer(int32_t answer, bool narrow, int16_t errorBefore);
// Records the last failed transfer as the last error.
[[gnu::cold]] void RecordFailure();
}  // namespace entrance_detail

// Records the last failed transfer as the last error: what failed, the
// file and the system's reason (for a routine that answers such a failure
// itself).
inline void RecordFailedTransfer() { entrance_detail::RecordFailure(); }

// Runs call(args...) as one public call (see above): its answer. The call's
// scope (CallScope) gives back what the call took when it answers a
// failure: a failed transfer, or a negative answer that stands for no
// "none".
template <class R, class... P, class... A>
[[gnu::always_inline]] inline R Entered(R (*call)(P...), A&&... args) {
  // The scope first: what the process owes from an earlier call is paid
  // as it enters, before this call's transfers are counted.
  CallScope scope;
  TransferCall transfers;
  const int16_t errorBefore = LastErrorCode;
  if constexpr (std::is_void_v<R>) {
    call(std::forward<A>(args)...);
    const bool failed = transfers.Leave();
    if (failed) [[unlikely]]
      entrance_detail::RecordFailure();
    scope.End(failed);
  } else if constexpr (std::is_same_v<R, bool> || std::is_unsigned_v<R>) {
    const R answer = call(std::forward<A>(args)...);
    const bool failed = transfers.Leave();
    if (failed) [[unlikely]]
      entrance_detail::RecordFailure();
    scope.End(failed);
    return answer;
  } else {
    R answer = call(std::forward<A>(args)...);
    const bool failed = transfers.Leave();
    if (failed) [[unlikely]]
      answer = static_cast<R>(entrance_detail::FailedAnswer(answer, sizeof(R) == 1, errorBefore));
    scope.End(failed || (answer < 0 && !entrance_detail::StandsForNone(answer)));
    return answer;
  }
}

// Entered for a routine whose positive answer is a new handle: when a
// transfer failed during the call, the handle is given up again
// (release(handle)) and the answer is the failure.
template <class R, class... P, class... A>
[[gnu::always_inline]] inline R EnteredMaking(R (*call)(P...),
                                              std::type_identity_t<void (*)(R handle)> release,
                                              A&&... args) {
  CallScope scope;  // first, as in Entered
  TransferCall transfers;
  const int16_t errorBefore = LastErrorCode;
  R answer = call(std::forward<A>(args)...);
  const bool failed = transfers.Leave();
  if (failed) [[unlikely]] {
    if (answer > 0) {
      release(answer);
      answer = 0;
    }
    answer = static_cast<R>(entrance_detail::FailedAnswer(answer, sizeof(R) == 1, errorBefore));
  }
  scope.End(failed || (answer < 0 && !entrance_detail::StandsForNone(answer)));
  return answer;
}

}  // namespace vdb
