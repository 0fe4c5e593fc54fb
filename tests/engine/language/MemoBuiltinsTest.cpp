// Memo columns to and from text files and the procedure runner, and blob
// columns linked to files, on a table with a memo and a blob column.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/language/MemoBuiltins.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbText.h"
#include "tests/engine/language/LanguageTablesFixture.h"

namespace vdb::test {
namespace {

// Fixture for a Notes table with Id, Name, Text and Pic columns, opened as file number kNotes with
// one row. kMemo and kBlob match the positions of Text and Pic in the column list, counted from
// one.
class MemoBuiltinsTest : public LanguageTablesTest {
 protected:
  static constexpr FNr kNotes = 6;
  static constexpr uint16_t kMemo = 3, kBlob = 4;

  void SetUp() override {
    LanguageTablesTest::SetUp();
    const std::string path =
        Create("Notes", {LinkCol("Id: ", kColAutoInc, 3, 5), LinkCol("Name: ", kColString, 20, 20),
                         LinkCol("Text: ", kColMemo, 3, 10), LinkCol("Pic: ", kColBlob, 3, 10)});
    OpenAs(kNotes, "Notes.dat");
    // The appended row becomes record 1, which the tests write into. Setting CurrentRecord to 0
    // later gives the case with no current record.
    AppendRow(kNotes, "first", {});
  }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir().File(name);
    // Binary mode keeps "\n" as written, so the files hold the exact bytes the tests expect on
    // every platform.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads the memo from the record buffer as it stands. StoredMemo rereads record 1 first.
  std::string Memo() {
    std::string s;
    GetMemoStr(kNotes, kMemo, s, -1, true);
    return s;
  }
  // The memo as stored: the record read back from the file.
  std::string StoredMemo() {
    Goto(kNotes, 1);
    return Memo();
  }
  static std::string Lines(const TTextZeile* list) {
    std::string s;
    // Each line is followed by "|", so an empty list gives "" and a line without text gives just
    // "|". For example, alpha and beta give "alpha|beta|".
    for (; list != nullptr; list = list->Next) s += list->Text.value_or(std::string()) + "|";
    return s;
  }
};

TEST_F(MemoBuiltinsTest, ReadMemoAppendsReplacesAndEmpties) {
  const std::string a = WriteFile("a.txt", "one\ntwo\n");
  const std::string b = WriteFile("b.txt", "three\n");
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, a, 0, 1), 0);
  // With the fourth argument 0 the text is appended: "one\ntwo\n" then "three\n" give "one two
  // three ", each line ending in a space.
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, b, 0, 1), 0);
  EXPECT_EQ(StoredMemo(), "one two three ");
  // With 1 the memo is replaced by the file's text.
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, b, 1, 1), 0);
  EXPECT_EQ(StoredMemo(), "three ");
  // An empty path with 1 empties the memo.
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, "", 1, 1), 0);
  EXPECT_EQ(StoredMemo(), "");
  // A file that cannot be read leaves the memo alone.
  EXPECT_NE(ReadMemoFile(kNotes, kMemo, dir().File("missing.txt"), 1, 1), 0);
  // With no current record the call returns 1 and nothing is read.
  DF[kNotes]->CurrentRecord = 0;
  EXPECT_EQ(ReadMemoFile(kNotes, kMemo, a, 0, 1), 1);
}

TEST_F(MemoBuiltinsTest, CopyMemoWritesTheFileAndIgnoresWriteErrors) {
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, WriteFile("a.txt", "alpha\nbeta\n"), 0, 1), 0);
  const std::string out = dir().File("out.txt");
  EXPECT_EQ(WriteMemoFile(kNotes, kMemo, out, true), 0);
  PTextZeile list = nullptr;
  ASSERT_EQ(ReadTextLong(out, list, true, 255), 0);
  EXPECT_EQ(Lines(list), "alpha|beta|");
  LoescheText(list);
  // A path under directories that do not exist still returns 0, so write failures never reach the
  // caller.
  EXPECT_EQ(WriteMemoFile(kNotes, kMemo, dir().File("no/such/dir/out.txt"), true), 0);
}

TEST_F(MemoBuiltinsTest, ExecProgHandsTheTextToTheRunner) {
  // Static so the captureless lambda can reach it; a captureless lambda converts to the function
  // pointer ExecText holds.
  static std::string ran;
  ExecText = [](const TTextZeile* program) {
    ran = Lines(program);
    return int16_t{7};
  };
  // The CRLF line ends are dropped, so the runner gets "x := 1" and "y := 2" without "\r".
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, WriteFile("p.txt", "x := 1\r\ny := 2\r\n"), 0, 1), 0);
  EXPECT_EQ(ExecMemo(kNotes, kMemo), 7);
  EXPECT_EQ(ran, "x := 1|y := 2|");
  ran.clear();
  EXPECT_EQ(ExecFile(dir().File("p.txt"), 0), 7);
  EXPECT_EQ(ran, "x := 1|y := 2|");
  EXPECT_NE(ExecFile(dir().File("missing.txt"), 0), 0);
  Declare("r: REAL");
  // For a REAL variable declared last, the array runner answers 44.
  EXPECT_EQ(ExecArray(VarCount), 44);
  // Restores the default runner so later tests do not call this lambda.
  ExecText = NoExecText;
}

TEST_F(MemoBuiltinsTest, LinkBlobStoresTheLinkInTheRecord) {
  const std::string pic = WriteFile("pic.gif", "GIF89a");
  int16_t err = -1;
  EXPECT_EQ(LinkBlobFile(kNotes, kBlob, pic, 0, err), 0);
  EXPECT_EQ(err, 0);
  Goto(kNotes, 1);
  // After record 1 is reread, the blob column holds a nonzero link.
  EXPECT_NE(GetInt(kNotes, kBlob), 0);
  DF[kNotes]->CurrentRecord = 0;
  // With no current record the link fails with 105.
  EXPECT_EQ(LinkBlobFile(kNotes, kBlob, pic, 0, err), 105);
}

TEST_F(MemoBuiltinsTest, ClearDatLeavesMemoAndBlobFilesWithTheirHeadersOnly) {
  const int64_t memoHeader = LowFileSize(*DF[kNotes]->MemoFile);
  const int64_t blobHeader = LowFileSize(*DF[kNotes]->BlobFile);
  // 3000 characters make the memo file grow past its header. The check below confirms this, so the
  // later equality shows that ClearDat shrank it.
  ASSERT_EQ(ReadMemoFile(kNotes, kMemo, WriteFile("a.txt", std::string(3000, 'x') + "\n"), 0, 1),
            0);
  int16_t err = 0;
  ASSERT_EQ(LinkBlobFile(kNotes, kBlob, WriteFile("pic.gif", "GIF89a"), 0, err), 0);
  ASSERT_GT(LowFileSize(*DF[kNotes]->MemoFile), memoHeader);
  ASSERT_EQ(ClearDat(static_cast<int8_t>(kNotes)), 0);
  EXPECT_EQ(LowFileSize(*DF[kNotes]->MemoFile), memoHeader);
  EXPECT_EQ(LowFileSize(*DF[kNotes]->BlobFile), blobHeader);
  // The data file is cut back to its header, so no record is left.
  EXPECT_EQ(LowFileSize(*DF[kNotes]->DataFile), DF[kNotes]->HeaderSize);
}

}  // namespace
}  // namespace vdb::test
