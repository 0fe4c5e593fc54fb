// The record-set constructs of the language: Sel tests a condition on the
// current record(s), Exists asks whether some combination of the records
// that the current record reaches through links satisfies it, Link runs an
// action (with its statistic variables) for every combination that does,
// LinkCount counts those combinations and LinkSum adds up a numeric
// expression over all of them.
//
// In p-code each construct is its token (kTokSel, kTokLink, kTokExists,
// kTokLinkCount, kTokLinkSum), the 8-byte table set of its argument and the
// argument's p-code as counted text, optionally followed by kTokSetFlag.
// The combinations are produced by the record layer's multi-table read; the
// tables' navigation states and the multi-table read are saved before and
// restored after, and the read locks taken are released on every path.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/VdbRelation.h"

namespace vdb {

// Runs construct `code` with the condition or action p-code `cond` over the
// tables of `tables` reached from the current table FileNo, in the running
// evaluation's mode (only full evaluation reads records; any other mode
// gives 0 and the not-constant state). The result: Sel and Exists 1 or 0,
// Link 1 when some combination hit, LinkCount the number of hits, LinkSum
// the sum. Errors go to the evaluation's error state; a non-numeric LinkSum
// expression is error 44. cond receives the skip markers of the condition
// evaluator.
double RunRecordSet(uint8_t code, std::string& cond, TableSet tables);

// Puts the Factor handlers of the five constructs into FactorHandlers.
void InstallRecordSetLoops();

}  // namespace vdb
