/*
 * Keeps the process-wide class and object registry, plus the helpers that fill and read the
 * fixed-width member records. A TEasyClass copies its type's member table into a dynamic array and
 * looks members up by name without regard to ASCII case. TObjectModel numbers classes and objects
 * from 1 and owns both; object slots become nullptr when emptied, so the numbers of other objects
 * stay the same. Reference counts decide when DecObjRefCounter frees an object. StopObjectModel
 * reports objects still alive at shutdown.
 */
#include "engine/language/ObjectModel.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/DeklaratErrors.h"

namespace vdb {

namespace {

// Copies s into a fixed field of `width` bytes, cut so that a NUL follows.
void PutFixedText(char* field, size_t width, const std::string& s) {
  std::memset(field, 0, width);
  // At most width-1 bytes are copied, so a NUL always ends the field. A 41-byte name keeps 40
  // characters.
  std::memcpy(field, s.data(), std::min(s.size(), width - 1));
}

std::string FixedText(const char* field, size_t width) {
  // strnlen stops at width, so a field filled without a NUL still reads only its own bytes.
  return std::string(field, ::strnlen(field, width));
}

// Only a–z are folded, so letters outside ASCII compare exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameAsciiText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

[[noreturn]] void ListIndexError(int32_t n) {
  // Callers pass a 0-based index, so the message shows number N as N-1.
  throw EListError("List index out of bounds (" + std::to_string(n) + ")");
}

}  // namespace

TMemberAttributes MakeMemberAttributes(const std::string& name, bool isProperty, int32_t typeId,
                                       const std::string& signature) {
  TMemberAttributes a{};
  PutFixedText(a.Name, sizeof a.Name, name);
  a.IsProperty = isProperty ? 1 : 0;
  a.TypeId = typeId;
  PutFixedText(a.Signature, sizeof a.Signature, signature);
  return a;
}

std::string MemberName(const TMemberAttributes& a) { return FixedText(a.Name, sizeof a.Name); }

std::string MemberSignature(const TMemberAttributes& a) {
  return FixedText(a.Signature, sizeof a.Signature);
}

// ---------------------------------------------------------------------------
// TEasyObject.

void TEasyObject::ExecuteMember(int32_t memberId, TUserStack&, bool) {
  throw EEasyObject(kErrInvalidMember, "MemberId = " + std::to_string(memberId));
}

// ---------------------------------------------------------------------------
// TEasyClass.

TEasyClass::TEasyClass(const TEasyClassType& type)
    : name_(type.GetClassName()),
      members_(10, static_cast<int32_t>(sizeof(TMemberAttributes))),
      type_(&type) {
  const TMemberAttributes* table = type.GetMemberTable();
  const int32_t n = type.GetCountMembers();
  // A type with members but a null table adds no members.
  for (int32_t i = 0; table != nullptr && i < n; ++i) AddMember(table[i]);
}

void TEasyClass::AddMember(const TMemberAttributes& a) { members_.Insert(&a); }

void TEasyClass::SetMemberList(const std::vector<TMemberAttributes>& list) {
  for (const TMemberAttributes& a : list) AddMember(a);
}

int32_t TEasyClass::FindMember(const std::string& name) const {
  for (int32_t i = 0; i < members_.Count(); ++i) {
    const auto* a = static_cast<const TMemberAttributes*>(members_.GetItemAddr(i));
    // The result is 1-based, so 0 can mean "not found". Example: a match at array index 2 returns
    // 3.
    if (SameAsciiText(MemberName(*a), name)) return i + 1;
  }
  return 0;
}

void TEasyClass::GetMemberAttributes(int32_t n, TMemberAttributes& a) const {
  // Converts the 1-based number back to the array's 0-based index.
  members_.GetItem(n - 1, &a);
}

TEasyObject* TEasyClass::CreateObject() const { return type_->Create(classId_); }

// ---------------------------------------------------------------------------
// TObjectModel.

TObjectModel::~TObjectModel() { Reset(); }

void TObjectModel::AddClass(int32_t, const TEasyClassType& type) {
  classes_.push_back(std::make_unique<TEasyClass>(type));
  // The id is set after the push, so the first class gets 10001 and the third gets 10003.
  classes_.back()->SetClassId(static_cast<int32_t>(classes_.size()) + kModelIdBase);
}

TEasyClass& TObjectModel::GetClass(int32_t n) const {
  if (n < 1 || static_cast<size_t>(n) > classes_.size()) ListIndexError(n - 1);
  return *classes_[static_cast<size_t>(n) - 1];
}

int32_t TObjectModel::FindClass(int32_t, const std::string& name) const {
  for (size_t i = 0; i < classes_.size(); ++i)
    if (classes_[i]->Name() == name) return static_cast<int32_t>(i) + 1;
  return 0;
}

void TObjectModel::RemoveClass(int32_t n) {
  // Called only for its range check, which raises EListError before erase can see a bad position.
  GetClass(n);
  classes_.erase(classes_.begin() + (n - 1));
}

int32_t TObjectModel::AddObject(TEasyObject* obj) {
  // Up to 1000 slots, objects are only appended, so numbers are not reused. Beyond that, the first
  // empty slot is filled again.
  if (objects_.size() > kAppendOnlySlots) {
    for (size_t i = 0; i < objects_.size(); ++i) {
      if (objects_[i] == nullptr) {
        objects_[i] = obj;
        return static_cast<int32_t>(i) + 1;
      }
    }
  }
  objects_.push_back(obj);
  return static_cast<int32_t>(objects_.size());
}

TEasyObject* TObjectModel::GetObject(int32_t n) const {
  if (n < 1 || static_cast<size_t>(n) > objects_.size()) ListIndexError(n - 1);
  return objects_[static_cast<size_t>(n) - 1];
}

int32_t TObjectModel::FindObjectId(const TEasyObject* obj) const {
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i] == obj) return static_cast<int32_t>(i) + 1;
  return 0;
}

void TObjectModel::RemoveObject(int32_t n) {
  // Validates N. The object is not freed here; the caller now owns it.
  GetObject(n);
  objects_[static_cast<size_t>(n) - 1] = nullptr;
}

TEasyObject& TObjectModel::Live(int32_t n) const {
  TEasyObject* obj = GetObject(n);
  if (obj == nullptr) throw std::runtime_error("Object not found");
  return *obj;
}

void TObjectModel::IncObjRefCounter(int32_t n) { Live(n).IncRef(); }

void TObjectModel::DecObjRefCounter(int32_t n) {
  TEasyObject& obj = Live(n);
  if (!obj.DecRef()) return;
  // The slot is emptied before the delete, so no slot ever points at freed memory.
  RemoveObject(n);
  delete &obj;
}

int32_t TObjectModel::GetCountObjects() const {
  int32_t n = 0;
  for (const TEasyObject* obj : objects_)
    if (obj != nullptr) ++n;
  return n;
}

int32_t TObjectModel::AddNameSpace(const std::string&) {
  namespaces_.push_back(std::make_unique<TEasyNamespace>());
  // Unlike classes and objects, the result is the new entry's 0-based position.
  return static_cast<int32_t>(namespaces_.size()) - 1;
}

void TObjectModel::Reset() {
  for (TEasyObject*& obj : objects_) {
    // The model owns every object in its slots, whatever their reference counts.
    delete obj;
    obj = nullptr;
  }
  objects_.clear();
  classes_.clear();
  namespaces_.clear();
}

TObjectModel& TheObjectModel() {
  static TObjectModel model;
  return model;
}

void StopObjectModel() {
  TObjectModel& model = TheObjectModel();
  // Counted before Reset, because Reset empties the list. The exception comes only after
  // everything has been freed.
  const bool zombies = model.GetCountObjects() > 0;
  model.Reset();
  if (zombies) throw EAssertionFailed("Zombie objects in ObjectModel");
}

}  // namespace vdb
