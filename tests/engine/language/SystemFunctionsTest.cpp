// The system-function registry and the eight system functions, called from
// compiled text: directory search, object test, number formats, memo check
// and the ODBC import that this platform cannot make.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/language/ExternalCalls.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/VdbDate.h"
#include "tests/engine/language/CallsFixture.h"

namespace vdb::test {
namespace {

// A byte stream in memory for the list's stream form.
struct MemoryStream {
  // Holds everything written so far; Write only appends and never moves pos, so a Save followed by
  // a Load on the same stream reads from the first byte.
  std::string bytes;
  size_t pos = 0;
  void Write(const void* p, int32_t n) { bytes.append(static_cast<const char*>(p), n); }
  // Copies at most the bytes still unread, so a read past the end fills less of the destination
  // and leaves the rest as it was. pos never passes bytes.size(), because k is clamped to what
  // remains, so the subtraction cannot wrap.
  void Read(void* p, int32_t n) {
    const size_t k = std::min(static_cast<size_t>(n), bytes.size() - pos);
    std::memcpy(p, bytes.data() + pos, k);
    pos += k;
  }
};

class SystemFunctionsTest : public CallsTest {
 protected:
  // SetNumberFormats changes the decimal character and the date-time scheme for the whole process,
  // so they are put back to ',' and (2, 2) before the base fixture's own tear-down.
  void TearDown() override {
    SetDecimalChar(',');
    SetDateTimeScheme(2, 2);
    CallsTest::TearDown();
  }
};

TEST_F(SystemFunctionsTest, NamesAreFoundInAnyCaseOnlyThroughTheSystemLookUp) {
  std::string sig;
  uint16_t params = 0, count = 0, number = 0;
  uint8_t group = 0;
  // The lower-case name is found here, while FindExtCall below finds it only in upper case.
  // ASSIGNED is number 6, with one parameter and the signature "R O".
  ASSERT_TRUE(FindSystemFunction("assigned", sig, 255, params, count, group, number));
  EXPECT_EQ(number, 6);
  EXPECT_EQ(sig, "R O");
  EXPECT_EQ(params, 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(group, kGroupSysFunc);
  EXPECT_FALSE(FindExtCall("assigned", sig, 255, params, count, group, number));
  EXPECT_TRUE(FindExtCall("ASSIGNED", sig, 255, params, count, group, number));
  // This looks up by group and number rather than by name. Number 2 of the system group has the
  // signature "R S", and the library group has no number 2.
  ASSERT_TRUE(GetFunction(kGroupSysFunc, 2, sig, 3, params, count));
  EXPECT_EQ(sig, "R S");
  EXPECT_EQ(params, 1);
  EXPECT_FALSE(GetFunction(kGroupLibFunc, 2, sig, 3, params, count));
  // Number 8 is the last one with a name: 9 gives the empty name, and ExecuteSystemFunction
  // refuses both 0 and 9.
  EXPECT_EQ(GetSystemFunctionName(8, 0), "CHECKMEMOS");
  EXPECT_EQ(GetSystemFunctionName(9, 0), "");
  EXPECT_EQ(ExecuteSystemFunction(0, *EasyStack), kNoSuchSystemFunction);
  EXPECT_EQ(ExecuteSystemFunction(9, *EasyStack), kNoSuchSystemFunction);
  // A duplicate name is refused and changes nothing.
  EXPECT_FALSE(PutSysCall(0, "ASSIGNED", "R R", 1));
  ASSERT_TRUE(FindExtCall("ASSIGNED", sig, 255, params, count, group, number));
  EXPECT_EQ(sig, "R O");
}

TEST_F(SystemFunctionsTest, ListStreamFormKeepsNamesNumbersAndSignatures) {
  TFunctionList list(kGroupSysFunc);
  // ZETA is added before ALPHA, so the byte check below shows that the stream is written in name
  // order and not in the order of adding.
  ASSERT_TRUE(list.AddFunction(0, "", "ZETA", "R S", 1));
  ASSERT_TRUE(list.AddFunction(0, "", "ALPHA", "X R RVS", 2));
  MemoryStream s;
  list.Save(s);
  TFunctionList copy(kGroupSysFunc);
  copy.Load(s);
  for (const char* name : {"ZETA", "ALPHA"}) {
    std::string a, b;
    uint16_t pa = 0, ca = 0, na = 0, pb = 0, cb = 0, nb = 0;
    uint8_t ga = 0, gb = 0;
    ASSERT_TRUE(list.FindFunction(name, a, 255, pa, ca, ga, na));
    ASSERT_TRUE(copy.FindFunction(name, b, 255, pb, cb, gb, nb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(na, nb);
  }
  // Names first in byte order: count 2, "ALPHA" with number 2.
  EXPECT_EQ(s.bytes.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(s.bytes.substr(4, 9), std::string("\x05\x00" "ALPHA\x02\x00", 9));
}

TEST_F(SystemFunctionsTest, DirectorySearchFromCompiledText) {
  const std::string dir = dir_.File("found");
  // sub.txt is a directory and .h.txt a dot file. Both match *.txt, but they appear only when the
  // attribute text asks for directories and hidden entries.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/sub.txt").c_str(), 0755), 0);
  for (const char* name : {"a.txt", "b.txt", "c.dat", ".h.txt"}) {
    std::ofstream(dir + "/" + name) << "12345";
  }
  const uint16_t n = Declare("n: STRING");
  const uint16_t size = Declare("size: REAL");
  const uint16_t date = Declare("date: REAL");
  const uint16_t minutes = Declare("minutes: REAL");
  const uint16_t attr = Declare("attr: STRING");
  const uint16_t path = Declare("path: STRING");

  // Names found by one search with the attribute text `attrs`.
  auto search = [&](const std::string& attrs) {
    std::set<std::string> names;
    RunOutcome r = Run("FindFirstFile('" + dir + "/*.txt', '" + attrs +
                       "', n, size, date, minutes, attr, path)");
    EXPECT_EQ(r.compileErr, 0);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(TextOf(path), dir + "/");
    // FindNextFile is called until the result turns negative. Names are collected with their
    // attribute letters in a set, so the order of the directory walk does not matter.
    while (r.value.AsDouble() == 0) {
      names.insert(TextOf(n) + ":" + TextOf(attr));
      r = Run("FindNextFile(n, size, date, minutes, attr, path)");
      EXPECT_EQ(r.err, 0);
    }
    EXPECT_LT(r.value.AsDouble(), 0);
    EXPECT_EQ(TextOf(path), "");
    EXPECT_EQ(Run("CloseFindFile").err, 0);
    return names;
  };
  // With no attribute letters only plain files match, each reported with A; c.dat is left out by
  // the pattern.
  EXPECT_EQ(search(""), (std::set<std::string>{"a.txt:A", "b.txt:A"}));
  EXPECT_EQ(search("dh"), (std::set<std::string>{"a.txt:A", "b.txt:A"}));  // lower case ignored
  // Upper-case D and H add the directory with D and the dot file with AH.
  EXPECT_EQ(search("DH"),
            (std::set<std::string>{"a.txt:A", "b.txt:A", ".h.txt:AH", "sub.txt:D"}));

  // Size, date and time of a file, in local time.
  ASSERT_EQ(Run("FindFirstFile('" + dir + "/a.txt', '', n, size, date, minutes, attr, path)")
                .value.AsDouble(),
            0);
  EXPECT_DOUBLE_EQ(NumberOf(size), 5);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/a.txt").c_str(), &st), 0);
  std::tm local{};
  ::localtime_r(&st.st_mtime, &local);
  // The date output is the local modification date packed as the year shifted left 9 bits, the
  // month shifted 5 bits and the day, then turned into a day number by DatumInTage.
  EXPECT_DOUBLE_EQ(NumberOf(date), DatumInTage(((local.tm_year + 1900) << 9) |
                                               ((local.tm_mon + 1) << 5) | local.tm_mday));
  // This is minutes since midnight: a file changed at 14:05 gives 14 * 60 + 5 = 845.
  EXPECT_DOUBLE_EQ(NumberOf(minutes), local.tm_hour * 60 + local.tm_min);

  // Nothing found: a negative value, the outputs stay.
  RunOutcome r = Run("FindFirstFile('" + dir + "/*.none', '', n, size, date, minutes, attr, path)");
  EXPECT_LT(r.value.AsDouble(), 0);
  // n still holds a.txt from the search before, because a failed search writes no outputs.
  EXPECT_EQ(TextOf(n), "a.txt");
  r = Run("FindFirstFile('" + dir + "/missing/*', '', n, size, date, minutes, attr, path)");
  EXPECT_LT(r.value.AsDouble(), 0);
}

TEST_F(SystemFunctionsTest, AssignedNumberFormatsOdbcAndMemoCheck) {
  const uint16_t o = Declare("o: OBJECT");
  // An OBJECT variable that was never set counts as not assigned; once object id 5 is stored in
  // it, Assigned gives 1.
  EXPECT_DOUBLE_EQ(Run("Assigned(o)").value.AsDouble(), 0);
  TVdbVariant id;
  VdbVariantSetObjectValue(id, kVarTypeObject, 5);
  ASSERT_EQ(VarSetValueAsVariant(o, id, 0), 0);
  EXPECT_DOUBLE_EQ(Run("Assigned(o)").value.AsDouble(), 1);

  EXPECT_EQ(Run("SetNumberFormats(2, 0, 0)").err, 0);
  EXPECT_EQ(GetDecimalChar(), '.');
  EXPECT_EQ(Run("SetNumberFormats(0, 3, 0)").err, -1);  // out of range: nothing changes
  EXPECT_EQ(GetDecimalChar(), '.');
  EXPECT_EQ(Run("SetNumberFormats(3, 0, 0)").err, -1);  // schemes set, decimal refused
  EXPECT_EQ(GetDecimalChar(), '.');
  EXPECT_EQ(LongDayNames()[1], "Sonntag");
  EXPECT_EQ(Run("SetNumberFormats(1, 2, 2)").err, 0);
  EXPECT_EQ(GetDecimalChar(), ',');

  LastErrorCode = 0;
  RunOutcome r = Run("ImportOdbc(1, 'dsn', 'u', 'p', 'select')");
  // The returned value and the stored error code differ: -119 comes back, while -120 is left in
  // LastErrorCode.
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), -119);
  EXPECT_EQ(LastErrorCode, -120);

  // A table with a sound memo file; no table at all counts as sound too.
  const FNr t = Create("Notes", {Column("Name", kColString), Column("Note", kColMemo)});
  r = Run("CheckMemos(" + std::to_string(t) + ")");
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 0);
  // Table number 40 is not open, yet the result is the same 0 as for a sound memo file.
  EXPECT_DOUBLE_EQ(Run("CheckMemos(40)").value.AsDouble(), 0);
}

}  // namespace
}  // namespace vdb::test
