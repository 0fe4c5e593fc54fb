// Built-ins of group 207, the members that fit no single-argument pattern:
// array and bit-array functions, memo and blob functions over a column
// reference, string building, tables opened and closed by a program, the
// program's notes, program control, screen-position hooks and object
// creation. Each member reads its own arguments with the interpreter's
// argument readers and leaves its value in F.R; members that touch files,
// tables or host hooks act only while ExecuteFlag is set and otherwise
// answer 0 or the empty string.
//
// Argument forms beyond plain expressions: an array is the array token with
// its variable word and dimension byte and no index list; a memo or blob
// argument is a column reference (memo members refuse another column type
// with error 44, blob members then do nothing and leave no value).
//
// The module owns the two notes of the running program (Note and the
// one-shot note). All state is process-global and used from one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Hooks that nothing in the engine fills; a host program may. Each holds a
// default from the start that does nothing and answers 0.

// Cursor position of the host's screen: GotoXY(x, y), WhereX, WhereY.
using TGotoXYProc = int16_t (*)(int32_t X, int32_t Y);
using TWhereProc = int16_t (*)();
// Plays the sound blob of a column: (table handle, the column's definition).
using TPlaySoundProc = int16_t (*)(int8_t Handle, const TColumnDefinition& Column);
extern TGotoXYProc GotoXY02;
extern TWhereProc WhereX02;
extern TWhereProc WhereY02;
extern TPlaySoundProc PlaySound;
int16_t NoGotoXY(int32_t X, int32_t Y);
int16_t NoWhere();
int16_t NoPlaySound(int8_t Handle, const TColumnDefinition& Column);

// Error of CreateObject for a class name that is not registered ("Unknown
// class %s", Missed := the name).
constexpr int16_t kErrUnknownClass = 132;

// ---------------------------------------------------------------------------
// The notes: Note (code 2) keeps its text until replaced; the one-shot note
// (code 72) gives its text once and is empty afterwards. Both empty at start.
const std::string& CurrentNote();
void ClearNotes();

// Factor handler of group 207 (F.SubCode holds the code byte).
void DoGeneralOp(TFactorFrame& F);
// Puts the handler into FactorHandlers.
void InstallGeneralBuiltins();

}  // namespace vdb
