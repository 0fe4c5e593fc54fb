// The engine's eight system functions (unit SysFuncs): directory search,
// the ODBC import (which this platform cannot make), object tests, number
// formats and the memo check. They are registered in the system-function
// list (ExternalCalls.h) under their English names, numbers 1 to 8, and run
// by ExecuteSystemFunction on the arguments that the call marshalling has
// pushed on the value stack.
//
// The directory search keeps one search at a time in this module, from a
// FINDFIRSTFILE to the next one or to CLOSEFINDFILE. File attributes are
// letters: D directory, R not writable by this process, H a name starting
// with '.', S any other file that is not a regular file, A a regular file.
// File times are the modification time in local time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/EasyExec.h"

namespace vdb {

// Numbers of the system functions.
enum TSystemFunction : int16_t {
  kSysCloseFindFile = 1,
  kSysFindFirstFile = 2,
  kSysFindNextFile = 3,
  kSysImportOdbc = 4,
  kSysGetOdbcError = 5,
  kSysAssigned = 6,
  kSysSetNumberFormats = 7,
  kSysCheckMemos = 8,
};
constexpr int16_t kSystemFunctionCount = 8;
// Answer of ExecuteSystemFunction for a number outside 1..8.
constexpr int16_t kNoSuchSystemFunction = -128;

// Runs system function N on the call that Stack holds on its top (result
// slot, object slot, the arguments in signature order). A number result is
// stored as a double into the result slot; by-reference outputs are written
// into their stacked values. The result is the function's status. Nothing
// is popped.
int16_t ExecuteSystemFunction(int16_t N, TStack& Stack);
// Name upper-cased (ASCII letters only) and looked up exactly, so system
// function names are case-insensitive in the language.
bool FindSystemFunction(const std::string& Name, std::string& Signature, int32_t MaxLen,
                        uint16_t& ParamCount, uint16_t& Count, uint8_t& Group, uint16_t& Number);
// The registered name of function N; empty when N is not registered.
std::string GetSystemFunctionName(uint16_t N, uint16_t X);

// Module start: registers the eight functions (once) and points the
// compiler's look-ups and the reconversion at them. Module end: ends a
// directory search still open.
void StartSysFuncs();
void StopSysFuncs();

// Serial ports (unit CommProc): this platform has none; every routine does
// nothing and answers 0.
int16_t CommMode(int32_t Port, int16_t A, int16_t B, int16_t C, int16_t D, int16_t E, int16_t F);
int32_t pOpenComm(const std::string& Name, uint16_t A, uint16_t B);
int16_t pCloseComm(int32_t Port);
int32_t pReadComm(int32_t Port, int16_t Len);
int16_t pWriteComm(int32_t Port, const std::string& Data);
int16_t pCommFuncs(char F, int32_t X);

}  // namespace vdb
