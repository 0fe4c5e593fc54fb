/*
 * Keeps a registry of user functions that a host adds by name, and sends object member calls
 * either to host callbacks or to the engine's object model. Names live in an unbalanced binary
 * search tree compared case-insensitively; AddUserFunc parses text into a name, signature and id
 * before SetUserFunc inserts it. Ids at or above kModelIdBase stand for model classes and objects
 * (model number = id minus kModelIdBase); lower ids go to host callbacks, each of which falls back
 * to a default answering kNoHostCallback when null is installed. StartUserFunc resets this state
 * and points LanguageHooks and VariableHooks at the functions here.
 */
#include "engine/language/HostFunctions.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// A node of the registry: an unbalanced binary search tree ordered by
// StrCmpIAnsi of the names.
struct TUserFuncNode {
  std::string Name;
  std::string Signature;
  uint16_t RequiredArgs = 0;
  // Only one byte is kept, so AddUserFunc passes the low 8 bits of its id and GetUserFuncName
  // matches on that byte.
  uint8_t Id = 0;
  std::unique_ptr<TUserFuncNode> Left;
  std::unique_ptr<TUserFuncNode> Right;
};

// params[0] is the result slot; the other defaults leave their arguments untouched.
int16_t DefaultExecUserFunc(uint16_t, uint16_t, TUserStackEntry* params) {
  // A number result is set to 0.0 so that the caller reads a defined value.
  if (params != nullptr && params[0].ValueType == 'R' && params[0].ValuePtr != nullptr) {
    const double zero = 0.0;
    std::memcpy(params[0].ValuePtr, &zero, sizeof zero);
  }
  return kNoHostCallback;
}
int16_t DefaultFindMember(uint16_t, const char*) { return kNoHostCallback; }
int16_t DefaultMemberAttributes(uint16_t, uint16_t, TMemberAttributes*) {
  return kNoHostCallback;
}
int16_t DefaultMemberCall(uint16_t, uint16_t, TUserStackEntry*) { return kNoHostCallback; }

// State of the unit (see the header): the registry's root, the callbacks,
// Self and the last member-call message.
struct HostState {
  // The root owns the whole tree, so resetting it to null would free every node, recursively;
  // InitUserFuncs uses FreeTree instead.
  std::unique_ptr<TUserFuncNode> Root;
  TExecUserFuncProc ExecUserFunc = DefaultExecUserFunc;
  TFindMemberCallback FindMember = DefaultFindMember;
  TMemberAttributesCallback MemberAttributes = DefaultMemberAttributes;
  TMemberCallCallback GetProperty = DefaultMemberCall;
  TMemberCallCallback Fourth = DefaultMemberCall;
  TMemberCallCallback CallMethod = DefaultMemberCall;
  // Self starts at kHostClassId, and StartUserFunc sets it back to that value.
  int32_t Self = kHostClassId;
  // Filled only by ExecuteModelMember from a caught EEasyObject, and cleared before every model
  // member call, so a successful call leaves it empty.
  std::string LastUserErrorMsg;
  // A counter rather than a flag, so nested HostFunctionsBarred guards keep the bar until the
  // outermost one is destroyed.
  int Barred = 0;  // live HostFunctionsBarred
};

// Built on first use; the storage behind every accessor in this file.
HostState& State() {
  static HostState state;
  return state;
}

// Frees the tree without recursion, so that a long chain of names
// registered in sorted order cannot exhaust the machine stack.
void FreeTree(std::unique_ptr<TUserFuncNode> root) {
  std::vector<std::unique_ptr<TUserFuncNode>> pending;
  if (root) pending.push_back(std::move(root));
  while (!pending.empty()) {
    // Children are moved out before the node dies at the end of the iteration, so no node's
    // destructor ever frees a subtree.
    std::unique_ptr<TUserFuncNode> node = std::move(pending.back());
    pending.pop_back();
    if (node->Left) pending.push_back(std::move(node->Left));
    if (node->Right) pending.push_back(std::move(node->Right));
  }
}

const TUserFuncNode* Lookup(const std::string& name) {
  const TUserFuncNode* node = State().Root.get();
  while (node != nullptr) {
    // Same comparison as SetUserFunc, so "Sum" and "SUM" find the same node.
    const int c = StrCmpIAnsi(name, node->Name);
    if (c == 0) return node;
    node = c < 0 ? node->Left.get() : node->Right.get();
  }
  return nullptr;
}

bool IsModelId(uint16_t id) { return id >= kModelIdBase; }
int32_t ModelNumber(uint16_t id) { return static_cast<int32_t>(id) - kModelIdBase; }

// True when the model id names an object that is registered now.
bool HeldByModel(uint16_t id) {
  // Model slots are numbered from 1; a slot that is in range but empty counts as not held.
  if (!IsModelId(id)) return false;
  const int32_t n = ModelNumber(id);
  const TObjectModel& model = TheObjectModel();
  return n >= 1 && n <= model.SlotCount() && model.GetObject(n) != nullptr;
}

// Runs a member of a model object; see GetPropertyValue.
int16_t ExecuteModelMember(uint16_t objectId, uint16_t memberNo, TUserStack& params,
                           bool isProperty) {
  // Also catches a model id whose object is already freed, so GetObject below never returns null.
  if (!HeldByModel(objectId)) return kErrInvalidObject;
  TEasyObject* obj = TheObjectModel().GetObject(ModelNumber(objectId));
  std::string& message = State().LastUserErrorMsg;
  message.clear();
  try {
    obj->ExecuteMember(memberNo, params, isProperty);
  } catch (const EEasyObject& e) {
    message = e.what();
    // The message is cut to kShortStringMax characters, and the exception's ErrorNo becomes the
    // result.
    if (message.size() > static_cast<size_t>(kShortStringMax)) message.resize(kShortStringMax);
    return e.ErrorNo;
  }
  return 0;
}

int16_t CallMember(uint16_t objectId, uint16_t memberNo, TUserStack& params, bool isProperty) {
  // As a signed value, id 0 or any id with its top bit set is refused before dispatch.
  if (static_cast<int16_t>(objectId) <= 0) return kErrInvalidObject;
  if (!IsModelId(objectId)) {
    HostState& s = State();
    const TMemberCallCallback member = isProperty ? s.GetProperty : s.CallMethod;
    // Defaults are recognised by address and called directly, skipping the CallHostFunction
    // wrapper.
    if (member == DefaultMemberCall) return DefaultMemberCall(objectId, memberNo, params.Data());
    return CallHostFunction([&] { return member(objectId, memberNo, params.Data()); },
                            FileStateTables());
  }
  return ExecuteModelMember(objectId, memberNo, params, isProperty);
}

// --- Adapters for the compiler's and the variables' hooks.

bool FindUserFuncHook(const std::string& name, std::string& sig, uint8_t& id, uint8_t& group,
                      uint16_t& required) {
  return GetUserFunc(name, sig, id, group, required);
}
// The compiler's look-ups may meet a class id that a member table or a
// host handed out and that names no model class: no member is found then.
uint16_t FindMemberAdapter(uint16_t classId, const std::string& name) {
  // A model id beyond the classes the model holds answers 0 instead of reaching GetClass with an
  // out-of-range number.
  if (IsModelId(classId) &&
      (ModelNumber(classId) < 1 || ModelNumber(classId) > TheObjectModel().ClassCount()))
    return 0;
  return static_cast<uint16_t>(FindMember(classId, name));
}
uint16_t MemberInfoAdapter(uint16_t classId, uint16_t memberNo, std::string& name,
                           bool& isProperty, int32_t& typeId) {
  // Answers 1 for an unknown member before any attributes are read.
  if (!IsKnownMember(classId, memberNo)) return 1;
  TMemberAttributes a{};
  const int16_t r = GetMemberAttributes(classId, memberNo, a);
  if (r != 0) return static_cast<uint16_t>(r);
  name = MemberName(a);
  isProperty = a.IsProperty != 0;
  typeId = a.TypeId;
  return 0;
}
// Variables take and release references while they are assigned and freed
// (in destructors). A variable may still hold the id of an object that is
// gone; its release must not end the process, so such an id is passed over.
void IncRefAdapter(uint16_t id) {
  // Ids below kModelIdBase are passed over as well, because HeldByModel is false for them.
  if (HeldByModel(id)) IncObjRefCounter(id);
}
void DecRefAdapter(uint16_t id) {
  if (HeldByModel(id)) DecObjRefCounter(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registry.

void InitUserFuncs() { FreeTree(std::move(State().Root)); }

// Same as InitUserFuncs: the tree is emptied, and the callbacks and hooks stay as they are.
void ClrUserFuncs() { InitUserFuncs(); }

int16_t SetUserFunc(const std::string& name, const std::string& signature, char, uint8_t id,
                    uint16_t requiredArgs) {
  // Results: 3 when the signature does not fit, -1 when the name is already present
  // (case-insensitively), 0 once inserted; the char argument is not used.
  if (!UserSignatureFits(signature)) return 3;
  std::unique_ptr<TUserFuncNode>* place = &State().Root;
  while (*place) {
    const int c = StrCmpIAnsi(name, (*place)->Name);
    if (c == 0) return -1;
    place = c < 0 ? &(*place)->Left : &(*place)->Right;
  }
  auto node = std::make_unique<TUserFuncNode>();
  // Stored name and signature are cut to kShortStringMax characters.
  node->Name = name.substr(0, kShortStringMax);
  node->Signature = signature.substr(0, kShortStringMax);
  node->RequiredArgs = requiredArgs;
  node->Id = id;
  *place = std::move(node);
  return 0;
}

// Example: "Sum:R(RR)7" gives name "Sum", signature "R" plus "RR" = "RRR", and id 7 taken from the
// text after ')'. Without '(' the signature is only the first character and the id argument is
// kept. Results: 1 without ':', 2 with nothing after it, 3 without ')', otherwise SetUserFunc's
// result.
int16_t AddUserFunc(const std::string& text, uint16_t group, uint16_t id, uint16_t requiredArgs) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return 1;
  const std::string name = text.substr(0, colon);
  std::string rest = text.substr(colon + 1);
  if (rest.empty()) return 2;
  std::string signature(1, rest[0]);
  rest.erase(0, 1);
  if (const size_t open = rest.find('('); open != std::string::npos) {
    rest.erase(0, open + 1);
    const size_t close = rest.find(')');
    if (close == std::string::npos) return 3;
    signature += rest.substr(0, close);
    // At most 10 characters are read; an id is taken only when all of them parse as a uint16_t,
    // otherwise the passed id stays.
    const std::string number = rest.substr(close + 1, 10);
    if (!number.empty()) {
      uint16_t n = 0;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
      if (ec == std::errc() && end == number.data() + number.size()) id = n;
    }
  }
  // The id is cut to one byte, e.g. 300 & 0xFF = 44.
  return SetUserFunc(name, signature, static_cast<char>(group), static_cast<uint8_t>(id & 0xFF),
                     requiredArgs);
}

bool GetUserFunc(const std::string& name, std::string& signature, uint8_t& id, uint8_t& group,
                 uint16_t& requiredArgs) {
  const TUserFuncNode* node = Lookup(name);
  if (node == nullptr) return false;
  signature = node->Signature;
  id = node->Id;
  // The group is always kGroupUserFunc, whatever group the function was added with.
  group = kGroupUserFunc;
  requiredArgs = node->RequiredArgs;
  return true;
}

bool GetUserFuncName(uint16_t id, std::string& name) {
  // Depth-first search, left subtree first; SetUserFunc does not stop two names sharing an id, and
  // the first match found wins.
  const auto wanted = static_cast<uint8_t>(id & 0xFF);
  std::vector<const TUserFuncNode*> pending;
  if (State().Root) pending.push_back(State().Root.get());
  while (!pending.empty()) {
    const TUserFuncNode* node = pending.back();
    pending.pop_back();
    if (node->Id == wanted) {
      name = node->Name;
      return true;
    }
    if (node->Right) pending.push_back(node->Right.get());
    if (node->Left) pending.push_back(node->Left.get());
  }
  return false;
}

// The host's function is host code (CallHostFunction): the tables of the
// evaluation calling it stay where they are.
int16_t ExecUserFunc(uint16_t group, uint16_t id, TUserStackEntry* params) {
  const TExecUserFuncProc exec = State().ExecUserFunc;
  if (exec == DefaultExecUserFunc) return DefaultExecUserFunc(group, id, params);
  // The host callback runs through CallHostFunction, which is handed FileStateTables().
  return CallHostFunction([&] { return exec(group, id, params); }, FileStateTables());
}

// Scoped guard: construction raises the counter and destruction lowers it.
HostFunctionsBarred::HostFunctionsBarred() { ++State().Barred; }
HostFunctionsBarred::~HostFunctionsBarred() { --State().Barred; }
bool HostFunctionsAreBarred() { return State().Barred != 0; }

void SetExecUserFunc(TExecUserFuncProc proc) {
  // Null puts the default back, so ExecUserFunc never calls a null pointer.
  State().ExecUserFunc = proc != nullptr ? proc : DefaultExecUserFunc;
}

// ---------------------------------------------------------------------------
// Objects.

void InstallDispatch(TFindMemberCallback findMember, TMemberAttributesCallback attributes,
                     TMemberCallCallback getProperty, TMemberCallCallback fourth,
                     TMemberCallCallback callMethod) {
  HostState& s = State();
  // Each null argument resets its callback to the default, so calling this with all nulls undoes a
  // previous install.
  s.FindMember = findMember != nullptr ? findMember : DefaultFindMember;
  s.MemberAttributes = attributes != nullptr ? attributes : DefaultMemberAttributes;
  s.GetProperty = getProperty != nullptr ? getProperty : DefaultMemberCall;
  s.Fourth = fourth != nullptr ? fourth : DefaultMemberCall;
  s.CallMethod = callMethod != nullptr ? callMethod : DefaultMemberCall;
}

int32_t GetSelf() { return State().Self; }
void SetSelf(int32_t id) { State().Self = id; }

uint16_t FindClass(const std::string& name) {
  // The model answers 0 for an unknown name; otherwise its class number n becomes id n +
  // kModelIdBase.
  const int32_t n = TheObjectModel().FindClass(0, name);
  return n == 0 ? 0 : static_cast<uint16_t>(n + kModelIdBase);
}

int16_t FindMember(uint16_t classId, const std::string& name) {
  if (!IsModelId(classId)) {
    const TFindMemberCallback find = State().FindMember;
    if (find == DefaultFindMember) return DefaultFindMember(classId, name.c_str());
    return CallHostCode([&] { return find(classId, name.c_str()); });
  }
  // For model ids the class number must be valid for GetClass; FindMemberAdapter checks this for
  // the compiler.
  return static_cast<int16_t>(TheObjectModel().GetClass(ModelNumber(classId)).FindMember(name));
}

int16_t GetMemberAttributes(uint16_t classId, uint16_t memberNo, TMemberAttributes& a) {
  if (!IsModelId(classId)) {
    const TMemberAttributesCallback attributes = State().MemberAttributes;
    if (attributes == DefaultMemberAttributes) return DefaultMemberAttributes(classId, memberNo, &a);
    return CallHostCode([&] { return attributes(classId, memberNo, &a); });
  }
  TheObjectModel().GetClass(ModelNumber(classId)).GetMemberAttributes(memberNo, a);
  // Model type numbers are moved into the id space, e.g. kModelTypeBase + 2 becomes kModelIdBase +
  // 2, the id FindClass gives that class.
  if (a.TypeId >= kModelTypeBase) a.TypeId += kModelIdBase - kModelTypeBase;
  return 0;
}

uint16_t GetObjectClassId(uint16_t objectId) {
  // Every host object reports the single class id kHostClassId.
  if (!IsModelId(objectId)) return kHostClassId;
  TEasyObject* obj = TheObjectModel().GetObject(ModelNumber(objectId));
  // A model id whose slot is empty throws; ObjectClassOrNone checks first and answers 0 instead.
  if (obj == nullptr) throw std::runtime_error("Object not found");
  return static_cast<uint16_t>(obj->GetClassId());
}

int16_t GetPropertyValue(uint16_t objectId, uint16_t memberNo, TUserStack& params) {
  return CallMember(objectId, memberNo, params, true);
}

int16_t ExecuteMethod(uint16_t objectId, uint16_t memberNo, TUserStack& params) {
  return CallMember(objectId, memberNo, params, false);
}

uint16_t CreateObject(uint16_t classId) {
  TObjectModel& model = TheObjectModel();
  // classId must be a model class id; there is no check for a host id here.
  const TEasyClass& cls = model.GetClass(ModelNumber(classId));
  // The slot number returned by AddObject becomes the object's id by adding kModelIdBase.
  return static_cast<uint16_t>(model.AddObject(cls.CreateObject()) + kModelIdBase);
}

void IncObjRefCounter(uint16_t objectId) {
  // Host objects are not counted here; only model objects are.
  if (IsModelId(objectId)) TheObjectModel().IncObjRefCounter(ModelNumber(objectId));
}

void DecObjRefCounter(uint16_t objectId) {
  if (IsModelId(objectId)) TheObjectModel().DecObjRefCounter(ModelNumber(objectId));
}

const std::string& GetLastUserErrorMsg() { return State().LastUserErrorMsg; }

bool IsKnownMember(uint16_t classId, uint16_t memberNo) {
  // Host class members are taken as known, and the host callbacks decide.
  if (!IsModelId(classId)) return true;
  const int32_t n = ModelNumber(classId);
  const TObjectModel& model = TheObjectModel();
  return n >= 1 && n <= model.ClassCount() && memberNo >= 1 &&
         memberNo <= model.GetClass(n).MemberCount();
}

uint16_t ObjectClassOrNone(uint16_t objectId) {
  // Answers 0 for a model object that is gone, so compiler look-ups never reach the throw in
  // GetObjectClassId.
  if (IsModelId(objectId) && !HeldByModel(objectId)) return 0;
  return GetObjectClassId(objectId);
}

void StartUserFunc() {
  // The registry, the callbacks, Self and the message are reset before the hooks are installed.
  InitUserFuncs();
  SetExecUserFunc(nullptr);
  InstallDispatch(nullptr, nullptr, nullptr, nullptr, nullptr);
  State().Self = kHostClassId;
  State().LastUserErrorMsg.clear();
  LanguageHooks.GetUserFunc = FindUserFuncHook;
  LanguageHooks.GetUserFuncName = GetUserFuncName;
  LanguageHooks.GetSelf = GetSelf;
  LanguageHooks.GetObjectClassId = ObjectClassOrNone;
  LanguageHooks.FindMember = FindMemberAdapter;
  LanguageHooks.GetMemberInfo = MemberInfoAdapter;
  VariableHooks.IncObjRefCounter = IncRefAdapter;
  VariableHooks.DecObjRefCounter = DecRefAdapter;
  VariableHooks.FindClass = FindClass;
}

}  // namespace vdb
