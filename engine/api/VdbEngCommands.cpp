// The engine API's routines for the host program's own commands and
// objects: registering commands with the language, installing the
// callbacks through which compiled code reaches them, and the two
// process-wide switches a host controls (the heartbeat of shared tables and
// the user break).
//
// The language hands its callbacks the parameter list and the member record
// of its own host interface (EasyExec.h, ObjectModel.h); the API gives the
// host the same layouts under its public names (TVdbStackEntry,
// TVdbMemberAttributes in VdbEng.h). Adapters installed in the language
// copy between the two and call the host's callbacks, which this unit keeps.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/EasyExec.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/ObjectModel.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/NetWare.h"

namespace vdb {

namespace {

static_assert(sizeof(TVdbStackEntry) == sizeof(TUserStackEntry) &&
              offsetof(TVdbStackEntry, ValueType) == offsetof(TUserStackEntry, ValueType) &&
              offsetof(TVdbStackEntry, ValuePtr) == offsetof(TUserStackEntry, ValuePtr));
static_assert(std::is_trivially_copyable_v<TUserStackEntry> &&
              std::is_trivially_copyable_v<TVdbStackEntry>);
static_assert(sizeof(TVdbMemberAttributes) == sizeof(TMemberAttributes) &&
              offsetof(TVdbMemberAttributes, IsProperty) == offsetof(TMemberAttributes, IsProperty) &&
              offsetof(TVdbMemberAttributes, TypeId) == offsetof(TMemberAttributes, TypeId) &&
              offsetof(TVdbMemberAttributes, Signature) == offsetof(TMemberAttributes, Signature));
static_assert(std::is_trivially_copyable_v<TMemberAttributes> &&
              std::is_trivially_copyable_v<TVdbMemberAttributes>);

// Call group of the host commands, the result of VdbRegisterCommands.
constexpr int16_t kCommandGroup = kGroupUserFunc;
// Largest Id the language passes back unchanged.
constexpr uint16_t kMaxCommandId = 0xFF;
// Characters of a command's name and of its parameter letters.
constexpr size_t kCommandNameMax = sizeof(TCommand::Name) - 1;
constexpr size_t kCommandParamsMax = sizeof(TCommand::Params) - 1;

// The host's callbacks behind the adapters installed in the language; for a
// null entry the language's default is installed instead of the adapter.
struct THostCallbacks {
  TVdbFindMemberProc FindMember = nullptr;
  TVdbExecProc Exec = nullptr;
  TVdbMemberAttributesProc Attributes = nullptr;
  TVdbExecProc GetProperty = nullptr;
  TVdbExecProc Fourth = nullptr;
  TVdbExecProc CallMethod = nullptr;
};

THostCallbacks& Host() {
  static THostCallbacks callbacks;
  return callbacks;
}

// Calls the host's execution callback in slot with a copy of the list's 20
// entries (the values themselves stay where the entries point, so the host
// reads and writes them in place). The language calls each adapter as host
// code (HostFunctions: CallHostFunction, CallHostCode).
template <TVdbExecProc THostCallbacks::*Slot>
int16_t CallHost(uint16_t first, uint16_t second, TUserStackEntry* params) {
  TVdbStackEntry entries[kUserStackEntries];
  std::memcpy(entries, params, sizeof entries);
  return (Host().*Slot)(first, second, entries);
}

int16_t AttributesAdapter(uint16_t classId, uint16_t memberId, TMemberAttributes* attributes) {
  TVdbMemberAttributes record;
  std::memcpy(&record, attributes, sizeof record);
  const int16_t result = Host().Attributes(classId, memberId, record);
  std::memcpy(attributes, &record, sizeof record);
  return result;
}

int16_t FindMemberAdapter(uint16_t classId, const char* memberName) {
  return Host().FindMember(classId, memberName);
}

// The adapter for slot when the host installed a callback there, else null
// (the language's default).
template <TVdbExecProc THostCallbacks::*Slot>
TMemberCallCallback MemberAdapter() {
  return Host().*Slot != nullptr ? CallHost<Slot> : nullptr;
}

// The declaration of one command: name ':' result letter, then with
// parameters '(' and each letter after a blank, then ')'.
std::string Declaration(const TCommand& command) {
  std::string text = ApiText(command.Name, kCommandNameMax) + ":" + command.ResultType;
  const std::string params = ApiText(command.Params, kCommandParamsMax);
  if (!params.empty()) {
    text += '(';
    for (char letter : params) {
      text += ' ';
      text += letter;
    }
    text += ')';
  }
  return text;
}

}  // namespace

namespace calls {

void VdbInitCommands() { InitUserFuncs(); }

void VdbExitCommands() { ClrUserFuncs(); }

int16_t VdbRegisterCommands(int16_t count, const TCommand* commands) {
  if (commands == nullptr) return kCommandGroup;
  for (int16_t i = 0; i < count; ++i) {
    const TCommand& command = commands[i];
    // The language keeps a command's number in a byte: a larger Id would
    // reach the callback as another command's.
    if (command.Id > kMaxCommandId) continue;
    AddUserFunc(Declaration(command), kGroupUserFunc, command.Id, command.Extra);
  }
  return kCommandGroup;
}

void VdbSetExecProc(TVdbExecProc proc) {
  Host().Exec = proc;
  SetExecUserFunc(proc != nullptr ? CallHost<&THostCallbacks::Exec> : nullptr);
}

void VdbInstallDispatch(TVdbFindMemberProc findMember, TVdbMemberAttributesProc getAttributes,
                        TVdbExecProc getProperty, TVdbExecProc fourth, TVdbExecProc callMethod) {
  THostCallbacks& host = Host();
  host.FindMember = findMember;
  host.Attributes = getAttributes;
  host.GetProperty = getProperty;
  host.Fourth = fourth;
  host.CallMethod = callMethod;
  // The member lookup has the same form in both interfaces.
  InstallDispatch(findMember != nullptr ? FindMemberAdapter : nullptr,
                  getAttributes != nullptr ? AttributesAdapter : nullptr,
                  MemberAdapter<&THostCallbacks::GetProperty>(),
                  MemberAdapter<&THostCallbacks::Fourth>(),
                  MemberAdapter<&THostCallbacks::CallMethod>());
}

void VdbStopSend() {
  SendLong();
  MustSend = false;
}

void VdbContSend() { MustSend = true; }

void VdbEnableBreak(bool enable) { MustBreak = enable; }

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

void VdbInitCommands() { return Entered(calls::VdbInitCommands); }
void VdbExitCommands() { return Entered(calls::VdbExitCommands); }
int16_t VdbRegisterCommands(int16_t count, const TCommand* commands) {
  return Entered(calls::VdbRegisterCommands, count, commands);
}
void VdbSetExecProc(TVdbExecProc proc) { return Entered(calls::VdbSetExecProc, proc); }
void VdbInstallDispatch(TVdbFindMemberProc findMember, TVdbMemberAttributesProc getAttributes,
                        TVdbExecProc getProperty, TVdbExecProc fourth, TVdbExecProc callMethod) {
  return Entered(calls::VdbInstallDispatch, findMember, getAttributes, getProperty, fourth,
                 callMethod);
}
void VdbStopSend() { return Entered(calls::VdbStopSend); }
void VdbContSend() { return Entered(calls::VdbContSend); }
void VdbEnableBreak(bool enable) { return Entered(calls::VdbEnableBreak, enable); }

}  // namespace vdb
