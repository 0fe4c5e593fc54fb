// The language's interface to the program that hosts the engine (unit
// UserFunc):
//
// - the registry of host user functions, which the host declares by name and
//   signature and which compiled code calls through the one user-function
//   callback of the host;
// - the dispatch of object access: finding a class or member by name,
//   describing a member, reading a property and calling a method. Ids below
//   10000 belong to the host and are served by the five object callbacks it
//   installs; ids of 10000 and above are the engine's own object model
//   (ObjectModel.h).
//
// It also holds the object id of Self and the text of the last failed member
// call of the object model. The registry, the callbacks, Self and that text
// are process-global and belong to the single evaluation thread; the
// callbacks are called on it.
//
// Signatures are short strings: the result type ('I' integer, 'O' object id,
// 'R' double, 'S' string, ' ' or 'X' none), then one mode/type pair per
// parameter (mode ' ' by value, 'V' by reference). A parameter list has room
// for 18 parameters (EasyExec.h); longer signatures are never registered.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/EasyExec.h"
#include "engine/language/ObjectModel.h"

namespace vdb {

// Call group of host user functions in compiled code.
constexpr uint8_t kGroupUserFunc = 0xE6;
// The class id that every host object reports, and Self at start.
constexpr uint16_t kHostClassId = 1000;
// Answer of every default callback ("no host installed").
constexpr int16_t kNoHostCallback = -1001;
// Engine error of a member call without a valid object.
constexpr int16_t kErrInvalidObject = 133;

// Host callbacks. Params points at entry -2 of a parameter list (TUserStack);
// results and by-reference parameters are written in place through it.
// (call group 0xE6, function id, params): 0 or a negative error number.
using TExecUserFuncProc = int16_t (*)(uint16_t Group, uint16_t Id, TUserStackEntry* Params);
// (class id, member name): the member's number (1 or more), else 0 or below.
using TFindMemberCallback = int16_t (*)(uint16_t ClassId, const char* Name);
// (class id, member number, record to fill): 0 for success.
using TMemberAttributesCallback = int16_t (*)(uint16_t ClassId, uint16_t MemberNo,
                                              TMemberAttributes* Attributes);
// (object id, member number, params): 0 or an engine error number. The same
// shape serves the property read, the fourth callback (stored, never
// called) and the method call.
using TMemberCallCallback = int16_t (*)(uint16_t ObjectId, uint16_t MemberNo,
                                        TUserStackEntry* Params);

// --- Registry of host user functions. Names compare without regard to case.

// Empties the registry.
void InitUserFuncs();
// Frees every entry (the same as InitUserFuncs here: entries are owned).
void ClrUserFuncs();
// Registers a function: 0 when inserted; -1 when a function of that name
// (any case) exists, which stays unchanged; 3 when the signature has more
// parameters than a parameter list holds. Group is not used.
int16_t SetUserFunc(const std::string& Name, const std::string& Signature, char Group, uint8_t Id,
                    uint16_t RequiredArgs);
// Parses a declaration  name ':' result-type [ '(' pairs ')' [number] ]
// and registers it: 1 without ':', 2 without a result type, 3 with '(' but
// no ')' (or more than 18 parameters), else SetUserFunc's result. A decimal
// number after ')' replaces Id; a text there that is not one is ignored.
int16_t AddUserFunc(const std::string& Text, uint16_t Group, uint16_t Id, uint16_t RequiredArgs);
// Looks the name up (any case); when found fills the outputs, Group 0xE6.
bool GetUserFunc(const std::string& Name, std::string& Signature, uint8_t& Id, uint8_t& Group,
                 uint16_t& RequiredArgs);
// The name of the first entry in pre-order (node, left, right) whose Id is
// the low byte of Id; false when none.
bool GetUserFuncName(uint16_t Id, std::string& Name);
// Calls the user-function callback; its result.
int16_t ExecUserFunc(uint16_t Group, uint16_t Id, TUserStackEntry* Params);

// Engine error of a host user function named where none may be ("Keyword
// not allowed in current area").
constexpr int16_t kErrHostFuncBarred = 93;
// Expressions stored in table files (formula columns, computed index keys)
// are computed by every process that writes the table, with or without the
// host's functions: they call none. While one of these lives (around the
// compilation and the evaluation of such an expression) the compiler
// refuses the name of a host user function and a call met in code fails,
// both with kErrHostFuncBarred. Nestable; lives on the stack.
class HostFunctionsBarred {
 public:
  HostFunctionsBarred();
  ~HostFunctionsBarred();
  HostFunctionsBarred(const HostFunctionsBarred&) = delete;
  HostFunctionsBarred& operator=(const HostFunctionsBarred&) = delete;
};
// True while a HostFunctionsBarred lives.
bool HostFunctionsAreBarred();
// Replaces the user-function callback; nullptr puts the default back.
void SetExecUserFunc(TExecUserFuncProc Proc);

// --- Objects.

// Replaces the five object callbacks (nullptr: the default for that one).
void InstallDispatch(TFindMemberCallback FindMember, TMemberAttributesCallback Attributes,
                     TMemberCallCallback GetProperty, TMemberCallCallback Fourth,
                     TMemberCallCallback CallMethod);
int32_t GetSelf();
void SetSelf(int32_t Id);
// Id of the model class of that name (exact comparison), 0 when none; host
// classes are not searched.
uint16_t FindClass(const std::string& Name);
// The member's number: below 10000 the host's answer, else the model
// class's (case-insensitive; 0 when absent).
int16_t FindMember(uint16_t ClassId, const std::string& Name);
// Below 10000 the host callback's result; else the model class's record
// with a class reference raised to its language id, result 0.
int16_t GetMemberAttributes(uint16_t ClassId, uint16_t MemberNo, TMemberAttributes& A);
// Below 10000: 1000; else the class id of the model object.
uint16_t GetObjectClassId(uint16_t ObjectId);
// Reads a property / calls a method: 133 for an object id of 0 (or a model
// id that names no object); below 10000 the host's answer; else 0, or the
// error number of the EEasyObject the member raised (its message is kept
// for GetLastUserErrorMsg).
int16_t GetPropertyValue(uint16_t ObjectId, uint16_t MemberNo, TUserStack& Params);
int16_t ExecuteMethod(uint16_t ObjectId, uint16_t MemberNo, TUserStack& Params);
// Creates and registers an object of a model class; its object id.
uint16_t CreateObject(uint16_t ClassId);
// Model reference counts; ids below 10000 are ignored.
void IncObjRefCounter(uint16_t ObjectId);
void DecObjRefCounter(uint16_t ObjectId);
const std::string& GetLastUserErrorMsg();
// For p-code that did not come from this process's compiler: whether a
// member number names a member of the class (host classes: always), and
// an object's class id or 0 for a model id that names no object.
bool IsKnownMember(uint16_t ClassId, uint16_t MemberNo);
uint16_t ObjectClassOrNone(uint16_t ObjectId);

// Module start: an empty registry, the default callbacks, Self 1000; points
// the compiler's look-ups and the variables' reference counting at this
// unit.
void StartUserFunc();

}  // namespace vdb
