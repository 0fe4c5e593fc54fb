// Built-ins of group 204: text files read and written by a program through
// the engine's text channels (UserText.h). Reset, Rewrite and TAppend open a
// channel and answer its number; Write, Writeln, Read, ReadLn, EoT and Close
// take the channel number as their first argument. Files are touched only
// while ExecuteFlag is set; otherwise the members read their arguments and
// answer 0 or the empty string.
#pragma once

#include "engine/language/Vdb02.h"

namespace vdb {

// Factor handler of group 204 (F.SubCode holds the code byte): reads '('
// the arguments ')' and runs the member.
void DoTextOp(TFactorFrame& F);
// Puts the handler into FactorHandlers.
void InstallTextFileBuiltins();

}  // namespace vdb
