// Star built-ins (token 0xDC): exchange the marked record numbers ("stars")
// of a table handle of the engine API with a number array of the program,
// count them and test one record. The table handle is chosen by the current
// object id of the Factor activation (0 unless the call follows an object
// and '.'); the work is done by the engine API's hooks GetStars, PutStars,
// GetStarNum and IsStar (Vdb02.h), which act only while ExecuteFlag is set.
#pragma once

#include "engine/language/Vdb02.h"

namespace vdb {

// The value GETSTARS and PUTSTARS answer for an array that is not a number
// array; the hooks are not called.
constexpr int32_t kStarsWrongArrayType = -44;

// Factor handler of the star functions (F.SubCode holds the code byte).
void DoStarOp(TFactorFrame& F);
// Puts the handler into FactorHandlers.
void InstallStarBuiltins();

}  // namespace vdb
