/*
 * Exercises the memo store, where each table with a memo column keeps a file of 256-byte blocks:
 * block 0 is a header holding the head of the free list and the highest used block, and every data
 * block starts with a link to the next. The MemoTest fixture installs tables in the global DF
 * array and creates and opens their memo files. Its helpers read raw file bytes, set the link
 * field in the record buffer and walk the free list, so tests can compare the file bytes with what
 * the API returns. TearDown closes every table and resets the globals FilesOffen and DoMemoKill,
 * so each test starts from the same state.
 */
#include "engine/storage/VdbMemos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/RamFiles.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::Le;
using test::PutLe;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Renders a line list as one row per line: the text, then |H, |S or |N for a hard, soft or other
// line end. A line with no text counts as empty.
std::string ListText(const TTextZeile* z) {
  std::string out;
  for (; z != nullptr; z = z->Next) {
    out += z->Text.value_or("");
    out += z->Kind == e_hard ? "|H" : z->Kind == e_soft ? "|S" : "|N";
    out += "\n";
  }
  return out;
}

// Open tables with one memo column (column 1) and their memo files, as the
// opening routine leaves them.
class MemoTest : public ::testing::Test {
 protected:
  // Walks every table slot, so tables created in loops inside a test are closed too. An open
  // deferral is aborted before its file is closed.
  void TearDown() override {
    ClearLowFileFaults();
    for (FNr t = 1; t <= kMaxTables; ++t) {
      if (DF[t] == nullptr) continue;
      if (MemoDeferralActive(t)) AbortMemoDeferral(t);
      CloseMemoFile(t);
      delete DF[t];
      DF[t] = nullptr;
    }
    // DoMemoKill is set back because a test that clears it would otherwise stop freeing in every
    // later test.
    FilesOffen = 0;
    DoMemoKill = true;
  }

  // The memo is the second column, passed as field number 2 to the API. A linkSize of 2 gives
  // 2-byte links in both the file and the record field; any other value gives 4. With create
  // false, an existing file is opened as it is. A memo error from creating or opening fails the
  // current test.
  FNr AddTable(const std::string& name = "memo", uint16_t linkSize = 4, int16_t level = 3,
               int32_t key = 0, bool create = true) {
    auto rel = std::make_unique<TVdbRelation>();
    rel->Level = level;
    rel->Columns = {test::Col("Nr: ", kColLongInt, 3, 8),
                    test::Col("Text: ", kColMemo, linkSize == 2 ? 1 : 3, 10)};
    rel->ColumnCount = 2;
    rel->RecordSize = static_cast<uint16_t>(RecordLayoutSize(rel->Columns));
    rel->Directory = dir_.Path() + "/";
    rel->FileName = name + ".dat";
    rel->FileMode = kModeReadWrite;
    rel->HasMemo = true;
    rel->LongMemoLinks = linkSize == 4;
    rel->MemoLinkSize = linkSize;
    rel->CipherKey = key;
    FNr t = test::InstallTable(std::move(rel));
    if (create) NewMemoFile(t);
    EXPECT_EQ(0, MemoError);
    OpenMemoFile(t);
    EXPECT_EQ(0, MemoError);
    return t;
  }

  std::string Path(FNr t) { return MemoFileName(t); }
  std::vector<uint8_t> File(FNr t) { return ReadAll(Path(t)); }
  // Block n spans bytes n*256 to n*256+255 of the file; block 0 is the header.
  std::vector<uint8_t> Block(FNr t, int n) {
    std::vector<uint8_t> all = File(t);
    return std::vector<uint8_t>(all.begin() + n * 256, all.begin() + (n + 1) * 256);
  }
  // Link and SetLink read and write the memo link in the table's record buffer, which the string
  // calls treat as the current record.
  int32_t Link(FNr t) { return GetMemoLink(t, 2, DF[t]->RecordBuffer); }
  void SetLink(FNr t, int32_t link) { PutMemoLink(t, 2, DF[t]->RecordBuffer, link); }
  // Reads the whole memo: -1 sets no length limit, and false keeps stored line ends as \r rather
  // than blanks.
  std::string Get(FNr t, int32_t link) {
    SetLink(t, link);
    std::string s;
    GetMemoStr(t, 2, s, -1, false);
    return s;
  }
  // A non-zero link already in the record is replaced; the failed-write test shows the old chain
  // is freed once the new one is written.
  int32_t Set(FNr t, const std::string& s) {
    EXPECT_EQ(0, SetMemoStr(t, 2, DF[t]->RecordBuffer, s));
    return Link(t);
  }
  // Walks the free list from the header, at most `limit` steps; the blocks.
  std::vector<int32_t> FreeList(FNr t, int limit = 1000) {
    // UpdateMemoFile hands back the header's free-list head and used count.
    int32_t next = 0, used = 0;
    UpdateMemoFile(t, next, used);
    std::vector<uint8_t> all = File(t);
    std::vector<int32_t> out;
    // A block number above the used count ends the list, and limit stops a looping list. Example:
    // after a two-block memo at 1 is freed with old head 3, the walk visits 1 and 2, reads 3,
    // which is above used 2, and stops.
    for (int32_t f = next; f <= used && limit-- > 0; f = Le(all, f * 256)) out.push_back(f);
    return out;
  }
  // Reopens the memo file after its bytes were changed behind its back.
  void Reopen(FNr t) {
    // Clearing MemoDamaged lets the reopened file be judged afresh.
    CloseMemoFile(t);
    DF[t]->MemoDamaged = false;
    OpenMemoFile(t);
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------
// Layout.

TEST_F(MemoTest, NewFileAndTenCharacterMemo) {
  // A new file is the header alone: free-list head 1, no used blocks, and every other byte zero.
  FNr t = AddTable();
  std::vector<uint8_t> f = File(t);
  ASSERT_EQ(256u, f.size());
  EXPECT_EQ(1, Le(f, 0));
  EXPECT_EQ(0, Le(f, 4));
  for (size_t i = 8; i < 256; ++i) ASSERT_EQ(0, f[i]) << i;

  // The ten characters go into block 1. Its link already names block 2, the next block to be
  // handed out, and the rest of the block is filled with byte 26.
  EXPECT_EQ(1, Set(t, "0123456789"));
  f = File(t);
  ASSERT_EQ(512u, f.size());
  EXPECT_EQ(2, Le(f, 0));    // NextBlock
  EXPECT_EQ(1, Le(f, 4));    // UsedBlocks
  EXPECT_EQ(2, Le(f, 256));  // block 1 links to the block allocated after it
  EXPECT_EQ("0123456789", std::string(f.begin() + 260, f.begin() + 270));
  for (size_t i = 270; i < 512; ++i) ASSERT_EQ(26, f[i]) << i;
  EXPECT_EQ("0123456789", Get(t, 1));
}

TEST_F(MemoTest, FullBlockTakesASecondBlockAndFreedBlocksAreReusedFirst) {
  FNr t = AddTable();
  // 252 bytes fill the data part of block 1 exactly (256 minus the 4-byte link), so the 26 that
  // ends the text spills into block 2.
  std::string text(252, 'x');
  EXPECT_EQ(1, Set(t, text));
  std::vector<uint8_t> f = File(t);
  ASSERT_EQ(3u * 256, f.size());
  EXPECT_EQ(3, Le(f, 0));
  EXPECT_EQ(2, Le(f, 4));
  EXPECT_EQ(2, Le(f, 256));
  EXPECT_EQ(3, Le(f, 512));
  for (size_t i = 516; i < 768; ++i) ASSERT_EQ(26, f[i]);  // only 26s
  EXPECT_EQ(text, Get(t, 1));

  // Freeing puts the chain at the head of the free list. Its last block keeps linking to 3, the
  // old head, so the list reads 1, 2 and stops at 3, which is above used 2.
  KillMemoNew(t, 1);
  EXPECT_EQ(0, MemoError);
  f = File(t);
  EXPECT_EQ(1, Le(f, 0));    // block 1 heads the free list
  EXPECT_EQ(2, Le(f, 4));
  EXPECT_EQ(3, Le(f, 512));  // block 2 links to 3
  EXPECT_EQ((std::vector<int32_t>{1, 2}), FreeList(t));

  SetLink(t, 0);
  std::string longer(600, 'y');
  // 600 bytes need three blocks: 252 each in blocks 1 and 2, and the remaining 96 plus the end
  // byte in a new block 3, which grows the file to four blocks.
  EXPECT_EQ(1, Set(t, longer));  // blocks 1 and 2 again, then block 3
  f = File(t);
  EXPECT_EQ(4u * 256, f.size());
  EXPECT_EQ(4, Le(f, 0));
  EXPECT_EQ(3, Le(f, 4));
  EXPECT_EQ(longer, Get(t, 1));
}

TEST_F(MemoTest, TwoByteLinks) {
  FNr t = AddTable("short", 2);
  std::vector<uint8_t> f = File(t);
  ASSERT_EQ(256u, f.size());
  EXPECT_EQ(1, Le(f, 0, 2));
  EXPECT_EQ(0, Le(f, 2, 2));
  // With 2-byte links the header keeps the head at offset 0 and the used count at offset 2, and
  // each block carries 254 bytes. 254 bytes fill block 1, so block 2 holds the end byte at 514.
  std::string text(254, 'a');  // one block holds 254 bytes
  EXPECT_EQ(1, Set(t, text));
  f = File(t);
  EXPECT_EQ(3u * 256, f.size());
  EXPECT_EQ(3, Le(f, 0, 2));
  EXPECT_EQ(2, Le(f, 2, 2));
  EXPECT_EQ(2, Le(f, 256, 2));
  EXPECT_EQ('a', f[258]);
  EXPECT_EQ('a', f[511]);
  EXPECT_EQ(26, f[514]);
  EXPECT_EQ(text, Get(t, 1));
  EXPECT_EQ(1, Link(t));  // a 2-byte record field
}

TEST_F(MemoTest, TwoByteFileThatCannotGrowRefusesTheWrite) {
  FNr t = AddTable("full", 2);
  CloseMemoFile(t);
  // 65535 blocks (0..65534): the file is sparse.
  std::vector<uint8_t> h(256, 0);
  // The header says the next block is 65535 and 65534 are in use. truncate makes the file that
  // long without writing data. The write must fail, leaving the record link at 0 and the file size
  // unchanged.
  PutLe(h, 0, 65535, 2);
  PutLe(h, 2, 65534, 2);
  WriteAll(Path(t), h);
  ASSERT_EQ(0, ::truncate(Path(t).c_str(), 65535LL * 256));
  OpenMemoFile(t);
  ASSERT_FALSE(DF[t]->MemoDamaged);
  SetLink(t, 0);
  EXPECT_EQ(-1, SetMemoStr(t, 2, DF[t]->RecordBuffer, "abc"));
  EXPECT_EQ(0, Link(t));
  struct stat st {};
  ASSERT_EQ(0, ::stat(Path(t).c_str(), &st));
  EXPECT_EQ(65535LL * 256, static_cast<long long>(st.st_size));
}

TEST_F(MemoTest, CipheredFileReadsBack) {
  // With a non-zero CipherKey the stored bytes are scrambled, so the plain text appears nowhere in
  // the file, yet it and the header values read back unchanged through the API.
  FNr t = AddTable("secret", 4, 3, 0x5A17);
  EXPECT_EQ(1, Set(t, "geheim"));
  std::vector<uint8_t> f = File(t);
  EXPECT_EQ(std::string::npos, std::string(f.begin(), f.end()).find("geheim"));
  EXPECT_EQ("geheim", Get(t, 1));
  int32_t next = 0, used = 0;
  UpdateMemoFile(t, next, used);
  EXPECT_EQ(2, next);
  EXPECT_EQ(1, used);
}

// ---------------------------------------------------------------------------
// Strings, lists and streaming.

TEST_F(MemoTest, StringLineEnds) {
  FNr t = AddTable();
  // In the stored form \r\n and \n each become a single \r, and a lone \r is dropped, so "c\rd" is
  // stored as "cd".
  Set(t, "a\r\nb\nc\rd");
  std::vector<uint8_t> b = Block(t, 1);
  EXPECT_EQ(std::string("a\rb\rcd\x1A", 7), std::string(b.begin() + 4, b.begin() + 11));
  std::string s;
  // true turns every stored \r into a blank.
  GetMemoStr(t, 2, s, -1, true);
  EXPECT_EQ("a b cd", s);
  GetMemoStr(t, 2, s, -1, false);
  EXPECT_EQ("a\rb\rcd", s);
}

TEST_F(MemoTest, GetMemoStrLimits) {
  FNr t = AddTable();
  Set(t, "abcdefghijklmnopqrst");
  // A positive maxLen keeps at most maxLen characters and ends them with three dots once the text
  // reaches that length. So 10 gives 7 letters and "...", 20 cuts a text of exactly 20 to 17
  // letters and dots, and 2 leaves only "..". -1 and 0 return the short text whole.
  struct Case {
    int32_t maxLen;
    std::string want;
  } cases[] = {{10, "abcdefg..."}, {-1, "abcdefghijklmnopqrst"}, {0, "abcdefghijklmnopqrst"},
               {20, "abcdefghijklmnopq..."}, {2, ".."}};
  for (const Case& c : cases) {
    std::string s;
    GetMemoStr(t, 2, s, c.maxLen, false);
    EXPECT_EQ(c.want, s) << c.maxLen;
  }
  std::string big(600, 'z');
  Set(t, big);
  std::string s;
  GetMemoStr(t, 2, s, 0, false);  // 0 means 255
  // 255 characters in all: 252 letters and three dots.
  EXPECT_EQ(std::string(252, 'z') + "...", s);
}

TEST_F(MemoTest, ListsRoundTripWithLineKindsAndWrapLongLines) {
  FNr t = AddTable();
  PTextZeile list = nullptr;
  {
    // The builder appends to list while it is in scope. The 100-character line is stored whole;
    // reading splits it after 81 characters, marks that break |N, and keeps the hard end on the 19
    // characters left.
    TTextListBuilder b(list);
    b.Append("first", e_hard);
    b.Append("soft", e_soft);
    b.Append("", e_hard);
    b.Append(std::string(100, 'w'), e_hard);
    b.Append("tail", e_none);
  }
  int32_t link = 0;
  // TL2MemoNew takes over the list and sets it to null. It stores the new link both in link and in
  // the record buffer.
  EXPECT_EQ(0, TL2MemoNew(t, 2, link, list));
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(1, link);
  EXPECT_EQ(1, Link(t));  // stored in the record buffer
  PTextZeile back = nullptr;
  Memo2TL(t, link, back, false);
  EXPECT_EQ(0, MemoError);
  EXPECT_EQ("first|H\nsoft|S\n|H\n" + std::string(81, 'w') + "|N\n" + std::string(19, 'w') +
                "|H\ntail|N\n",
            ListText(back));
  LoescheText(back);

  // An empty list and a list of one empty line store nothing and link 0,
  // and free what was there.
  PTextZeile one = nullptr;
  TTextListBuilder(one).Append("", e_hard);
  EXPECT_EQ(0, TL2MemoNew(t, 2, link, one));
  EXPECT_EQ(0, link);
  // The old memo's block 1 now heads the free list.
  EXPECT_EQ(1, FreeList(t).front());
}

TEST_F(MemoTest, LevelOneTablesStoreCodePage850) {
  FNr t = AddTable("old", 4, 1);
  Set(t, "\xE4\xDF");  // a-umlaut, sharp s
  std::vector<uint8_t> b = Block(t, 1);
  // Level 1 tables store text in code page 850 and convert it back on reading.
  EXPECT_EQ(0x84, b[4]);
  EXPECT_EQ(0xE1, b[5]);
  EXPECT_EQ("\xE4\xDF", Get(t, 1));
  PTextZeile list = nullptr;
  Memo2TL(t, 1, list, false);
  EXPECT_EQ("\xE4\xDF|N\n", ListText(list));
  LoescheText(list);
}

TEST_F(MemoTest, StreamingReadAndLength) {
  FNr t = AddTable();
  PTextZeile list = nullptr;
  {
    TTextListBuilder b(list);
    b.Append("ab", e_hard);
    b.Append("cd", e_none);
  }
  int32_t link = 0;
  TL2MemoNew(t, 2, link, list);
  // The length counts the hard end between the lines as one byte: "ab", the break and "cd" make 5.
  // Streaming hands out the break as \n.
  EXPECT_EQ(5, InitMemoGet(t, link));
  std::string got;
  char buf[2];
  // GetNBytes gives at most the requested 2 bytes per call, and 0 at the end.
  int16_t n;
  while ((n = GetNBytes(2, buf)) > 0) got.append(buf, n);
  ExitMemoGet();
  EXPECT_EQ("ab\ncd", got);
  EXPECT_EQ(5, MemoLength(t, 2));

  Set(t, "x y\nz");
  // MemoLength gives the stored length, which is 5 here as well because \n is stored as a single
  // \r.
  EXPECT_EQ(5, MemoLength(t, 2));
  // Link 0 is an empty memo of length 0, and reading it yields nothing.
  EXPECT_EQ(0, InitMemoGet(t, 0));
  EXPECT_EQ(0, GetNBytes(10, buf));
  ExitMemoGet();
}

TEST_F(MemoTest, StreamingWriteWrapsLines) {
  FNr t = AddTable();
  ASSERT_EQ(0, InitMemoPut(t));
  std::string noBlanks(100, 'q');
  // The 100 q contain no blank, so they are stored as one piece, and only reading cuts them.
  EXPECT_EQ(100, PutNBytes(100, noBlanks.data()));
  // The blank between the a and b runs is stored as a soft break, and nothing after the NUL byte
  // is written.
  std::string words =
      std::string(60, 'a') + " " + std::string(20, 'b') + std::string("\r\nend\0ignored", 13);
  PutNBytes(static_cast<int16_t>(words.size()), words.data());
  int32_t link = 0;
  int32_t result = ExitMemoPut(t, link);
  EXPECT_EQ(link, result);
  ASSERT_GT(link, 0);
  PTextZeile list = nullptr;
  Memo2TL(t, link, list, false);
  // Stored: 100 q, 60 a, a soft break, 20 b, a hard one, "end"; reading
  // cuts lines after 81 characters.
  EXPECT_EQ(std::string(81, 'q') + "|N\n" + std::string(19, 'q') + std::string(60, 'a') + "|S\n" +
                std::string(20, 'b') + "|H\nend|N\n",
            ListText(list));
  LoescheText(list);
}

TEST_F(MemoTest, SystemTextLink) {
  FNr t = AddTable();
  PTextZeile list = nullptr;
  TTextListBuilder(list).Append("in ramtext", e_hard);
  // kSysTextLink sends the list to system text held in memory rather than to the memo file, so the
  // file stays at its single header block.
  int32_t link = kSysTextLink;
  EXPECT_EQ(0, TL2MemoNew(t, 0, link, list));
  EXPECT_EQ(kSysTextLink, link);
  EXPECT_EQ(256u, File(t).size());  // nothing went into the memo file
  Memo2TL(t, kSysTextLink, list, false);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ("in ramtext", list->Text.value_or(""));
  LoescheText(list);

  SetLink(t, kSysTextLink);
  // For this link SetMemoStr throws EAssertionFailed instead of returning an error code, and
  // writes nothing.
  try {
    SetMemoStr(t, 2, DF[t]->RecordBuffer, "x");
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ("Invalid memo index in SetMemoStr", e.what());
  }
  EXPECT_EQ(256u, File(t).size());
}

TEST_F(MemoTest, CopyIntoAnotherTable) {
  FNr a = AddTable("a");
  FNr b = AddTable("b");
  Set(b, "occupies block 1 of b");
  int32_t src = Set(a, std::string(300, 'c') + "\nline");
  // b's block 1 is taken, so the copy starts at block 2. The source's \n comes back as \r, as with
  // any stored string.
  int32_t copy = CopyMemoNew(a, b, src);
  EXPECT_EQ(2, copy);
  EXPECT_EQ(std::string(300, 'c') + "\rline", Get(b, copy));
  // A zero source link copies nothing and returns 0.
  EXPECT_EQ(0, CopyMemoNew(a, b, 0));
}

// ---------------------------------------------------------------------------
// Freeing and double frees.

TEST_F(MemoTest, DoubleFreeIsRefusedAndLeavesTheFreeListAcyclic) {
  FNr t = AddTable();
  int32_t a = Set(t, std::string(300, 'a'));  // blocks 1, 2
  SetLink(t, 0);
  int32_t b = Set(t, "b");  // block 3
  KillMemoNew(t, a);
  ASSERT_EQ(0, MemoError);
  std::vector<uint8_t> before = File(t);

  LastErrorCode = 0;
  // Freeing a chain again sets kMemoDoubleFree and reports the damage code, but leaves the file
  // unchanged and does not mark the table damaged.
  KillMemoNew(t, a);  // a heads the free list
  EXPECT_EQ(kMemoDoubleFree, MemoError);
  EXPECT_EQ(-kMemoDamagedError, LastErrorCode);
  EXPECT_EQ(before, File(t));

  KillMemoNew(t, b);
  ASSERT_EQ(0, MemoError);
  before = File(t);
  LastErrorCode = 0;
  // The check also finds a chain further down the list: after b is freed, the list reads 3, 1, 2.
  KillMemoNew(t, a);  // a is free, behind b
  EXPECT_EQ(kMemoDoubleFree, MemoError);
  EXPECT_EQ(-kMemoDamagedError, LastErrorCode);
  EXPECT_EQ(before, File(t));
  EXPECT_EQ((std::vector<int32_t>{3, 1, 2}), FreeList(t));
  EXPECT_FALSE(DF[t]->MemoDamaged);
}

TEST_F(MemoTest, FreeingDoesNothingWhileDoMemoKillIsClear) {
  FNr t = AddTable();
  int32_t a = Set(t, "x");
  std::vector<uint8_t> before = File(t);
  // With DoMemoKill clear, KillMemoNew writes nothing.
  DoMemoKill = false;
  KillMemoNew(t, a);
  EXPECT_EQ(before, File(t));
}

// ---------------------------------------------------------------------------
// Damaged files.

struct DamageCase {
  const char* name;
  // Changes the bytes of a file holding a 600-byte memo in blocks 1..3.
  void (*damage)(std::vector<uint8_t>& f);
};

// Offsets assume the 600-byte memo: the link of block 1 is at 256, of block 2 at 512, and of block
// 3 at 768. Block 3's data starts at 772 and holds 96 bytes and then the end byte; its link points
// past the end of the four-block file. Overwriting block 3's data with 'k' removes that end byte.
const DamageCase kDamageCases[] = {
    {"link back to itself", [](std::vector<uint8_t>& f) { PutLe(f, 256, 1); }},
    {"link back to an earlier block", [](std::vector<uint8_t>& f) { PutLe(f, 512, 1); }},
    {"link past the end of the file", [](std::vector<uint8_t>& f) { PutLe(f, 512, 40); }},
    {"link out of range", [](std::vector<uint8_t>& f) { PutLe(f, 256, 0x7FFFFFF0); }},
    {"negative link", [](std::vector<uint8_t>& f) { PutLe(f, 256, -5); }},
    {"chain ends before its terminator", [](std::vector<uint8_t>& f) {
       PutLe(f, 512, 0);
       for (int i = 516; i < 768; ++i) f[i] = 'k';
     }},
    {"terminator lost, last link past the end", [](std::vector<uint8_t>& f) {
       for (int i = 772; i < 1024; ++i) f[i] = 'k';
     }},
};

TEST_F(MemoTest, DamagedChainsReportTheMemoError) {
  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, named after its index in the array.
    FNr t = AddTable(std::string("d") + std::to_string(&c - kDamageCases));
    int32_t link = Set(t, std::string(600, 'm'));
    ASSERT_EQ(1, link);
    CloseMemoFile(t);
    std::vector<uint8_t> f = File(t);
    c.damage(f);
    WriteAll(Path(t), f);
    OpenMemoFile(t);

    LastErrorCode = 0;
    PTextZeile list = nullptr;
    Memo2TL(t, link, list, false);
    LoescheText(list);
    // MemoError 1 marks a broken chain. From then on the table is flagged damaged, and the calls
    // below show that writing refuses to proceed.
    EXPECT_EQ(1, MemoError);
    EXPECT_EQ(-kMemoDamagedError, LastErrorCode);
    EXPECT_TRUE(DF[t]->MemoDamaged);

    // Writing is refused from now on; freeing does nothing.
    std::vector<uint8_t> before = File(t);
    SetLink(t, link);
    // SetMemoStr returns 1 and keeps the old link; InitMemoPut returns -1.
    EXPECT_EQ(1, SetMemoStr(t, 2, DF[t]->RecordBuffer, "new"));
    EXPECT_EQ(link, Link(t));
    EXPECT_EQ(-1, InitMemoPut(t));
    KillMemoNew(t, link);
    EXPECT_EQ(before, File(t));

    // The string reader and the freeing walk find the same damage on a
    // freshly opened file.
    Reopen(t);
    std::string s;
    GetMemoStr(t, 2, s, -1, false);
    EXPECT_EQ(1, MemoError);
    Reopen(t);
    KillMemoNew(t, link);
    EXPECT_NE(0, MemoError);
    EXPECT_TRUE(DF[t]->MemoDamaged);
    EXPECT_EQ(before, File(t));
  }
}

TEST_F(MemoTest, HeaderThatPromisesMoreThanTheFileHoldsMarksTheFileAtOpening) {
  // Each case writes a header the file cannot honour: a head past the file's blocks, a head of 0,
  // or a head more than one above the used count.
  struct Case {
    const char* name;
    int32_t next, used;
  } cases[] = {{"next beyond the file", 9, 8}, {"next 0", 0, 1}, {"next above used + 1", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FNr t = AddTable(c.name);
    Set(t, "text");
    CloseMemoFile(t);
    std::vector<uint8_t> f = File(t);
    PutLe(f, 0, c.next);
    PutLe(f, 4, c.used);
    WriteAll(Path(t), f);
    OpenMemoFile(t);
    // The opening check raises no MemoError; it only sets MemoDamaged, so reading still works
    // while writing returns 1.
    EXPECT_EQ(0, MemoError);
    EXPECT_TRUE(DF[t]->MemoDamaged);
    EXPECT_EQ("text", Get(t, 1));  // what is intact stays readable
    EXPECT_EQ(1, SetMemoStr(t, 2, DF[t]->RecordBuffer, "x"));
  }
}

TEST_F(MemoTest, FreeListThatLoopsIsNotFollowed) {
  FNr t = AddTable();
  int32_t a = Set(t, "a");  // block 1
  SetLink(t, 0);
  int32_t b = Set(t, "b");  // block 2
  KillMemoNew(t, a);        // free list: 1 -> 3
  CloseMemoFile(t);
  std::vector<uint8_t> f = File(t);
  PutLe(f, 256, 1);  // free block 1 now links to itself
  WriteAll(Path(t), f);
  OpenMemoFile(t);
  std::vector<uint8_t> header = Block(t, 0);
  SetLink(t, 0);
  // The allocation walk meets the loop, returns 1 and flags the table. It writes no new header, so
  // other memos stay readable.
  EXPECT_EQ(1, SetMemoStr(t, 2, DF[t]->RecordBuffer, std::string(400, 'n')));
  EXPECT_TRUE(DF[t]->MemoDamaged);
  EXPECT_EQ(0, Link(t));
  EXPECT_EQ(header, Block(t, 0));
  EXPECT_EQ("b", Get(t, b));
}

// Random damage: every reader, writer and the freeing walk end with a result,
// never a crash or an endless loop.
TEST_F(MemoTest, RandomlyDamagedFilesNeverCrashOrHang) {
  // A fixed seed produces the same damage on every run.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 60; ++round) {
    // Every third round uses 2-byte links.
    FNr t = AddTable("r" + std::to_string(round), round % 3 == 0 ? 2 : 4);
    std::vector<int32_t> links;
    for (int i = 0; i < 6; ++i) {
      SetLink(t, 0);
      links.push_back(Set(t, std::string(50 + rng() % 700, static_cast<char>('a' + i))));
      // Freeing memo 1 midway leaves free blocks that later writes reuse, so the damage can land
      // on free-list links as well.
      if (i == 2) KillMemoNew(t, links[1]);
    }
    CloseMemoFile(t);
    std::vector<uint8_t> f = File(t);
    int hits = 1 + rng() % 6;
    for (int h = 0; h < hits; ++h) {
      size_t block = rng() % (f.size() / 256);
      // Half of the hits land in a block's first four bytes, where the link lives; the rest land
      // anywhere in the block.
      size_t off = block * 256 + (rng() % 2 == 0 ? rng() % 4 : rng() % 256);
      // Half of the values are small, 0 to 11, and so can name blocks that exist.
      f[off] = static_cast<uint8_t>(rng() % 2 == 0 ? rng() % 12 : rng());
    }
    WriteAll(Path(t), f);
    OpenMemoFile(t);
    for (int32_t link : links) {
      PTextZeile list = nullptr;
      Memo2TL(t, link, list, false);
      LoescheText(list);
      SetLink(t, link);
      std::string s;
      GetMemoStr(t, 2, s, -1, false);
      // A read never returns more text than the file has bytes.
      EXPECT_LE(s.size(), File(t).size());
      SetMemoStr(t, 2, DF[t]->RecordBuffer, "replacement text");
      KillMemoNew(t, link);
    }
    CloseMemoFile(t);
    // Each round removes its own table, so its slot is free for the next round.
    delete DF[t];
    DF[t] = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Failed writes.

TEST_F(MemoTest, FailedBlockWriteKeepsTheOldMemoAndTheFile) {
  struct Case {
    const char* name;
    uint32_t failWriteAt;  // 1: first block, 2: second block, 3: the header
  } cases[] = {{"first block", 1}, {"second block", 2}, {"header", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FNr t = AddTable(std::string("f") + std::to_string(c.failWriteAt));
    int32_t old = Set(t, "the old text");
    SetLink(t, 0);
    // Block 2 is freed again, so it is the only free block. The 400-byte memo then needs block 2
    // and one new block (252 + 148 bytes), followed by the header write.
    Set(t, "z");            // block 2
    KillMemoNew(t, 2);      // one free block (2), then growth
    SetLink(t, old);
    std::vector<uint8_t> header = Block(t, 0);

    // FailWriteAt makes the n-th low-level write fail.
    TLowFileFaults plan;
    plan.FailWriteAt = c.failWriteAt;
    SetLowFileFaults(plan);
    int16_t r = SetMemoStr(t, 2, DF[t]->RecordBuffer, std::string(400, 'n'));
    ClearLowFileFaults();
    EXPECT_EQ(kIoWriteError, r);
    EXPECT_EQ(old, Link(t));                  // the record keeps its memo
    EXPECT_EQ("the old text", Get(t, old));   // which was not freed
    EXPECT_EQ(header, Block(t, 0));           // no header names the failed chain
    EXPECT_EQ((std::vector<int32_t>{2}), FreeList(t));

    // The next write goes through and nothing overlaps.
    SetLink(t, old);
    // Once the new chain is written, the old memo is freed, so it alone is on the free list.
    int32_t fresh = Set(t, std::string(400, 'p'));
    EXPECT_EQ(std::string(400, 'p'), Get(t, fresh));
    EXPECT_EQ((std::vector<int32_t>{old}), FreeList(t));
  }
}

// ---------------------------------------------------------------------------
// Deferred frees.

TEST_F(MemoTest, DeferredFreesHappenAtCommit) {
  FNr t = AddTable();
  int32_t a = Set(t, "old");
  // While a deferral is open, a memo that existed before it is only noted when replaced, not
  // freed.
  BeginMemoDeferral(t);
  int32_t b = Set(t, "new");  // replaces a, a stays allocated
  EXPECT_NE(a, b);
  EXPECT_TRUE(FreeList(t).empty() || FreeList(t).front() != a);
  EXPECT_EQ("old", Get(t, a));
  SetLink(t, b);
  int32_t c = Set(t, "newer");  // b was written in this deferral: freed now
  EXPECT_EQ(b, FreeList(t).front());
  // Commit frees the noted memo a, which then heads the free list.
  EXPECT_EQ(0, CommitMemoDeferral(t));
  EXPECT_FALSE(MemoDeferralActive(t));
  std::vector<int32_t> free = FreeList(t);
  EXPECT_EQ(a, free.front());
  EXPECT_EQ("newer", Get(t, c));
}

TEST_F(MemoTest, AbortFreesWhatTheDeferralWrote) {
  FNr t = AddTable();
  int32_t a = Set(t, "old");
  BeginMemoDeferral(t);
  int32_t b = Set(t, "new");
  KillMemoNew(t, a);  // twice noted, once freed
  // Abort frees b, the memo written inside the deferral, and drops the noted free of a, so a stays
  // intact.
  EXPECT_EQ(0, AbortMemoDeferral(t));
  EXPECT_EQ((std::vector<int32_t>{b}), FreeList(t));
  EXPECT_EQ("old", Get(t, a));  // the roll-back's record still finds it
}

}  // namespace
}  // namespace vdb
