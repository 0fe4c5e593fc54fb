/*
 * Swaps the table's OnProgress event for the dialogs' handler, adapting the sender and percent
 * types in both directions.
 */
#include "design/VdbIndexTable.h"

#include <utility>

namespace vdb {

TIndexTable::ProgressHandler TVdbIndexTable::SetProgressHandler(ProgressHandler handler) {
  ProgressHandler previous;
  if (TVdbProgressEvent event = std::move(table_.OnProgress)) {
    previous = [this, event = std::move(event)](int percent, bool& cancel) {
      event(&table_, static_cast<uint8_t>(percent), cancel);
    };
  }
  // The move left OnProgress unspecified, so it is cleared; a null handler leaves no event.
  table_.OnProgress = nullptr;
  if (handler) {
    table_.OnProgress = [handler = std::move(handler)](Component*, uint8_t percent, bool& stop) {
      handler(percent, stop);
    };
  }
  return previous;
}

}  // namespace vdb
