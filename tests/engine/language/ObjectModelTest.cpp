// The engine's object model and object access from compiled text: classes
// and members by name, properties read and assigned, methods called, member
// chains, Self, reference counts through object variables, host objects.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/storage/DeklaratErrors.h"
#include "tests/engine/language/CallsFixture.h"

namespace vdb::test {
namespace {

enum PointMember : int32_t { kX = 1, kScale = 2, kGhost = 3, kLabel = 4, kTwin = 5 };

// A point with one coordinate: X (a number property), Scale (a method),
// Ghost (listed but not served), Label (a string property), Twin (the point
// itself, an object of class Point).
class PointObject : public TEasyObject {
 public:
  using TEasyObject::TEasyObject;
  double x = 0;

  void ExecuteMember(int32_t m, TUserStack& p, bool isProperty) override {
    switch (m) {
      case kX:
        if (isProperty) {
          SetUserStackDouble(p[kUserStackFirst], x);
        } else {
          x = UserStackDouble(p[0]);  // assignment: one parameter, no result
        }
        return;
      case kScale:
        SetUserStackDouble(p[kUserStackFirst], UserStackDouble(p[0]) * x);
        return;
      case kLabel:
        SetUserStackString(p[kUserStackFirst], "P" + std::to_string(static_cast<int>(x)));
        return;
      case kTwin:
        SetUserStackInt32(p[kUserStackFirst],
                          TheObjectModel().FindObjectId(this) + kModelIdBase);
        return;
      default:
        TEasyObject::ExecuteMember(m, p, isProperty);
    }
  }
};

class PointType : public TEasyClassType {
 public:
  PointType()
      : table_{MakeMemberAttributes("X", true, kVarTypeReal),
               MakeMemberAttributes("Scale", false, 0, "R R"),
               MakeMemberAttributes("Ghost", true, kVarTypeReal),
               MakeMemberAttributes("Label", true, kVarTypeString),
               MakeMemberAttributes("Twin", true, kModelTypeBase + 1)} {}
  std::string GetClassName() const override { return "Point"; }
  int32_t GetCountMembers() const override { return static_cast<int32_t>(table_.size()); }
  const TMemberAttributes* GetMemberTable() const override { return table_.data(); }
  TEasyObject* Create(int32_t classId) const override { return new PointObject(classId); }

 private:
  std::array<TMemberAttributes, 5> table_;
};

const PointType kPointType;

class ObjectModelTest : public CallsTest {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    TheObjectModel().Reset();
  }
  void TearDown() override {
    SetSelf(kHostClassId);
    CallsTest::TearDown();
  }
  // Registers Point as the first class; its id.
  static uint16_t AddPoint() {
    TheObjectModel().AddClass(0, kPointType);
    return FindClass("Point");
  }
  // Puts the object id into the object variable v (taking a reference).
  static void Hold(uint16_t v, uint16_t cls, uint16_t id) {
    TVdbVariant value;
    VdbVariantSetObjectValue(value, cls, id);
    ASSERT_EQ(VarSetValueAsVariant(v, value, 0), 0);
  }
};

TEST_F(ObjectModelTest, ClassesAndMembersByName) {
  EXPECT_EQ(FindClass("Point"), 0);
  EXPECT_EQ(TheObjectModel().GetCountObjects(), 0);
  const uint16_t cls = AddPoint();
  EXPECT_EQ(cls, 10001);
  EXPECT_EQ(TheObjectModel().FindClass(0, "Point"), 1);
  EXPECT_EQ(TheObjectModel().FindClass(0, "point"), 0);  // class names: exact
  EXPECT_EQ(FindMember(cls, "x"), kX);                    // members: any case
  EXPECT_EQ(FindMember(cls, "LABEL"), kLabel);
  EXPECT_EQ(FindMember(cls, "Z"), 0);
  // A class reference in the member table is handed out as a class id.
  TMemberAttributes a{};
  ASSERT_EQ(GetMemberAttributes(cls, kTwin, a), 0);
  EXPECT_EQ(int32_t{a.TypeId}, 10001);
  EXPECT_EQ(MemberName(a), "Twin");
  ASSERT_EQ(GetMemberAttributes(cls, kScale, a), 0);
  EXPECT_EQ(MemberSignature(a), "R R");
  EXPECT_THROW(GetMemberAttributes(cls, 6, a), EAssertionFailed);
  EXPECT_THROW(FindMember(10002, "X"), EListError);
  // Host objects all report class 1000 without a host being asked.
  EXPECT_EQ(GetObjectClassId(1000), kHostClassId);
}

TEST_F(ObjectModelTest, BaseMemberCallFailsWith136AndItsMessage) {
  TEasyObject obj(10001);
  TUserStack list;
  try {
    obj.ExecuteMember(7, list, true);
    FAIL() << "no exception";
  } catch (const EEasyObject& e) {
    EXPECT_EQ(e.ErrorNo, 136);
    EXPECT_STREQ(e.what(), "MemberId = 7");
  }
}

TEST_F(ObjectModelTest, SlotsAreReusedOnlyBeyondAThousand) {
  TObjectModel m;
  for (int i = 0; i < 1000; ++i) m.AddObject(new TEasyObject(10001));
  TEasyObject* fifth = m.GetObject(5);
  m.RemoveObject(5);
  delete fifth;
  EXPECT_EQ(m.AddObject(new TEasyObject(10001)), 1001);  // 1000 slots: appended
  m.GetObject(1001)->IncRef();
  m.DecObjRefCounter(1001);  // released: freed, slot emptied
  EXPECT_EQ(m.GetObject(1001), nullptr);
  EXPECT_EQ(m.AddObject(new TEasyObject(10001)), 5);  // 1001 slots: first empty
  EXPECT_EQ(m.GetCountObjects(), 1000);
  EXPECT_THROW(m.IncObjRefCounter(1001), std::runtime_error);  // "Object not found"
  EXPECT_THROW(m.GetObject(1002), EListError);
}

TEST_F(ObjectModelTest, PropertiesMethodsAndChainsFromCompiledText) {
  const uint16_t cls = AddPoint();
  const uint16_t p = Declare("p: Point");
  EXPECT_EQ(GetVarType(p), cls);
  const uint16_t id = CreateObject(cls);
  EXPECT_EQ(id, 10001);
  Hold(p, cls, id);
  EXPECT_EQ(TheObjectModel().GetObject(1)->RefCount(), 1);

  RunOutcome r = Run("p.X := 3");
  ASSERT_EQ(r.compileErr, 0);
  ASSERT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(static_cast<PointObject*>(TheObjectModel().GetObject(1))->x, 3);
  r = Run("p.X * 2 + p.Scale(10)");
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 36);
  r = Run("p.Label + '/' + p.Twin.Label");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "P3/P3");

  // A member that the class lists but the object does not serve.
  r = Run("p.Ghost");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 136);
  EXPECT_EQ(GetLastUserErrorMsg(), "MemberId = 3");
  EXPECT_EQ(LastError.Missed, "MemberId = 3");
  // A member the class does not list is an unknown name.
  EXPECT_EQ(Run("p.Nope").compileErr, 50);

  // Without side effects no member runs; the result slot's value stands.
  ExtendedMode = false;
  r = Run("p.Scale(10)");
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 0);
  ExtendedMode = true;
}

TEST_F(ObjectModelTest, ObjectVariablesCountReferences) {
  const uint16_t cls = AddPoint();
  const uint16_t p = Declare("p: Point");
  const uint16_t q = Declare("q: Point");
  const uint16_t a = CreateObject(cls);
  const uint16_t b = CreateObject(cls);
  Hold(p, cls, a);
  Hold(q, cls, a);
  EXPECT_EQ(TheObjectModel().GetObject(1)->RefCount(), 2);
  Hold(q, cls, b);  // q lets go of a
  EXPECT_EQ(TheObjectModel().GetObject(1)->RefCount(), 1);
  Hold(p, cls, b);  // the last reference to a goes: a is freed
  EXPECT_EQ(TheObjectModel().GetObject(1), nullptr);
  EXPECT_EQ(TheObjectModel().GetCountObjects(), 1);
  EXPECT_EQ(TheObjectModel().GetObject(2)->RefCount(), 2);
  // The member of an emptied slot is an invalid object reference.
  TUserStack list;
  EXPECT_EQ(GetPropertyValue(a, kX, list), kErrInvalidObject);
  EXPECT_EQ(GetPropertyValue(0, kX, list), kErrInvalidObject);
}

TEST_F(ObjectModelTest, SelfMembersAreFoundByTheirName) {
  const uint16_t cls = AddPoint();
  const uint16_t p = Declare("p: Point");
  const uint16_t id = CreateObject(cls);
  Hold(p, cls, id);
  static_cast<PointObject*>(TheObjectModel().GetObject(1))->x = 4;
  SetSelf(id);
  RunOutcome r = Run("Scale(2) + X");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 12);
}

// A host object class: member 1 "Size" (a number), 2 "Rename" (a method
// that takes a string by reference).
int16_t HostFindMember(uint16_t, const char* name) {
  const std::string n = name;
  if (n == "Size") return 1;
  if (n == "Rename") return 2;
  return 0;
}
int16_t HostAttributes(uint16_t, uint16_t m, TMemberAttributes* a) {
  *a = m == 1 ? MakeMemberAttributes("Size", true, kVarTypeReal)
              : MakeMemberAttributes("Rename", false, 0, "RVS");
  return 0;
}
int16_t HostProperty(uint16_t objectId, uint16_t m, TUserStackEntry* params) {
  if (m != 1) return 136;
  SetUserStackDouble(params[0], objectId * 10.0);
  return 0;
}
int16_t HostMethod(uint16_t objectId, uint16_t m, TUserStackEntry* params) {
  if (m != 2) return 136;
  SetUserStackString(params[2], UserStackString(params[2]) + "#" + std::to_string(objectId));
  SetUserStackDouble(params[0], 1);
  return 0;
}

TEST_F(ObjectModelTest, HostObjectsAreServedByTheHostCallbacks) {
  const uint16_t h = Declare("h: OBJECT");
  const uint16_t s = Declare("s: STRING");
  // Before the host installs its callbacks no member is found.
  Hold(h, kVarTypeObject, 7);
  EXPECT_EQ(Run("h.Size").compileErr, 50);

  InstallDispatch(HostFindMember, HostAttributes, HostProperty, nullptr, HostMethod);
  ASSERT_EQ(Run("s := 'f'").err, 0);
  RunOutcome r = Run("h.Size + h.Rename(s)");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 71);
  EXPECT_EQ(TextOf(s), "f#7");

  // An object variable without an object: error 133.
  Hold(h, kVarTypeObject, 0);
  r = Run("h.Size");
  EXPECT_EQ(r.err, kErrInvalidObject);
}

}  // namespace
}  // namespace vdb::test
