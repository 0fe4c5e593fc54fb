// The engine's own registry of classes and objects for the language. Code
// that wants the language to reach its objects derives a class from
// TEasyObject, describes it by a TEasyClassType (name and member table) and
// registers the type with TheObjectModel().AddClass. Objects are instances
// of such classes, known to the language by their 1-based number in the
// model's object list and kept alive by reference counts that object
// variables take and release.
//
// The host-function module (UserFunc.h) maps the language's ids onto the
// model: ids of 10000 and above are the model's (id = 10000 + number), all
// smaller ids belong to the host program. Nothing in the engine registers a
// class; the model starts empty.
//
// The model owns its classes and the objects in its slots. It is
// process-global and used from the single evaluation thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/language/EasyExec.h"
#include "engine/language/VdbClass.h"

namespace vdb {

// Model ids on the language's interface are the model's numbers plus this.
constexpr int32_t kModelIdBase = 10000;
// In a class's own member table a model class is written as this plus its
// number; the language sees it as kModelIdBase plus number.
constexpr int32_t kModelTypeBase = 1000;

// Description of one member. The same record is filled by the host's
// member-attributes callback, so it keeps its packed 98-byte layout.
#pragma pack(push, 1)
struct TMemberAttributes {
  char Name[41];        // NUL-terminated
  uint8_t IsProperty;   // non-zero: a property; 0: a method
  int32_t TypeId;       // 1 string, 3 number, else the class id of an object
  uint8_t Reserved[2];  // not read
  char Signature[50];   // a method's signature, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(TMemberAttributes) == 98, "TMemberAttributes is 98 bytes, packed");
static_assert(offsetof(TMemberAttributes, IsProperty) == 41);
static_assert(offsetof(TMemberAttributes, TypeId) == 42);
static_assert(offsetof(TMemberAttributes, Signature) == 48);

// A zeroed record with the name, kind, type and signature given (each text
// cut to fit with its NUL).
TMemberAttributes MakeMemberAttributes(const std::string& Name, bool IsProperty, int32_t TypeId,
                                       const std::string& Signature = std::string());
// The record's name and signature up to their NUL (or their full width).
std::string MemberName(const TMemberAttributes& A);
std::string MemberSignature(const TMemberAttributes& A);

// Raised by member calls; ErrorNo is the engine error number that the call
// reports, what() the message.
class EEasyObject : public std::runtime_error {
 public:
  EEasyObject(int16_t ErrorNo, const std::string& Message)
      : std::runtime_error(Message), ErrorNo(ErrorNo) {}
  int16_t ErrorNo;
};

// Engine error of a member that the class does not have.
constexpr int16_t kErrInvalidMember = 136;

// Base of the model's objects.
class TEasyObject {
 public:
  explicit TEasyObject(int32_t ClassId) : classId_(ClassId) {}
  virtual ~TEasyObject() = default;
  TEasyObject(const TEasyObject&) = delete;
  TEasyObject& operator=(const TEasyObject&) = delete;

  // Reads a property (IsProperty) or calls a method through the parameter
  // list (entry -2 the result, 0.. the parameters). The base raises
  // EEasyObject 136 "MemberId = <MemberId>".
  virtual void ExecuteMember(int32_t MemberId, TUserStack& Params, bool IsProperty);

  void IncRef() { ++refCount_; }
  // True when the count is now 0 or below.
  bool DecRef() { return --refCount_ <= 0; }
  int32_t RefCount() const { return refCount_; }
  int32_t GetClassId() const { return classId_; }

 private:
  int32_t refCount_ = 0;
  int32_t classId_;
};

// A class type: what a derived class tells the model about itself. The
// base has no name and no members and makes plain TEasyObject instances.
// Class types are owned by the code that registers them and must outlive
// their registration.
class TEasyClassType {
 public:
  virtual ~TEasyClassType() = default;
  virtual std::string GetClassName() const { return std::string(); }
  virtual int32_t GetCountMembers() const { return 0; }
  // The first of GetCountMembers() consecutive records; nullptr when none.
  virtual const TMemberAttributes* GetMemberTable() const { return nullptr; }
  // A new instance of the class (the caller owns it).
  virtual TEasyObject* Create(int32_t ClassId) const { return new TEasyObject(ClassId); }
};

// One registered class.
class TEasyClass {
 public:
  explicit TEasyClass(const TEasyClassType& Type);
  TEasyClass(const TEasyClass&) = delete;
  TEasyClass& operator=(const TEasyClass&) = delete;

  const std::string& Name() const { return name_; }
  int32_t ClassId() const { return classId_; }
  void SetClassId(int32_t Id) { classId_ = Id; }
  int32_t MemberCount() const { return members_.Count(); }

  void AddMember(const TMemberAttributes& A);
  void SetMemberList(const std::vector<TMemberAttributes>& List);
  // Number (1-based) of the first member whose name equals Name without
  // regard to ASCII case; 0 when none does.
  int32_t FindMember(const std::string& Name) const;
  // Copies member N; N outside 1..MemberCount() raises EAssertionFailed.
  void GetMemberAttributes(int32_t N, TMemberAttributes& A) const;
  // A new instance made by the class type with this class's id.
  TEasyObject* CreateObject() const;

 private:
  std::string name_;
  TDynArray members_;  // items of sizeof(TMemberAttributes)
  const TEasyClassType* type_;
  int32_t classId_ = 0;
};

// An entry of the namespace list; holds nothing.
class TEasyNamespace {};

class TObjectModel {
 public:
  // Slots are searched for a free one only beyond this many objects.
  static constexpr size_t kAppendOnlySlots = 1000;

  TObjectModel() = default;
  ~TObjectModel();
  TObjectModel(const TObjectModel&) = delete;
  TObjectModel& operator=(const TObjectModel&) = delete;

  // Appends a class of that type; its id is its number + 10000.
  void AddClass(int32_t Namespace, const TEasyClassType& Type);
  // Class N (1-based); a number outside the list raises EListError.
  TEasyClass& GetClass(int32_t N) const;
  // Number of the first class whose name equals Name exactly; 0 when none.
  int32_t FindClass(int32_t Namespace, const std::string& Name) const;
  // Frees class N; the classes after it move down one place.
  void RemoveClass(int32_t N);
  int32_t ClassCount() const { return static_cast<int32_t>(classes_.size()); }

  // Registers Obj (the model takes ownership) and returns its number.
  int32_t AddObject(TEasyObject* Obj);
  // Object N, nullptr for an emptied slot; outside the list EListError.
  TEasyObject* GetObject(int32_t N) const;
  // The slot number that holds Obj; 0 when none does.
  int32_t FindObjectId(const TEasyObject* Obj) const;
  // Empties slot N without freeing the object (the caller takes it over).
  void RemoveObject(int32_t N);
  // Reference count of object N up / down; the release that brings it to 0
  // or below empties the slot and frees the object. An emptied slot raises
  // std::runtime_error "Object not found"; outside the list EListError.
  void IncObjRefCounter(int32_t N);
  void DecObjRefCounter(int32_t N);
  // Slots that hold an object.
  int32_t GetCountObjects() const;
  int32_t SlotCount() const { return static_cast<int32_t>(objects_.size()); }

  int32_t AddNameSpace(const std::string& Name);
  int32_t FindNameSpace(const std::string&) const { return 0; }
  int32_t FindGlobalMember(int32_t, const std::string&) const { return 0; }

  // Frees every object, class and namespace.
  void Reset();

 private:
  // The object of slot N, checked: outside the list EListError, an empty
  // slot "Object not found".
  TEasyObject& Live(int32_t N) const;

  std::vector<std::unique_ptr<TEasyNamespace>> namespaces_;
  std::vector<std::unique_ptr<TEasyClass>> classes_;
  std::vector<TEasyObject*> objects_;  // owned; nullptr = empty slot
};

// The model of the process.
TObjectModel& TheObjectModel();

// Module end: frees the model. Objects still registered are a leak of the
// caller's references: they are freed too and EAssertionFailed "Zombie
// objects in ObjectModel" is raised.
void StopObjectModel();

}  // namespace vdb
