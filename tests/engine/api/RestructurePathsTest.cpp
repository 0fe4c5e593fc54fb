// Restructuring through the engine API where the record transfer and the
// relation tables matter: relation columns kept, renamed or dropped (their
// relation tables follow), float values and link columns fed from text,
// and a restructuring that fails while the new table is built (the old
// table stays whole and usable).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/TableSwap.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/LinkedApiFixture.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::FromSpecs;
using test::Spec;

int16_t Restructure(int8_t r, std::vector<TFieldSpec> specs, TVdbProgress progress = nullptr) {
  return VdbRltnRestructure(r, "", "", 0, 3, static_cast<uint16_t>(specs.size()), FromSpecs,
                            &specs, progress);
}

// ---------------------------------------------------------------------------
// Cust with its relation column Tags (pairs Anna: red, blue; Bob: blue).

class RestructureLinkedTest : public test::LinkedApiTest {
 protected:
  // The tag numbers paired with Cust record n through relation column
  // `column`.
  std::vector<int32_t> TagsOf(int32_t n, const char* column) {
    const int8_t h = CursorOn(cust, n);
    const int8_t r = VdbTableCreateRelTable(h, nullptr, column);
    EXPECT_GT(r, 0) << column << ": " << LastErrorMsg;
    std::vector<int32_t> tags;
    if (r <= 0) return tags;
    for (int32_t rc = VdbTableFirst(r); rc >= 0; rc = VdbTableMoveBy(r, 1)) {
      int32_t v = 0, has = 0;
      EXPECT_EQ(VdbTableGetRecordField(r, nullptr, 2, kKindInteger, &v, sizeof v, has), 0);
      tags.push_back(v);
    }
    VdbTableDelete(r);
    VdbTableDelete(h);
    return tags;
  }
};

// Cust restructured with its relation column under `label` ("" drops it);
// 0 or the failure.
int16_t RestructureCust(FNr cust, const std::string& label) {
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 1, "Name"),
                                   Spec("Name", kColString, 20, 2),
                                   Spec("City", kColLink, 0, 3, "Town")};
  if (!label.empty()) specs.push_back(Spec(label.c_str(), kColRelation, 0, 4, "Tag"));
  return Restructure(static_cast<int8_t>(cust), specs);
}

TEST_F(RestructureLinkedTest, RelationTablesFollowTheirColumns) {
  struct Case {
    const char* label;    // the relation column's label afterwards; "" dropped
    const char* relFile;  // its relation table
  } cases[] = {{"Tags", "TAGS.REL"}, {"Labels", "LABELS.REL"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();  // the tables as built by SetUp, in a new directory
    ASSERT_EQ(RestructureCust(cust, c.label), 0) << LastErrorMsg;
    EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bob", "Carl"}));
    EXPECT_EQ(Stored(cust, 2, kCity).second, 3);  // Bob still lives in Lyon
    // The relation table goes with its column: kept, renamed or deleted;
    // only the one the table uses stays open.
    const bool kept = std::string(c.relFile) == "TAGS.REL";
    EXPECT_EQ(test::FileExists(dir().File("TAGS.REL")), kept);
    EXPECT_EQ(VdbGetRltnHdl(dir().File("TAGS.REL").c_str()) > 0, kept);
    if (*c.label == '\0') continue;
    EXPECT_GT(VdbGetRltnHdl(dir().File(c.relFile).c_str()), 0);
    EXPECT_TRUE(test::FileExists(dir().File(c.relFile)));
    char name[32] = {};
    ASSERT_EQ(VdbRltnGetRelationTableName(static_cast<int8_t>(cust), c.label, name, 31), 0);
    EXPECT_STREQ(name, c.relFile);
  }
}

// The pairs of a relation column are reached and extended through the
// restructured table's column.
TEST_F(RestructureLinkedTest, RelationColumnsKeepTheirPairs) {
  for (const char* label : {"Tags", "Labels"}) {
    SCOPED_TRACE(label);
    Fresh();
    ASSERT_EQ(RestructureCust(cust, label), 0) << LastErrorMsg;
    EXPECT_EQ(TagsOf(1, label), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(TagsOf(2, label), (std::vector<int32_t>{2}));
    // New pairs go into the relation table of the restructured column.
    const int8_t carl = CursorOn(cust, 3);
    const int8_t r = VdbTableCreateRelTable(carl, nullptr, label);
    ASSERT_GT(r, 0) << LastErrorMsg;
    ASSERT_EQ(VdbTableAppend(r), 0);
    const int32_t blue = 2;
    ASSERT_EQ(VdbTableSetRecordField(r, Browsers[r]->RecBuf.data(), 2, kKindInteger, &blue, false),
              0);
    ASSERT_EQ(VdbTableAppendConfirm(r), 0) << LastErrorMsg;
    EXPECT_EQ(TagsOf(3, label), (std::vector<int32_t>{2}));
  }
}

// Float columns move exactly; a text column that becomes a link column
// names the linked record, which the new column links to.
TEST_F(RestructureLinkedTest, FloatsMoveExactlyAndTextsBecomeLinks) {
  const std::string path = dir().File("Visit.dat");
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                   Spec("Name", kColString, 20), Spec("Place", kColString, 20),
                                   Spec("Score", kColFloat, 2)};
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0) << LastErrorMsg;
  const int8_t v = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x10F));
  ASSERT_GT(v, 0) << LastErrorMsg;
  struct Row {
    const char* name;
    const char* place;
    double score;
    int32_t link;  // the town the place names, 0 none
  } rows[] = {{"a", "Lyon", 1.0 / 3.0, 3},
              {"b", "Berlin", -2.5e-7, 1},
              {"c", "Nowhere", 123456789.125, 4},  // a new town of that name
              {"d", "", 0.1, 0}};
  const int8_t h = VdbTableCreate(v);
  const int16_t score = VdbTableGetFieldNo(h, "Score");
  ASSERT_GT(score, 0);
  for (const Row& r : rows) {
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Name", r.name), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Place", r.place), 0);
    ASSERT_EQ(VdbTableSetRecordField(h, Browsers[h]->RecBuf.data(), score, kKindDouble, &r.score,
                                     false),
              0);
    ASSERT_EQ(VdbTableAppendConfirm(h), 0) << LastErrorMsg;
  }
  VdbTableDelete(h);

  ASSERT_EQ(Restructure(v, {Spec("Id", kColAutoInc, 1, 1, "Name"), Spec("Name", kColString, 20, 2),
                            Spec("Place", kColLink, 0, 3, "Town"), Spec("Score", kColFloat, 2, 4)}),
            0)
      << LastErrorMsg;
  const int8_t after = VdbTableCreate(v);
  int32_t n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(VdbTableSetRecNo(after, ++n), n);
    EXPECT_EQ(Str(after, "Name"), r.name);
    double d = 0;
    int32_t link = -1, has = 0;
    ASSERT_EQ(VdbTableGetRecordField(after, nullptr, score, kKindDouble, &d, sizeof d, has), 0);
    EXPECT_EQ(d, r.score);
    ASSERT_EQ(VdbTableGetRecordField(after, nullptr, VdbTableGetFieldNo(after, "Place"),
                                     kKindInteger, &link, sizeof link, has),
              0);
    EXPECT_EQ(link, r.link);
    char text[32] = {};
    ASSERT_EQ(VdbTableGetLinkInfo(after, "Place", text, 31), 0);
    EXPECT_EQ(test::Trimmed(text), r.place);
  }
  EXPECT_EQ(Names(town), (std::vector<std::string>{"Berlin", "Paris", "Lyon", "Nowhere"}));
}

// ---------------------------------------------------------------------------
// Failures while the new table is built.

// Fails every write to a file in one directory.
class FailWritesIn : public LowFileIo {
 public:
  explicit FailWritesIn(std::string dir) : dir_(std::move(dir)) {}
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (f.F.Name.rfind(dir_, 0) == 0) {
      errno = EIO;
      return -1;
    }
    return SystemWrite(fd, buf, n, pos);
  }

 private:
  std::string dir_;
};

class RestructureFailureTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    std::snprintf(net.PrivateDir, sizeof net.PrivateDir, "%s", (dir_.Path() + "/priv").c_str());
    VdbSetNetParams(net);
  }
  void TearDown() override {
    SetDefaultLowFileIo(nullptr);
    TableSwapStep = [](int) {};
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  // The texts of column Name in the order of index ByName.ind.
  static std::string InNameOrder(int8_t r) {
    const int8_t h = VdbTableCreate(r);
    std::string out;
    EXPECT_EQ(Browsers[h]->SetAccess("ByName.ind", false), 0);
    char buf[64];
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      EXPECT_EQ(VdbTableGetStr(h, "Name", buf, 63), 0);
      out += test::Trimmed(buf) + ",";
    }
    VdbTableDelete(h);
    return out;
  }

  // The staged table's writes start failing when the restructuring reaches
  // this step (0: from the start).
  static int& FailFromStep() {
    static int step = 0;
    return step;
  }
  static FailWritesIn*& Io() {
    static FailWritesIn* io = nullptr;
    return io;
  }
  static int16_t CancelInside(int32_t done, int32_t) { return done > 0 ? 1 : 0; }
};

TEST_F(RestructureFailureTest, AFailedBuildLeavesTheOldTableWholeAndUsable) {
  enum How { kFailWrites, kCancel };
  struct Case {
    const char* what;
    How how;
    int step;  // kFailWrites: the step from which the staged writes fail
  } cases[] = {
      {"creating the new table", kFailWrites, 0},
      {"filling it", kFailWrites, 100},
      {"indexing it", kFailWrites, 101},
      {"cancelled by the caller", kCancel, 0},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a directory of its own: the index file names repeat.
    const std::string caseDir = dir_.Path() + "/case" + std::to_string(++run);
    ASSERT_TRUE(std::filesystem::create_directory(caseDir));
    const std::string path = caseDir + "/people.dat";
    std::vector<TFieldSpec> specs = test::PeopleSpecs();
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0);
    const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x0F));
    ASSERT_GT(r, 0) << LastErrorMsg;
    for (int i = 0; i < 150; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "P" + std::to_string(500 - i),
                                                   std::to_string(i), "note " + std::to_string(i)}),
                0);
    ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", false, nullptr), 0) << LastErrorMsg;
    const std::string text = test::TableText(static_cast<FNr>(r));
    const std::string order = InNameOrder(r);

    FailWritesIn io(StagingDir(path));
    Io() = &io;
    FailFromStep() = c.step;
    TVdbProgress progress = nullptr;
    if (c.how == kFailWrites && c.step == 0) {
      SetDefaultLowFileIo(&io);
    } else if (c.how == kFailWrites) {
      TableSwapStep = [](int step) {
        if (step == FailFromStep()) SetDefaultLowFileIo(Io());
      };
    } else {
      progress = CancelInside;
    }
    EXPECT_EQ(Restructure(r, test::PeopleRestructured(), progress), VDB_RESTRUCTURING_FAILED);
    SetDefaultLowFileIo(nullptr);
    TableSwapStep = [](int) {};

    // The same handle on the old table: its columns, records, memos and
    // index; nothing staged is left.
    ASSERT_TRUE(ValidRltnHdl(r));
    EXPECT_EQ(DF[r]->Columns.size(), 4u);
    EXPECT_EQ(test::TableText(static_cast<FNr>(r)), text);
    EXPECT_EQ(InNameOrder(r), order);
    std::vector<std::string> staged;
    EXPECT_FALSE(ListFiles(StagingDir(path), staged));
    // It takes records, and a restructuring now goes through.
    ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "After", "1", "x"}), 0);
    EXPECT_EQ(VdbRltnRecordCount(r), 151);
    ASSERT_EQ(Restructure(r, test::PeopleRestructured()), 0) << LastErrorMsg;
    EXPECT_EQ(VdbRltnRecordCount(r), 151);
    VdbRltnCloseAll();
  }
}

}  // namespace
}  // namespace vdb
