// The in-memory file forms of the variable table and of the procedures:
// round trips, the exact layout, and damaged files, which are refused
// without leaving an inconsistent table behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/language/VdbVars.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb {
namespace {

using test::OldValue;
using test::VarsTest;
using Bytes = std::vector<uint8_t>;

// Runs a writer against an empty-named in-memory file and returns exactly the bytes it produced,
// from the start of the buffer up to the final write position; the writer must return 0.
Bytes Written(const std::function<int16_t(RamFile&)>& write) {
  RamFile f;
  RewriteRamFile(f, "");  // never closed: nothing goes to disk
  EXPECT_EQ(write(f), 0);
  return Bytes(f.Buffer, f.Buffer + f.Pos);
}

// Loads the bytes into a fresh in-memory file, sets Size to their count and rewinds Pos, so the
// reader sees these bytes and nothing after them; the reader's result code is returned unchanged.
int16_t ReadBack(const Bytes& bytes, const std::function<int16_t(RamFile&)>& read) {
  RamFile f;
  RewriteRamFile(f, "");
  // Skipped for an empty vector, whose data() may be null, which memcpy must not receive even with
  // a zero length.
  if (!bytes.empty()) std::memcpy(f.Buffer, bytes.data(), bytes.size());
  f.Size = static_cast<int32_t>(bytes.size());
  f.Pos = 0;
  return read(f);
}

// Patches a field in place at a byte offset; the vector must already reach four bytes past it, or
// two for Put16.
void Put32(Bytes& b, size_t at, uint32_t v) {
  EncodeFixed32(b.data() + at, v);
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  EncodeFixed16(b.data() + at, v);
}

// Every entry the table claims has its variable, and arrays their buffers.
void ExpectConsistentTable(const std::string& what) {
  // Entry 1 is present even on a freshly reset table and after every refused read below, so a
  // count of 0 means the table was left broken.
  ASSERT_GE(VarCount, 1) << what;
  ASSERT_LE(VarCount, kMaxVars) << what;
  for (uint16_t n = 1; n <= VarCount; ++n) {
    const TVdbVariable* v = VarGetVariable(n);
    ASSERT_NE(v, nullptr) << what << " entry " << n;
    // No entry may carry the reference flag after a read, and each array entry must have allocated
    // data and a shape that ValidArrayRec accepts for its element type.
    EXPECT_EQ(VarList[n].Flags & kVarFlagReference, 0) << what;
    if (VarList[n].Flags & kVarFlagArray) {
      const auto* a = dynamic_cast<const TVdbArrayVariable*>(v);
      ASSERT_NE(a, nullptr) << what;
      EXPECT_NE(a->Data, nullptr) << what;
      EXPECT_TRUE(ValidArrayRec(a->Shape, a->VarType)) << what;
    }
  }
}

void ExpectConsistentJobs(const std::string& what) {
  ASSERT_LE(LastJob, kMaxJobs) << what;
  // Every slot up to LastJob must hold a job; its records are counted by following the Next links.
  for (uint16_t n = 1; n <= LastJob; ++n) {
    ASSERT_NE(JobListe[n], nullptr) << what << " job " << n;
    uint16_t records = 0;
    for (const TParamRec* r = JobListe[n]->Params; r; r = r->Next) {
      ++records;
      if (r->IsArray) {
        EXPECT_TRUE(ValidArrayRec(r->Shape, r->VarType)) << what;
      }
    }
    // ParamCount can be lower than the record count because locals share the list; in BuildJobs,
    // job 1 has two parameters and three records.
    EXPECT_LE(JobListe[n]->ParamCount, records) << what;
  }
}

// ---------------------------------------------------------------------------
// Variable table.

class VarFileTest : public VarsTest {
 protected:
  // One variable of each kind; returns the written file.
  Bytes BuildMixedTable() {
    // Values set on these variables test that the file leaves them out: after reading, s, def, m
    // and sa come back empty or zero.
    Declare("s: STRING");
    Single(VarCount).SetStringValue("not stored");
    Declare("r: REAL");
    Declare("m: REAL[2, 3]");
    SetElem(VarCount, 0, 9);  // elements are not stored
    Declare("sa: STRING[4]");
    SetArrayElemString(Array(VarCount).Data, "gone");
    Declare("b: TBITS[20]");
    Declare("k: MARKS");
    Declare("o: OBJECT");
    // Created through NewVariable so its flags and the def type can be given directly; its string
    // value is also absent after a round trip.
    NewVariable("def", true, false, false, false, kVarTypeDef, 0x30);
    Single(VarCount).SetStringValue("\x43\x07");
    NewVariable("\xF1stat", true, true, false, false, kVarTypeReal, 0x2);
    const double pi = 3.5;
    NewConstant("pi", kVarTypeReal, &pi);
    NewConstant("greet", kVarTypeString, OldValue::Str(std::string(200, 'g')).data());
    // Module 3 is current for one declaration only, so the file must carry a module byte other
    // than 1.
    gRefNr = 3;
    Declare("inMod3: REAL");
    gRefNr = 1;
    return Written(VarWriteVariables);
  }
};

TEST_F(VarFileTest, TableRoundTrip) {
  const Bytes file = BuildMixedTable();
  struct Snap {
    std::string name;
    uint16_t type;
    uint8_t module, flags;
    TableSet files;
    int32_t total;
    bool def;
  };
  std::vector<Snap> before;
  // Entry 1 already exists after StartVdbVars and is not recorded, which is why VarCount is one
  // more than the snapshot size.
  for (uint16_t n = 2; n <= VarCount; ++n) {
    const TVdbVariable* v = VarGetVariable(n);
    const auto* s = dynamic_cast<const TVdbSingleVariable*>(v);
    const auto* a = dynamic_cast<const TVdbArrayVariable*>(v);
    before.push_back({v->Name, v->VarType, v->Module, VarList[n].Flags, s ? s->Files : 0,
                      a ? a->Shape.TotalSize : -1,
                      dynamic_cast<const TVdbDefVariable*>(v) != nullptr});
  }

  // Resets the table to its starting entry so every entry afterwards comes from the file.
  StartVdbVars();
  ASSERT_EQ(ReadBack(file, VarReadVariables), 0);
  ASSERT_EQ(VarCount, before.size() + 1);
  ExpectConsistentTable("round trip");
  for (uint16_t n = 2; n <= VarCount; ++n) {
    const Snap& b = before[n - 2];
    const TVdbVariable* v = VarGetVariable(n);
    const auto* s = dynamic_cast<const TVdbSingleVariable*>(v);
    const auto* a = dynamic_cast<const TVdbArrayVariable*>(v);
    EXPECT_EQ(v->Name, b.name);
    EXPECT_EQ(v->VarType, b.type) << b.name;
    EXPECT_EQ(v->Module, b.module) << b.name;
    EXPECT_EQ(VarList[n].Flags, b.flags) << b.name;
    // Fields that only single variables or only arrays have are compared as 0 or -1 for the other
    // kind, so a variable that changed kind shows as a mismatch.
    EXPECT_EQ(s ? s->Files : 0, b.files) << b.name;
    EXPECT_EQ(a ? a->Shape.TotalSize : -1, b.total) << b.name;
    EXPECT_EQ(dynamic_cast<const TVdbDefVariable*>(v) != nullptr, b.def) << b.name;
  }
  // Constants keep their values; other values and elements are not stored.
  EXPECT_EQ(Single(AbsVarNr("pi")).GetDoubleValue(), 3.5);
  EXPECT_EQ(Single(AbsVarNr("greet")).GetStringValue(), std::string(200, 'g'));
  EXPECT_TRUE(IsVarConstant(AbsVarNr("pi")));
  EXPECT_EQ(Single(AbsVarNr("s")).GetStringValue(), "");
  EXPECT_EQ(Single(AbsVarNr("def")).GetStringValue(), "");
  EXPECT_EQ(Elem(AbsVarNr("m"), 0), 0.0);
  EXPECT_EQ(ArrayElemString(Array(AbsVarNr("sa")).Data), "");
  // Written again, the file is the same byte for byte.
  EXPECT_EQ(Written(VarWriteVariables), file);
}

TEST_F(VarFileTest, TableLayout) {
  const double two = 2.0;
  NewConstant("c", kVarTypeReal, &two);
  Declare("a: REAL[2]");
  const Bytes file = Written(VarWriteVariables);
  // The count is VarCount and so includes entry 1, which is not written: 3 for two records. Each
  // record is a flag byte, a four-byte name length and the name, a two-byte type, a module byte
  // and, for single variables, an eight-byte table set, followed by the value only for constants.
  Bytes want = {3, 0,                     // count
                16, 1, 0, 0, 0, 'c',      // constant flag, name
                3, 0, 1,                  // type, module
                0, 0, 0, 0, 0, 0, 0, 0,   // table set
                0, 0, 0, 0, 0, 0, 0, 0x40,  // 2.0
                2, 1, 0, 0, 0, 'a', 3, 0, 1};
  // An array record has a 49-byte shape instead; going by the damaged-file rows, its first bound
  // sits at 0, the element size at 40, the total size at 44 and the dimension count at 48, here 2,
  // 8, 24 and 1.
  Bytes shape(49, 0);
  shape[0] = 2;
  shape[40] = 8;
  shape[44] = 24;
  shape[48] = 1;
  want.insert(want.end(), shape.begin(), shape.end());
  EXPECT_EQ(file, want);
}

TEST_F(VarFileTest, TableThroughADiskFile) {
  StartLowFiles();  // idempotent; the engine start may not have run it yet
  BuildMixedTable();
  const uint16_t count = VarCount;
  test::TempDir dir;
  const std::string path = dir.File("vars.bin");
  RamFile w;
  // The named file reaches disk when CloseRamFile runs, and that outcome is reported through
  // RamFileResult.
  RewriteRamFile(w, path);
  ASSERT_EQ(VarWriteVariables(w), 0);
  CloseRamFile(w);
  ASSERT_EQ(RamFileResult, 0);
  StartVdbVars();
  RamFile r;
  ResetRamFile(r, path);
  ASSERT_EQ(RamFileResult, 0);
  // Reading the disk copy back into a reset table must restore the same number of entries.
  EXPECT_EQ(VarReadVariables(r), 0);
  EXPECT_EQ(VarCount, count);
  ExpectConsistentTable("disk");
}

TEST_F(VarFileTest, ConstantsOfOtherTypesCannotBeStored) {
  // Only real and string constants appear in the stored tables elsewhere; an object constant makes
  // the writer throw instead of producing a file.
  const double id = 10001;
  NewConstant("obj", kVarTypeObject, &id);
  RamFile f;
  RewriteRamFile(f, "");
  EXPECT_THROW(VarWriteVariables(f), EAssertionFailed);
}

TEST_F(VarFileTest, DamagedTablesAreRefused) {
  const double two = 2.0;
  NewConstant("c", kVarTypeReal, &two);  // entry 2 at offset 2
  Declare("a: REAL[2]");                 // entry 3 at offset 27
  Declare("s: STRING");                  // entry 4 at offset 85
  const Bytes good = Written(VarWriteVariables);
  // Offsets follow from the layout: entry 2 is 1+4+1+2+1+8+8 = 25 bytes, so entry 3 starts at 27
  // with its shape at 27+1+4+1+2+1 = 36, entry 4 starts at 36+49 = 85, and its 17 bytes end the
  // file at 102.
  ASSERT_EQ(good.size(), 102u);
  constexpr size_t kShape = 36;  // entry 3's shape

  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    int16_t result;
    uint16_t entriesKept;  // VarCount afterwards
  };
  // Result 1 means content the reader refuses and 2 means it ran out of bytes. Entries read before
  // the damage stay: damage to entry 2 (flag at 2, name length at 3, type at 8) keeps 1, damage to
  // entry 3 (flag at 27, type at 33, shape from 36) keeps 2, and a bad count is refused before any
  // entry is read. A count of 5 reads all three records, then runs out, keeping 4.
  const std::vector<Row> rows = {
      {"count above 512", [](Bytes& b) { Put16(b, 0, 513); }, 1, 1},
      {"count 65535", [](Bytes& b) { Put16(b, 0, 65535); }, 1, 1},
      {"count beyond the entries", [](Bytes& b) { Put16(b, 0, 5); }, 2, 4},
      {"unknown flag bit", [](Bytes& b) { b[2] |= 0x40; }, 1, 1},
      {"array and defined", [](Bytes& b) { b[27] = kVarFlagArray | kVarFlagDefined; }, 1, 2},
      {"constant array", [](Bytes& b) { b[27] |= kVarFlagConstant; }, 1, 2},
      {"constant of type MARKS", [](Bytes& b) { Put16(b, 8, kVarTypeMarks); }, 1, 1},
      {"constant of type 2", [](Bytes& b) { Put16(b, 8, kVarTypeInt16); }, 1, 1},
      {"name longer than the file", [](Bytes& b) { Put32(b, 3, 0x7FFFFFFF); }, 2, 1},
      {"negative name length", [](Bytes& b) { Put32(b, 3, 0xFFFFFFFF); }, 2, 1},
      {"negative bound", [](Bytes& b) { Put32(b, kShape, 0xFFFFFFFF); }, 1, 2},
      {"no dimensions", [](Bytes& b) { b[kShape + 48] = 0; }, 1, 2},
      {"eleven dimensions", [](Bytes& b) { b[kShape + 48] = 11; }, 1, 2},
      {"size beyond the bounds", [](Bytes& b) { Put32(b, kShape + 44, 0x7FFFFFF8); }, 1, 2},
      {"size below the bounds", [](Bytes& b) { Put32(b, kShape + 44, 8); }, 1, 2},
      {"element size", [](Bytes& b) { Put32(b, kShape + 40, 4); }, 1, 2},
      {"array turned into strings", [](Bytes& b) { Put16(b, 33, kVarTypeString); }, 1, 2},
      {"huge consistent-looking bound", [](Bytes& b) { Put32(b, kShape, 0x7FFFFFFF); }, 1, 2},
  };
  for (const Row& r : rows) {
    Bytes bad = good;
    r.damage(bad);
    // Each row starts from a reset table so the kept entries come from the damaged file alone.
    StartVdbVars();
    EXPECT_EQ(ReadBack(bad, VarReadVariables), r.result) << r.what;
    EXPECT_EQ(VarCount, r.entriesKept) << r.what;
    ExpectConsistentTable(r.what);
  }
  // Every truncation is refused with a read error, keeping whole entries only.
  for (size_t len = 0; len < good.size(); ++len) {
    StartVdbVars();
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(ReadBack(cut, VarReadVariables), 2) << len;
    // Only complete records survive a cut: 85 bytes hold entries 2 and 3 in full and keep VarCount
    // at 3, while 84 keeps 2.
    EXPECT_EQ(VarCount, len >= 102 ? 4 : len >= 85 ? 3 : len >= 27 ? 2 : 1) << len;
    ExpectConsistentTable("cut at " + std::to_string(len));
  }
  // A good file still reads after all that, replacing what was there.
  Declare("extra: REAL");
  // The table is not reset first, so the read itself must drop the extra entry, leaving 4 entries
  // and no name "extra".
  EXPECT_EQ(ReadBack(good, VarReadVariables), 0);
  EXPECT_EQ(VarCount, 4);
  EXPECT_EQ(AbsVarNr("extra"), 0);
}

// ---------------------------------------------------------------------------
// Procedures.

class ProcFileTest : public VarsTest {
 protected:
  Bytes BuildJobs() {
    int16_t err = 0;
    uint16_t pos = 0;
    // The number after each signature becomes the job's entry field; the -5 given to Go has to
    // survive the round trip too.
    AddJob("Total(VAR a: REAL; b: STRING): REAL", 11, pos, err);
    EXPECT_EQ(err, 0);
    pos = 1;
    // Adds a local to job 1, which becomes its third record after a and b.
    DefineVars(1, "loc: STRING", pos, false, err);
    EXPECT_EQ(err, 0);
    AddJob("Go", -5, pos, err);
    // Grid is added under module 2 so the module byte is checked with a value other than 1.
    gRefNr = 2;
    AddJob("Grid(VAR g: TBITS[9, 9]; VAR t: STRING[2])", 0x12345678, pos, err);
    EXPECT_EQ(err, 0);
    gRefNr = 1;
    // This table set has its top and bottom bits set, so losing either end of the eight bytes
    // breaks the round trip.
    AppendLokalParameter(3, "\xF0sum", kVarTypeReal, 0x8000000000000001ull, false, false,
                         ArrayRec{});
    return Written(VarWriteProcedures);
  }
};

TEST_F(ProcFileTest, ProceduresRoundTrip) {
  const Bytes file = BuildJobs();
  struct Snap {
    std::string name;
    uint8_t module;
    int32_t entry;
    uint16_t paramCount, resultType;
    std::vector<std::string> params;
  };
  // Each parameter becomes one string of name, type, VAR, array and table set, with the stored
  // shape bytes appended for arrays, so one vector comparison checks every record in order.
  auto snap = [] {
    std::vector<Snap> out;
    for (uint16_t n = 1; n <= LastJob; ++n) {
      const TJobRec& j = *JobListe[n];
      Snap s{j.Name, j.Module, j.Entry, j.ParamCount, j.ResultType, {}};
      for (const TParamRec* r = j.Params; r; r = r->Next) {
        std::string d = r->Name + "/" + std::to_string(r->VarType) + "/" +
                        std::to_string(r->IsVar) + "/" + std::to_string(r->IsArray) + "/" +
                        std::to_string(r->Files);
        if (r->IsArray) {
          uint8_t b[kArrayRecSize];
          StoreArrayRec(r->Shape, b);
          d += "/" + std::string(reinterpret_cast<char*>(b), kArrayRecSize);
        }
        s.params.push_back(d);
      }
      out.push_back(s);
    }
    return out;
  };
  const std::vector<Snap> before = snap();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].params.size(), 3u);  // a, b and the local

  StartVdbVars();
  int16_t err = 0;
  // A stale unit and module number are set up before reading; the reader must reset both, leaving
  // no units and gRefNr at 1.
  NewUnit("Stale", err);
  gRefNr = 5;
  ASSERT_EQ(ReadBack(file, VarReadProcedures), 0);
  EXPECT_EQ(UnitCount, 0);
  EXPECT_EQ(gRefNr, 1);
  const std::vector<Snap> after = snap();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].module, before[i].module);
    EXPECT_EQ(after[i].entry, before[i].entry);
    EXPECT_EQ(after[i].paramCount, before[i].paramCount);
    EXPECT_EQ(after[i].resultType, before[i].resultType);
    EXPECT_EQ(after[i].params, before[i].params);
  }
  EXPECT_EQ(VarCount, 1);  // no variables come with the procedures
  EXPECT_EQ(Written(VarWriteProcedures), file);
}

TEST_F(ProcFileTest, ProcedureLayout) {
  int16_t err = 0;
  uint16_t pos = 0;
  AddJob("P(VAR x: REAL)", 7, pos, err);
  // Each job is a four-byte name length and name, a module byte, a four-byte entry, a two-byte
  // parameter count and a two-byte result type, here 0 for none, then its parameter records until
  // four zero bytes close the list.
  const Bytes want = {1, 0,                     // job count
                      1, 0, 0, 0, 'P',          // name
                      1,                        // module
                      7, 0, 0, 0,               // entry
                      1, 0, 0, 0,               // parameter count, result type
                      1, 0, 0, 0, 'x', 3, 0,    // name, type
                      1, 0,                     // VAR, not an array
                      0, 0, 0, 0, 0, 0, 0, 0,   // table set
                      0, 0, 0, 0};              // end of the list
  EXPECT_EQ(Written(VarWriteProcedures), want);
}

TEST_F(ProcFileTest, DamagedProceduresAreRefused) {
  int16_t err = 0;
  uint16_t pos = 0;
  AddJob("P(VAR x: REAL[1])", 7, pos, err);  // job 1: x is an array
  AddJob("Q(y: STRING)", 8, pos, err);       // job 2 at offset 86
  const Bytes good = Written(VarWriteProcedures);
  // Job 1's name length is at 2, its parameter count at 12, x's name length at 16, VAR byte at 23,
  // array byte at 24, table set from 25 and shape from 33; 33+49 plus the four-byte end marker
  // puts job 2 at 86, and Q's 14 header bytes, 17-byte y record and end marker end the file at
  // 121.
  ASSERT_EQ(good.size(), 121u);
  constexpr size_t kShape = 33;  // x's shape

  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    int16_t result;
    uint16_t jobsKept;
  };
  // Every row but the last damages job 1 and leaves no jobs, except a count of 3, where both jobs
  // read in full before the bytes run out; the last row damages only job 2 and so keeps job 1.
  const std::vector<Row> rows = {
      {"count above 512", [](Bytes& b) { Put16(b, 0, 513); }, 1, 0},
      {"count beyond the jobs", [](Bytes& b) { Put16(b, 0, 3); }, 2, 2},
      {"name longer than 255", [](Bytes& b) { Put32(b, 2, 300); }, 2, 0},
      {"parameter count past the list", [](Bytes& b) { Put16(b, 12, 2); }, 1, 0},
      {"VAR byte 2", [](Bytes& b) { b[23] = 2; }, 1, 0},
      {"array byte 7", [](Bytes& b) { b[24] = 7; }, 1, 0},
      {"negative bound", [](Bytes& b) { Put32(b, kShape, 0xFFFFFFFE); }, 1, 0},
      {"eleven dimensions", [](Bytes& b) { b[kShape + 48] = 11; }, 1, 0},
      {"size mismatch", [](Bytes& b) { Put32(b, kShape + 44, 1000); }, 1, 0},
      {"parameter name longer than 255", [](Bytes& b) { Put32(b, 16, 1000); }, 2, 0},
      {"second job's parameter named twice", [](Bytes& b) {
         // job 2's list: "y" then the end marker; a second "y" record goes
         // in before the end marker.
         b.resize(b.size() - 4);
         // Four-byte name length and y, type 1, VAR and array bytes 0, an empty eight-byte table
         // set, then a new four-byte end marker: 21 bytes.
         const Bytes rec = {1, 0, 0, 0, 'y', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         b.insert(b.end(), rec.begin(), rec.end());
       },
       1, 1},
  };
  for (const Row& r : rows) {
    Bytes bad = good;
    r.damage(bad);
    StartVdbVars();
    EXPECT_EQ(ReadBack(bad, VarReadProcedures), r.result) << r.what;
    EXPECT_EQ(LastJob, r.jobsKept) << r.what;
    ExpectConsistentJobs(r.what);
  }
  for (size_t len = 0; len < good.size(); ++len) {
    StartVdbVars();
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(ReadBack(cut, VarReadProcedures), 2) << len;
    // A cut keeps job 1 once all 86 of its bytes are present; no cut keeps job 2, whose last byte
    // is at offset 120.
    EXPECT_EQ(LastJob, len >= 86 ? 1 : 0) << len;
    ExpectConsistentJobs("cut at " + std::to_string(len));
  }
  // After every refusal, a reset and a clean read must still give both jobs, with Q as job 2.
  StartVdbVars();
  ASSERT_EQ(ReadBack(good, VarReadProcedures), 0);
  EXPECT_EQ(LastJob, 2);
  EXPECT_EQ(JobNr("Q"), 2);
}

}  // namespace
}  // namespace vdb
