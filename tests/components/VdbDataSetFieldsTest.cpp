// Field data, editing and blob streams of the data set over real tables:
// every column type written and read through fields, links and relations
// as text, memos and blobs in blocks, posting, cancelling, deleting, the
// engine's record lock as the component's exception.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/FilePaths.h"
#include "components/Stream.h"
#include "components/VdbDataSet.h"
#include "components/VdbStreamStream.h"
#include "engine/storage/VdbDate.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

class VdbDataSetFieldsTest : public VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    const std::string town = CreateTable("Town.dat", {Spec("Id", kColAutoInc, 1, "Name"),
                                                      Spec("Name", kColString, 20)});
    AddRows(town, {"Name"}, {{"Paris"}, {"Lyon"}, {"Rome"}});
    CreateTable("All.dat",
                {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                 Spec("Small", kColSmallInt, 0, "", 0x08), Spec("Price", kColFloat, 2, "", 0x08),
                 Spec("B", kColByte, 0, "", 0x08), Spec("Yes", kColBoolean),
                 Spec("D", kColDate), Spec("Note", kColMemo),
                 Spec("Colour", kColEnum, 0, "red,green,blue"), Spec("Town", kColLink, 0, "Town"),
                 Spec("Pic", kColBlob), Spec("Tags", kColRelation, 0, "Town"),
                 Spec("T", kColTime, 0, "", 0x08), Spec("N", kColLongInt, 0, "", 0x08),
                 Spec("Stamp", kColDateTime)});
    db = Database();
    ds.SetName("All");
    ds.SetDatabaseName("Main");
    ds.Open();
  }
  void TearDown() override {
    ds.Close();
    db.reset();
    VdbTablesTest::TearDown();
  }

  Field* F(const char* name) { return ds.FieldByName(name); }
  // Appends a record named `name`; the record stays current.
  void AppendNamed(const std::string& name) {
    ds.Append();
    F("Name")->SetAsString(name);
    ds.Post();
  }

  std::unique_ptr<TVdbDatabase> db;
  TableDataSet ds{"All"};
};

TEST_F(VdbDataSetFieldsTest, EveryColumnTypeWrittenAndReadBack) {
  const TDateTime day = EncodeDate(2026, 12, 24);
  const TDateTime time = EncodeTime(10, 30, 45, 500);
  const TDateTime stamp = day + EncodeTime(10, 30, 45, 123);
  ds.Append();
  F("Name")->SetAsString("Anna");
  F("Small")->SetAsInteger(-123);
  F("Price")->SetAsFloat(12.5);
  F("B")->SetAsInteger(200);
  F("Yes")->SetAsBoolean(true);
  F("D")->SetAsDateTime(day);
  F("Colour")->SetAsString("green");
  F("Town")->SetAsString("Lyon");
  F("T")->SetAsDateTime(time);
  F("N")->SetAsInteger(1234567);
  F("Stamp")->SetAsDateTime(stamp);
  ds.Post();

  ds.Close();
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(F("Id")->AsInteger(), 1);
  EXPECT_EQ(F("Name")->AsString(), "Anna");
  EXPECT_EQ(F("Small")->AsInteger(), -123);
  EXPECT_DOUBLE_EQ(F("Price")->AsFloat(), 12.5);
  EXPECT_EQ(F("B")->AsInteger(), 200);
  EXPECT_TRUE(F("Yes")->AsBoolean());
  EXPECT_DOUBLE_EQ(F("D")->AsDateTime(), day);
  EXPECT_EQ(F("Colour")->AsString(), "green");
  EXPECT_EQ(F("Town")->AsString(), "Lyon");
  EXPECT_EQ(F("Town")->AsInteger(), 2);  // the record id, not the text
  // Minutes only: 10:30:45.500 comes back as 10:30.
  EXPECT_NEAR(F("T")->AsDateTime(), EncodeTime(10, 30, 0, 0), 1e-9);
  EXPECT_NEAR(F("Stamp")->AsDateTime(), stamp, 1e-9);  // milliseconds kept
  EXPECT_TRUE(F("Note")->IsNull());
  EXPECT_TRUE(F("Pic")->IsNull());

  // A boolean True is the byte 0xFF in the record.
  int32_t has = 0;
  uint8_t native[8] = {};
  ASSERT_EQ(VdbTableGetRecordField(ds.TableHandle(), nullptr, 6, 0, native, sizeof native, has), 0);
  EXPECT_EQ(native[0], 0xFF);
  // The time column holds minutes since midnight.
  ASSERT_EQ(VdbTableGetRecordField(ds.TableHandle(), nullptr, 13, 0, native, sizeof native, has), 0);
  EXPECT_EQ(native[0] | (native[1] << 8), 630);

  // Cleared values read as no value; an empty string is no value.
  ds.Edit();
  F("Name")->SetAsString("");
  F("Small")->Clear();
  F("Price")->Clear();
  F("D")->Clear();
  F("Town")->Clear();
  F("N")->Clear();
  ds.Post();
  for (const char* name : {"Name", "Small", "Price", "D", "Town", "N"}) EXPECT_TRUE(F(name)->IsNull()) << name;
  EXPECT_FALSE(F("Colour")->IsNull());  // an enumeration always has a value
}

// A byte column holds 0 to 255: its field refuses any other number on every
// way a value is put, naming the column, and the record keeps what it had;
// the SmallInt column beside it takes what a byte cannot hold.
TEST_F(VdbDataSetFieldsTest, AByteFieldRefusesWhatAByteCannotHold) {
  AppendNamed("Anna");
  struct Put {
    const char* what;
    std::function<void(Field&, int32_t)> put;
  } puts[] = {
      {"integer", [](Field& f, int32_t v) { f.SetAsInteger(v); }},
      {"text", [](Field& f, int32_t v) { f.SetAsString(std::to_string(v)); }},
      {"float", [](Field& f, int32_t v) { f.SetAsFloat(v); }},
      {"value", [](Field& f, int32_t v) { f.SetValue(Variant(v)); }},
  };
  for (const Put& p : puts) {
    SCOPED_TRACE(p.what);
    for (const int32_t refused : {-1, 256, 300, 70000, INT32_MIN}) {
      SCOPED_TRACE(refused);
      ds.Edit();
      F("B")->SetAsInteger(7);
      EXPECT_EQ(MessageOf([&] { p.put(*F("B"), refused); }),
                std::to_string(refused) +
                    " is not a valid value for field 'B'. The allowed range is 0 to 255");
      EXPECT_EQ(F("B")->AsInteger(), 7);
      ds.Post();
      EXPECT_EQ(F("B")->AsInteger(), 7);
    }
    for (const int32_t held : {0, 255, 128}) {
      ds.Edit();
      p.put(*F("B"), held);
      ds.Post();
      EXPECT_EQ(F("B")->AsInteger(), held);
    }
    ds.Edit();
    p.put(*F("Small"), 300);
    ds.Post();
    EXPECT_EQ(F("Small")->AsInteger(), 300);
  }
  // Each opening gives the fields their columns' ranges again.
  ds.Close();
  ds.Open();
  EXPECT_EQ(static_cast<IntegerField*>(F("B"))->MaxValue(), 255);
  EXPECT_EQ(static_cast<IntegerField*>(F("Small"))->MaxValue(), 32767);
}

TEST_F(VdbDataSetFieldsTest, EnumerationAndLinkTextErrors) {
  ds.Append();
  EXPECT_EQ(MessageOf([&] { F("Colour")->SetAsString("purple"); }),
            "'purple' is not a valid enumeration value.");
  EXPECT_EQ(ds.GetEnumValue(9, "blue"), 3);

  // A text naming no record: without a handler an error (nothing linked to
  // the next record by key); a handler that cancels stores no link; one
  // that names a record stores it.
  EXPECT_NE(MessageOf([&] { F("Town")->SetAsString("Berlin"); }).find("Finding linked record"),
            std::string::npos);
  std::vector<std::string> asked;
  ds.OnResolveLink = [&](Component*, int fieldNo, const std::string& text, int32_t& recNo, bool& cancel) {
    EXPECT_EQ(fieldNo, 10);
    asked.push_back(text);
    if (text == "Roma") {
      recNo = 3;
    } else {
      cancel = true;
    }
  };
  F("Town")->SetAsString("Berlin");
  EXPECT_TRUE(F("Town")->IsNull());
  F("Town")->SetAsString("Roma");
  EXPECT_EQ(F("Town")->AsString(), "Rome");
  EXPECT_EQ(asked, (std::vector<std::string>{"Berlin", "Roma"}));
  // Record ids directly.
  F("Town")->SetAsInteger(1);
  EXPECT_EQ(F("Town")->AsString(), "Paris");
  EXPECT_EQ(MessageOf([&] { ds.GetLinkData(F("Name")); }), "Field Name is not a link field.");
  ds.Cancel();

  // A closed target table.
  ds.Close();
  VdbRltnCloseAll();
  TableDataSet alone("All");
  alone.SetDatabaseName(dir.Path());
  alone.Open();
  VdbRltnClose(static_cast<int8_t>(VdbGetRltnHdl("Town.dat")));
  alone.Append();
  EXPECT_EQ(MessageOf([&] { alone.FieldByName("Town")->SetAsString("Lyon"); }),
            "Table 'Town' must be open to edit link field.");
  alone.Cancel();
}

TEST_F(VdbDataSetFieldsTest, RelationTexts) {
  ds.Append();
  F("Name")->SetAsString("Anna");
  F("Tags")->SetAsString("Paris/Rome");
  EXPECT_EQ(F("Tags")->AsString(), "Paris/Rome");
  ds.Post();
  ds.Refresh();
  EXPECT_EQ(F("Tags")->AsString(), "Paris/Rome");

  // Three items for two stored entries: both replaced, one added.
  ds.Edit();
  F("Tags")->SetAsString("Lyon/Paris/Rome");
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_EQ(F("Tags")->AsString(), "Lyon/Paris/Rome");
  // One item: the first replaced, the others removed.
  ds.Edit();
  F("Tags")->SetAsString("Rome");
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_EQ(F("Tags")->AsString(), "Rome");
  // Emptied: every entry removed.
  ds.Edit();
  F("Tags")->SetAsString("");
  EXPECT_TRUE(F("Tags")->IsNull());
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_TRUE(F("Tags")->IsNull());
}

TEST_F(VdbDataSetFieldsTest, MemosAndBlobsInBlocks) {
  std::string memo;
  for (int i = 0; i < 10000; ++i) memo.push_back(static_cast<char>('a' + i % 26));
  std::string blob;
  for (int i = 0; i < 9000; ++i) blob.push_back(static_cast<char>(i % 251));
  ds.Append();
  F("Name")->SetAsString("Anna");
  F("Note")->SetAsString(memo);
  F("Pic")->SetAsString(blob);
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_EQ(F("Note")->AsString(), memo);
  EXPECT_EQ(F("Pic")->AsString(), blob);

  // The blob is stored with its type word 2 first.
  const int8_t h = ds.TableHandle();
  ASSERT_EQ(VdbTableInitGetBlob(h, "$Pic"), static_cast<int32_t>(blob.size() + 2));
  uint8_t word[2] = {};
  ASSERT_EQ(VdbTableGetBlobBlock(word, 2), 2);
  VdbTableDoneGetBlob();
  EXPECT_EQ(word[0], 2);
  EXPECT_EQ(word[1], 0);

  // Posting a record whose memo was only read writes the same memo again.
  ds.Edit();
  EXPECT_EQ(F("Note")->AsString().size(), memo.size());
  F("Name")->SetAsString("Bert");
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_EQ(F("Name")->AsString(), "Bert");
  EXPECT_EQ(F("Note")->AsString(), memo);

  // Emptied.
  ds.Edit();
  F("Note")->SetAsString("");
  F("Pic")->SetAsString("");
  ds.Post();
  ds.Close();
  ds.Open();
  EXPECT_TRUE(F("Note")->IsNull());
  EXPECT_EQ(F("Pic")->AsString(), "");
}

TEST_F(VdbDataSetFieldsTest, BlobNamingAFile) {
  // File names are relative to the directory part of DatabaseName: here the
  // parent of the table directory.
  ds.Close();
  db.reset();
  TableDataSet alone("All");
  alone.SetDatabaseName(dir.Path());
  alone.Open();
  const std::string here = "./" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/";
  WriteAll(dir.File("picture.bin"), {1, 2, 3, 4, 5});
  // A blob whose odd type word names a file.
  auto store = [&](const std::string& name) {
    const int8_t h = alone.TableHandle();
    ASSERT_EQ(VdbTableEdit(h), 0);
    std::vector<uint8_t> content = {1, 0, static_cast<uint8_t>(name.size()), 0};
    content.insert(content.end(), name.begin(), name.end());
    ASSERT_EQ(VdbTableInitPutBlob(h, "$Pic", static_cast<int32_t>(content.size())), 0);
    ASSERT_GE(VdbTablePutBlobBlock(content.data(), static_cast<int16_t>(content.size())), 0);
    ASSERT_EQ(VdbTableDonePutBlob(h, "$Pic"), 0);
    ASSERT_GE(VdbTableEditConfirm(h), 0);
    alone.Refresh();
  };
  alone.Append();
  alone.FieldByName("Name")->SetAsString("Anna");
  alone.Post();
  store(here + "picture.bin");
  EXPECT_EQ(alone.FieldByName("Pic")->AsString(), std::string("\x01\x02\x03\x04\x05"));
  // Anything but a regular file is refused.
  std::filesystem::create_directory(dir.File("folder"));
  store(here + "folder");
  EXPECT_NE(MessageOf([&] { alone.FieldByName("Pic")->AsString(); }).find("Reading blob"),
            std::string::npos);
  store(here + "missing.bin");
  EXPECT_NE(MessageOf([&] { alone.FieldByName("Pic")->AsString(); }).find("Reading blob"),
            std::string::npos);
}

TEST(VdbFilePaths, ExpandRelativePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"./a.bmp", "/data/db/a.bmp"},      {"../a.bmp", "/data/a.bmp"},
      {"../../a.bmp", "/data/../a.bmp"},  // one step up only         {"a.bmp", "/data/db/a.bmp"},
      {"/abs/a.bmp", "/abs/a.bmp"},      {".//a.bmp", "/data/db//a.bmp"},
  };
  for (const auto& [name, expanded] : cases) EXPECT_EQ(ExpandRelativePath("/data/db", name), expanded) << name;
  EXPECT_EQ(ExpandRelativePath("/data/db/", "../a"), "/data/a");
}

TEST_F(VdbDataSetFieldsTest, ConstraintsStopThePostBeforeAnythingIsWritten) {
  CheckConstraint* positive = ds.Constraints().Add();
  positive->SetCustomConstraint("N > 0");
  positive->SetErrorMessage("N must be positive");
  ds.Append();
  F("Name")->SetAsString("Anna");
  F("N")->SetAsInteger(-1);
  F("Note")->SetAsString("memo");
  EXPECT_EQ(MessageOf([&] { ds.Post(); }), "N must be positive");
  EXPECT_EQ(ds.State(), DataSetState::Insert);
  F("N")->SetAsInteger(5);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(F("Note")->AsString(), "memo");
}

TEST_F(VdbDataSetFieldsTest, CancelAndDelete) {
  // Cancelling an insert into an empty table leaves the data set at its start.
  ds.Insert();
  F("Name")->SetAsString("Gone");
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(VdbTableRecordCount(ds.TableHandle()), 0);

  for (const char* name : {"A", "B", "C"}) AppendNamed(name);
  ds.First();
  ds.Next();
  ds.Edit();
  F("Name")->SetAsString("Changed");
  ds.Cancel();
  EXPECT_EQ(F("Name")->AsString(), "B");
  ds.Delete();
  EXPECT_EQ(F("Name")->AsString(), "C");
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(F("Name")->AsString(), "A");
  // Deleting the only record leaves the data set at the end.
  ds.Delete();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(VdbDataSetFieldsTest, AnotherCursorsEditGivesTheEngineLockError) {
  AppendNamed("Anna");
  TableDataSet other("All");
  other.SetName("Other");
  other.SetDatabaseName("Main");
  other.Open();
  ds.Edit();
  ExpectRecordLockError([&] { other.Edit(); });
  EXPECT_EQ(other.State(), DataSetState::Browse);
  ds.Cancel();
  other.Edit();
  other.FieldByName("Name")->SetAsString("Other");
  other.Post();
  ds.Refresh();
  EXPECT_EQ(F("Name")->AsString(), "Other");
}

// Counts the field-change notices a data set sends.
struct FieldChangeCounter : DataLink {
  int changes = 0;
  void RecordChanged(Field* field) override {
    if (field) ++changes;
  }
};

TEST_F(VdbDataSetFieldsTest, StreamAdapterReportsTheFieldOnce) {
  AppendNamed("Anna");
  DataSource source;
  source.SetDataSet(&ds);
  FieldChangeCounter counter;
  counter.SetDataSource(&source);
  ds.Edit();
  MemoryStream inner;
  {
    TStreamStream stream(&inner, &ds, F("Note"));
    stream.WriteBuffer("abc", 3);
    EXPECT_EQ(counter.changes, 0);
  }
  EXPECT_EQ(counter.changes, 1);
  {
    TStreamStream stream(&inner, nullptr, nullptr);
    stream.Seek(1, SeekOrigin::Begin);
    char c = 0;
    stream.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'b');
  }
  EXPECT_EQ(counter.changes, 1);
  // The inner stream lives on where the adapter left it.
  EXPECT_EQ(inner.Position(), 2);
  ds.Cancel();
  counter.SetDataSource(nullptr);
}

}  // namespace
}  // namespace vdb::test
