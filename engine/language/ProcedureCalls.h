// Calls out of compiled code (unit Calls): host user functions, system
// functions and members of objects are called through the value stack
// (DoFunctionCall); procedures of the job list are called in a new frame of
// the variable table (CallProcedure), whose body the procedure executor
// hook Revu runs.
//
// Every call leaves the value stack as deep as it found it, whether the
// callee ran, was skipped (no ExecuteFlag) or failed, and every procedure
// call gives the variable table's frame pointers back, also when an error or
// an exception leaves the call.
#pragma once

#include <cstdint>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"

namespace vdb {

// Call groups beyond the p-code tokens 0xE6..0xE8: member read, member
// assignment and method call.
constexpr uint8_t kGroupMemberRead = 0xE9;
constexpr uint8_t kGroupMemberAssign = 0xEA;
constexpr uint8_t kGroupMethodCall = 0xEB;

// The procedure executor: (the job's code entry, the value that receives
// the result, 0, 0). It runs the procedure body in the frame set up by
// CallProcedure and leaves an engine error (0 for success) in gResult. A
// host program installs it; the default runs nothing and leaves gResult 0.
using TRevuProc = void (*)(int32_t Entry, TVdbVariant& Result, int32_t A, int32_t B);
extern TRevuProc Revu;
void NoRevu(int32_t Entry, TVdbVariant& Result, int32_t A, int32_t B);
// Leaves the executor's error (gResult); CallProcedure sets it to 0 before
// the body runs and reads it afterwards.
void SetProcedureResult(int16_t err);

// Reads the call of that group from the current position and leaves its
// result in F.R. For member groups F.ObjectId is the object and F.R holds
// it with its class.
void DoFunctionCall(TFactorFrame& F, uint8_t Group);
// Calls job P (1-based; 0 does nothing) with the arguments that follow.
void CallProcedure(TFactorFrame& F, uint16_t P);

// Puts the handlers of the call tokens into FactorHandlers.
void InstallCallHandlers();

}  // namespace vdb
