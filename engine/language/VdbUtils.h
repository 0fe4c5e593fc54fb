// Support routines that the language's built-ins need and that other modules
// share. This unit also implements the mark list (MarkList, declared with the
// engine's declarations) and holds the mark routines that take any list by
// reference: a cursor's current and filter marks, a language variable's marks
// or a table's marks. They report the end of a list through an out
// parameter; the routines that address the marks of an open table by its
// table number belong to the open-table descriptor's unit.
//
// Mark routines keep no state between calls. Process-global, one thread at a
// time.
#pragma once

#include <cstdint>

#include "engine/storage/Deklarat.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Mark lists (any list by reference).

// Replaces dst's marks by a copy of src's, in order. Copying a list onto
// itself leaves it unchanged; exhausted memory leaves dst unchanged.
void CopyMarkList(const MarkList& src, MarkList& dst);
// True when recNo is in the list.
bool TestMark(const MarkList& list, int32_t recNo);
// Appends recNo (no duplicate test; 0 is accepted). Result 0.
int16_t SetMark(MarkList& list, int32_t recNo);
// Removes the first mark holding recNo; nothing when absent.
void ResetMark(MarkList& list, int32_t recNo);
// The first mark holding oldRecNo gets newRecNo; nothing when absent.
void ReplaceMark(MarkList& list, int32_t oldRecNo, int32_t newRecNo);
// Removes every mark.
void DeleteMarks(MarkList& list);
// Empties the list. A list owns its marks, so this is DeleteMarks; a list
// whose marks were handed over by a move is already empty.
void ClearMarks(MarkList& list);
// Removes the first mark holding recNo when there is one, else appends
// recNo. Result 0.
int16_t FlipMark(MarkList& list, int32_t recNo);

// The first / last record number with err 0; 0 with err -1 for an empty list.
int32_t FindFirstMark(const MarkList& list, int16_t& err);
int32_t FindLastMark(const MarkList& list, int16_t& err);
// The record number after / before the first mark holding recNo with err 0;
// 0 with err -1 when recNo is not in the list or that mark is the last /
// first one.
int32_t FindNextMark(const MarkList& list, int32_t recNo, int16_t& err);
int32_t FindPrevMark(const MarkList& list, int32_t recNo, int16_t& err);

}  // namespace vdb
