// Tables whose files hold damaged counters or key descriptions: the damage
// is refused or repaired where the value is read, never carried into
// arithmetic or buffer access.
#include "tests/engine/storage/RecordFixture.h"

namespace vdb {
namespace {

class DamagedFilesTest : public RecordTest {
 protected:
  // A table with a record id, a name (with a unique index) and a number,
  // holding three records; closed again.
  std::string Filled(const std::string& name, std::vector<TColumnDefinition> cols) {
    const std::string path = Create(name, 3, std::move(cols));
    const FNr t = Open(path);
    AddIndex(t, "byname", Def1(2, 21, kColString), true);
    for (int i = 0; i < 3; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i), 2);
    SchliesseDatei(t);
    FilesOffen = 0;
    return path;
  }
  void Poke(const std::string& file, size_t pos, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b = ReadAll(file);
    ASSERT_LE(pos + bytes.size(), b.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
    WriteAll(file, b);
  }
  static std::vector<uint8_t> Le(uint32_t v, size_t n = 4) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
  }
};

// Index descriptions: bytes 14.. of the index file; a part is (column i16,
// length u16, type u8); the key count sits at 14 + 51.
TEST_F(DamagedFilesTest, DamagedIndexDescriptionsAreRefusedOrRebuilt) {
  struct Case {
    const char* what;
    size_t pos;
    std::vector<uint8_t> bytes;
    bool refused;  // the index cannot be used (else it is rebuilt)
  } cases[] = {
      {"key part longer than the key", 14 + 2, Le(200, 2), true},
      {"key count at the top of its range", 14 + 51, Le(0x7FFFFFFF), false},
      {"key count at the bottom of its range", 14 + 51, Le(0x80000000u), false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "ix" + std::to_string(++k);
    const std::string path = Filled(name, IdColumns());
    Poke(dir_.File("byname.ind"), c.pos, c.bytes);
    const FNr t = Open(path);
    TVdbRelation& rel = *DF[t];
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    SetRow(t, "new", 9, 2);
    SetAutoNum(t);
    if (c.refused) {
      EXPECT_NE(AppendRec(t, true, 0), 0);
      EXPECT_EQ(rel.RecordCount, 3);
    } else {
      EXPECT_EQ(AppendRec(t, true, 0), 0);
      EXPECT_EQ(rel.RecordCount, 4);
      EXPECT_EQ(test::VerifyTable(t), "");
    }
    SchliesseDatei(t);
    FilesOffen = 0;
    std::remove(dir_.File("byname.ind").c_str());
  }
}

// The record-id counter sits in the last 4 bytes of the data file's header.
TEST_F(DamagedFilesTest, RecordIdCounterAtItsEndIsRefused) {
  const std::string path = Filled("ids", IdColumns());
  const FNr probe = Open(path);
  const uint32_t headerSize = DF[probe]->HeaderSize;
  SchliesseDatei(probe);
  FilesOffen = 0;
  Poke(path, headerSize - 4, Le(0x7FFFFFFF));
  const FNr t = Open(path);
  TVdbRelation& rel = *DF[t];
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  LastErrorCode = 0;
  SetAutoNum(t);
  EXPECT_EQ(LastErrorCode, -81);
  EXPECT_EQ(Le32(ReadAll(path), headerSize - 4), 0x7FFFFFFF);
}

// The memo file's header: NextBlock and UsedBlocks, 4 bytes each. A used
// count beyond the highest block number is damage (error 112).
TEST_F(DamagedFilesTest, MemoBlockCountsBeyondTheirRangeAreDamage) {
  for (uint32_t used : {8388608u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(used);
    const std::string name = "memo" + std::to_string(used);
    const std::string path =
        Create(name, 3, {Col("Name: ", kColString, 20, 20), Col("Text: ", kColMemo, 3, 5)});
    const FNr t0 = Open(path);
    Append(t0, "a", 0);
    SchliesseDatei(t0);
    FilesOffen = 0;
    Poke(dir_.File(name + ".mmo"), 0, Le(1));
    Poke(dir_.File(name + ".mmo"), 4, Le(used));
    const FNr t = Open(path);
    ASSERT_EQ(ReadRec(t, 1), 0);
    LastErrorCode = 0;
    EXPECT_NE(SetMemoStr(t, 2, DF[t]->RecordBuffer, "some text"), 0);
    EXPECT_EQ(LastErrorCode, -112);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

// A rebuild whose table count the index cannot keep (a negative count, as an
// index-only table or a damaged header has it, leaves the index marked as
// half built when it is closed): the reopening at the end of the build
// finds it stale again, and the build it would start is refused instead of
// recursing until the stack is gone.
TEST_F(DamagedFilesTest, AnIndexBuildNeverStartsAnotherFromInsideItself) {
  const std::string path = Filled("neg", IdColumns());
  const FNr t = Open(path);
  TVdbRelation& rel = *DF[t];
  const uint8_t byName = static_cast<uint8_t>(rel.LastIndex);
  rel.RecordCount = -1;
  ErzeugeIndexFile(t, byName, true, SilentProgress, 0, 0);
  EXPECT_NE(TreeError, 0);
  EXPECT_FALSE(rel.Indexes[byName]->Building);
  // With the count back the index is built again.
  rel.RecordCount = 3;
  rel.Indexes[byName]->Failed = false;
  ErzeugeIndexFile(t, byName, true, SilentProgress, 0, 0);
  EXPECT_EQ(TreeError, 0);
  EXPECT_EQ(test::VerifyTable(t), "");
  SchliesseDatei(t);
  FilesOffen = 0;
}

}  // namespace
}  // namespace vdb
