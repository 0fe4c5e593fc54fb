/*
 * Exercises table creation and the table-set helpers through the RecordTest fixture. Each test
 * builds column descriptors and creates tables with Create, NeueDatei or CreateNewTable. It then
 * checks the bytes and companion files left on disk and reopens the tables through Open and the
 * global DF array. Shared globals such as FilesOffen, LastErrorCode, FileNo and LegalFiles are
 * reset by hand wherever a later step or case depends on them. The failed-write test first counts
 * the writes of a good creation, then fails each of those writes in turn.
 */
#include "engine/storage/Vdb06.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/DatHeader.h"
#include "engine/storage/Vdb01.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/storage/RecordFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

class CreateTest : public RecordTest {};

TEST_F(CreateTest, CreateWritesHeaderOfEachLevelAndOpens) {
  // Expected header size per level; with an auto-increment column the expectation adds two more
  // pieces, e.g. level 3 grows from 814 to 814 + 54 + 54 = 922 bytes.
  struct Case {
    int16_t level;
    bool autoInc;
    uint32_t headerSize;
  } cases[] = {{3, false, 814}, {2, false, 794}, {1, false, 178},
               {3, true, 814 + 54 + 54}, {2, true, 794 + 46 + 54}, {1, true, 178 + 46 + 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.autoInc ? " with id" : ""));
    const std::string name = "t" + std::to_string(c.level) + (c.autoInc ? "a" : "");
    auto cols = TwoColumns();
    // The Id column goes first, which moves the text column from 1 to 2 in the Append and NameAt
    // calls below.
    if (c.autoInc) cols.insert(cols.begin(), Col("Id: ", kColAutoInc, 3, 5));
    const std::string path = Create(name, c.level, cols);
    EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
    std::vector<uint8_t> bytes = ReadAll(path);
    // A fresh table holds only its header, so the file size must equal the header size exactly.
    ASSERT_EQ(bytes.size(), c.headerSize);
    if (c.autoInc) { EXPECT_EQ(Le32(bytes, bytes.size() - 4), 1); }  // the counter comes last
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared: 0660 is read and write for owner and group and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // The .inr and .id files must appear exactly when the table has an auto-increment column, and
    // not otherwise.
    EXPECT_EQ(FileExists(dir_.File(name + ".inr")), c.autoInc);
    EXPECT_EQ(FileExists(dir_.File(name + ".id")), c.autoInc);

    FNr t = Open(path);
    ASSERT_NE(DF[t], nullptr);
    EXPECT_EQ(DF[t]->Level, c.level);
    EXPECT_EQ(DF[t]->HeaderSize, c.headerSize);
    EXPECT_EQ(DF[t]->RecordCount, 0);
    EXPECT_EQ(DF[t]->HasAutoInc, c.autoInc);
    // Opening the table is expected to leave FilesOffen equal to its handle.
    EXPECT_EQ(FilesOffen, t);
    EXPECT_TRUE(DoUpdate);
    Append(t, "abc", 7, c.autoInc ? 2 : 1);
    // VerifyTable returns an empty string when it finds nothing inconsistent.
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(t);
    EXPECT_EQ(DF[t], nullptr);
    // The record survives closing and opening again.
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, 1);
    EXPECT_EQ(NameAt(t, 1, c.autoInc ? 2 : 1), "abc");
    if (c.autoInc) { EXPECT_EQ(AutoNr(t), 1); }
    SchliesseDatei(t);
    // Reset so the next case starts with no tables counted as open.
    FilesOffen = 0;
  }
}


TEST_F(CreateTest, InconsistentDescriptorIsRefusedWithoutLeaks) {
  // An enumeration column without its value texts.
  auto cols = IdColumns();
  cols.push_back(Col("Kind: ", kColEnum, 0, 0xF3));
  TVdbRelation d;
  d.Level = 3;
  d.Columns = cols;
  // The record size comes from the layout, so the missing enumeration texts are the only
  // inconsistency.
  d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
  const int16_t open = OpenFiles;
  // The throw must come before any file is left open: DataFile stays null and the OpenFiles count
  // is unchanged.
  EXPECT_THROW(NeueDatei(d, dir_.File("bad.dat"), "", 0, 0, rfmAll), EAssertionFailed);
  EXPECT_EQ(d.DataFile, nullptr);
  EXPECT_EQ(OpenFiles, open);
}


// Every write of a creation that must not replace anything (header, index
// files, memo and blob files) is made to fail in turn: the failure is
// reported, and not one file of the table is left behind.
TEST_F(CreateTest, EveryFailedWriteOfAnExclusiveCreationIsReportedAndUndone) {
  auto cols = IdColumns();
  cols.push_back(Col("Text: ", kColMemo, 3, 5));
  cols.push_back(Col("Pic: ", kColBlob, 3, 5));
  // Both passes build the descriptor the same way, so every run attempts the same sequence of
  // writes.
  auto describe = [&](TVdbRelation& d) {
    DescribeTable(d, cols, 3);
    SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
  };
  // Lists the temporary directory sorted and without "." and "..", so two listings can be compared
  // for equality.
  auto entries = [this] {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(dir_.File("").c_str())) {
      while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // A FaultyFileIo with no failure set only records writes; this gives the number of writes a
  // creation makes.
  test::FaultyFileIo count;
  SetDefaultLowFileIo(&count);
  {
    TVdbRelation d;
    describe(d);
    CreateNewTable(d, dir_.File("good.dat"), "", 0, 0, rfmAll);
  }
  SetDefaultLowFileIo(nullptr);
  ASSERT_EQ(IO_Error, 0) << LastErrorMsg;
  // Written() has one entry per write; each entry names its target and is used in the failure
  // message below.
  const size_t writes = count.Written().size();
  ASSERT_GE(writes, 5u);  // header, two index files, memo and blob files
  const std::vector<std::string> before = entries();

  for (int n = 1; n <= static_cast<int>(writes); ++n) {
    test::FaultyFileIo io;
    // Fails exactly the nth write of this creation, for every n from 1 to the counted total.
    io.FailWrite(n);
    SetDefaultLowFileIo(&io);
    LastErrorCode = 0;
    {
      TVdbRelation d;
      describe(d);
      CreateNewTable(d, dir_.File("bad.dat"), "", 0, 0, rfmAll);
    }
    SetDefaultLowFileIo(nullptr);
    EXPECT_TRUE(io.Failed()) << n;
    EXPECT_NE(IO_Error, 0) << "write " << n << " of " << count.Written()[n - 1];
    EXPECT_NE(LastErrorCode, 0) << n;
    // The directory must match the listing taken after the good creation, so bad.dat and every
    // companion file are gone.
    EXPECT_EQ(entries(), before) << n;
  }
}

TEST_F(CreateTest, RelationColumnsAndTheirTables) {
  auto cols = IdColumns();
  TColumnDefinition relCol = Col("Parts: ", kColRelation, 0, 0);
  cols.push_back(relCol);
  // Mode none: the column gets type 0 and no relation table is made.
  {
    TVdbRelation d;
    d.Level = 3;
    d.Columns = cols;
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    NeueDatei(d, dir_.File("plain.dat"), "", 0, 0, rfmNone);
    EXPECT_EQ(d.Columns[3].DataType, kColChar);
    EXPECT_FALSE(FileExists(dir_.File("PARTS.REL")));
  }
  // Registers a pending relation field for column 4, the relation column, before the next
  // creation.
  ASSERT_TRUE(AddNewRelField(4, "@"));
  const std::string path = Create("order", 3, cols);
  EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
  ASSERT_TRUE(FileExists(dir_.File("PARTS.REL")));
  FNr r = Open(dir_.File("PARTS.REL"));
  EXPECT_TRUE(DF[r]->IsRelTable);
  // The relation table's record holds its two link columns in 8 bytes.
  EXPECT_EQ(DF[r]->RecordSize, 8);
  ASSERT_EQ(DF[r]->Columns.size(), 2u);
  EXPECT_EQ(DF[r]->Columns[0].DataType, kColLink);
  // Both column names begin with the label made from the creating table's name.
  EXPECT_EQ(DF[r]->Columns[0].Name.substr(0, 16), "R-order(order): ");
  EXPECT_EQ(DF[r]->Columns[1].Name.substr(0, 16), "R-order(order): ");
  SchliesseDatei(r);
  FilesOffen = 0;
  // The relation table exists now: another table with that column fails with
  // 72 after its own files are written.
  LastErrorCode = 0;
  // Same column list under another name, so the relation table it would create already exists.
  Create("second", 3, cols);
  EXPECT_EQ(LastErrorCode, -72);
  EXPECT_TRUE(FileExists(dir_.File("second.dat")));
  // Deleting with mode 0 keeps the relation table, with mode 1 removes it.
  int16_t err = 0;
  // rfmNone deletes the table but must leave the shared relation table in place.
  EXPECT_TRUE(LoescheDatei(dir_.File("second.dat"), "", 0, rfmNone, {}, err));
  EXPECT_TRUE(FileExists(dir_.File("PARTS.REL")));
  EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_FALSE(FileExists(dir_.File("PARTS.REL")));
}


TEST_F(CreateTest, PendingRelationFieldsAndAutoLabel) {
  // Ten pending fields fit; the eleventh is refused and has no label.
  for (uint16_t i = 1; i <= 10; ++i) EXPECT_TRUE(AddNewRelField(i, "x" + std::to_string(i)));
  EXPECT_FALSE(AddNewRelField(11, "y"));
  EXPECT_EQ(RelFieldLabel(10), "x10");
  EXPECT_EQ(RelFieldLabel(11), "");
  ClrRelLabels();
  EXPECT_FALSE(HasRelFields());

  // err starts at 9 so each call is seen to overwrite it.
  uint16_t err = 9;
  EXPECT_EQ(AutoLabel(false, dir_.File("none"), err), "");
  EXPECT_EQ(err, 1);
  Create("kunden", 3, TwoColumns());
  // The space in the given name does not reach the label.
  EXPECT_EQ(AutoLabel(false, dir_.File("kun den"), err), "R-kunden");
  EXPECT_EQ(err, 0);
  // With the first argument true the label needs an .inr file, which a TwoColumns table lacks.
  EXPECT_EQ(AutoLabel(true, dir_.File("kunden"), err), "");  // no ".inr"
  Create("ids", 3, IdColumns());
  EXPECT_EQ(AutoLabel(true, dir_.File("ids.dat"), err), "R-ids");
  EXPECT_THROW(AutoLabel(false, "a=b", err), EAssertionFailed);
}


TEST_F(CreateTest, CloseFilesClosesTheSetOnly) {
  FNr a = Open(Create("a", 3, TwoColumns()));
  FNr b = Open(Create("b", 3, TwoColumns()));
  FNr c = Open(Create("c", 3, TwoColumns()));
  // LegalFiles holds one bit per table number, and FileNo marks the current table.
  LegalFiles = (1ull << a) | (1ull << b) | (1ull << c);
  FileNo = c;
  EXPECT_TRUE(TestFiles(1ull << b));
  // Closing the highest table moves both FilesOffen and FileNo down to b, and clears c's bit in
  // LegalFiles.
  CloseFiles(1ull << c);
  EXPECT_EQ(DF[c], nullptr);
  EXPECT_EQ(FilesOffen, b);
  EXPECT_EQ(FileNo, b);
  EXPECT_FALSE(TestFiles(1ull << c));
  // Closing the remaining two empties the set entirely, with FilesOffen, FileNo and LegalFiles all
  // zero.
  CloseFiles((1ull << a) | (1ull << b));
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(FileNo, 0);
  EXPECT_EQ(LegalFiles, 0u);
}


}  // namespace
}  // namespace vdb
