/*
 * Tests the blob store of a table: a file of fixed-size blocks whose block 0 holds, at offsets 0,
 * 4 and 8, the free-list head, the count of used blocks and the block size. The BlobTest fixture
 * installs tables with a blob in column 2 and reads the raw file to check the layout. It also
 * damages the file or injects write faults, to check that damage is reported and that failed
 * writes change nothing. Blob state lives in globals (DF, DefBlobBlockSize, ForEachBlobLink,
 * stream and fault state), so TearDown resets each one after every test. Streams need InitBlobPut
 * or InitBlobGet before their piece calls and ExitBlobPut or ExitBlobGet after them.
 */
#include "engine/storage/VdbBlobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The same seed always gives the same bytes, so a failing case repeats exactly.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Links the record walk of ConvertBlob hands out.
std::vector<int32_t> walkLinks;
// Record walk for ConvertBlob, installed through ForEachBlobLink; it ignores the table and visits
// every link in walkLinks in order, duplicates included.
bool TestWalk(FNr /*t*/, TBlobLinkVisit visit, void* ctx) {
  for (int32_t link : walkLinks) visit(ctx, link);
  return true;
}

// Open tables with one blob column (column 2) and their blob files.
class BlobTest : public ::testing::Test {
 protected:
  // Faults and open streams are ended first, so closing and deleting tables run without injected
  // failures; pending deferrals are aborted before each blob file closes.
  void TearDown() override {
    ClearLowFileFaults();
    ExitBlobGet();
    ExitBlobPut();
    for (FNr t = 1; t <= kMaxTables; ++t) {
      if (DF[t] == nullptr) continue;
      if (BlobDeferralActive(t)) AbortBlobDeferral(t);
      CloseBlobFile(t);
      delete DF[t];
      DF[t] = nullptr;
    }
    FilesOffen = 0;
    DefBlobBlockSize = kDefBlobBlockSize;
    ForEachBlobLink = NoBlobLinkWalk;
  }

  // Installs a level 3 table with a number column and a blob in column 2. With create false it
  // only opens a blob file already on disk under that name.
  FNr AddTable(const std::string& name = "blob", int32_t blockSize = 512, int32_t key = 0,
               bool create = true) {
    auto rel = std::make_unique<TVdbRelation>();
    rel->Level = 3;
    rel->Columns = {test::Col("Nr: ", kColLongInt, 3, 8), test::Col("Bild: ", kColBlob, 3, 10)};
    rel->ColumnCount = 2;
    rel->RecordSize = static_cast<uint16_t>(RecordLayoutSize(rel->Columns));
    rel->Directory = dir_.Path() + "/";
    rel->FileName = name + ".dat";
    rel->FileMode = kModeReadWrite;
    rel->HasBlob = true;
    rel->CipherKey = key;
    FNr t = test::InstallTable(std::move(rel));
    if (create) {
      // NewBlobFile takes its block size from the global DefBlobBlockSize, which TearDown
      // restores.
      DefBlobBlockSize = blockSize;
      NewBlobFile(t);
      EXPECT_EQ(0, BlobError);
    }
    OpenBlobFile(t);
    EXPECT_EQ(0, BlobError);
    return t;
  }

  std::string Path(FNr t) { return BlobFileName(t); }
  std::vector<uint8_t> File(FNr t) { return ReadAll(Path(t)); }
  // The blob link lives in column 2 of the table's record buffer; Set and Get both go through it.
  int32_t Link(FNr t) { return GetBlobLink(t, 2, DF[t]->RecordBuffer); }
  void SetLink(FNr t, int32_t link) { PutBlobLink(t, 2, DF[t]->RecordBuffer, link); }
  int32_t Set(FNr t, const std::string& data) {
    EXPECT_EQ(0, SetBlobData(t, 2, DF[t]->RecordBuffer, data.data(),
                             static_cast<int32_t>(data.size())));
    return Link(t);
  }
  std::string Get(FNr t, int32_t link) {
    SetLink(t, link);
    std::string s;
    GetBlobData(t, 2, s);
    return s;
  }
  // Follows the free list from the header's head. A number above the used count ends the list,
  // being the next block to append, and a cap of 10000 entries stops a cyclic list.
  std::vector<int32_t> FreeList(FNr t) {
    std::vector<uint8_t> f = File(t);
    int32_t bs = DF[t]->BlobBlockSize;
    std::vector<int32_t> out;
    int32_t used = Le(f, 4);
    for (int32_t n = Le(f, 0); n >= 1 && n <= used && out.size() < 10000; n = Le(f, n * bs))
      out.push_back(n);
    return out;
  }
  void Reopen(FNr t) {
    CloseBlobFile(t);
    // Clearing BlobDamaged lets the open decide afresh whether the file is damaged.
    DF[t]->BlobDamaged = false;
    OpenBlobFile(t);
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------
// Layout.

TEST_F(BlobTest, NewFileAndThousandByteBlob) {
  FNr t = AddTable();
  std::vector<uint8_t> f = File(t);
  ASSERT_EQ(512u, f.size());
  // A new file is one header block: head 1 (the next block to append), nothing used, block size
  // 512, and zeros for the rest.
  EXPECT_EQ(1, Le(f, 0));
  EXPECT_EQ(0, Le(f, 4));
  EXPECT_EQ(512, Le(f, 8));
  for (size_t i = 12; i < 512; ++i) ASSERT_EQ(0, f[i]);

  std::string data = RandomBytes(1000, 1);
  EXPECT_EQ(1, Set(t, data));
  f = File(t);
  // 1000 bytes need two blocks: 504 data bytes in the first after its link and length words, the
  // other 496 in the second.
  ASSERT_EQ(3u * 512, f.size());
  EXPECT_EQ(3, Le(f, 0));
  EXPECT_EQ(2, Le(f, 4));
  EXPECT_EQ(2, Le(f, 512));       // first block: link
  EXPECT_EQ(1000, Le(f, 516));    // total length
  EXPECT_EQ(data.substr(0, 504), std::string(f.begin() + 520, f.begin() + 1024));
  EXPECT_EQ(3, Le(f, 1024));      // second block: link, then 496 of its 508
  EXPECT_EQ(data.substr(504), std::string(f.begin() + 1028, f.begin() + 1524));
  EXPECT_EQ(data, Get(t, 1));
}

TEST_F(BlobTest, BlocksPerSize) {
  struct Case {
    int32_t blockSize, size, blocks;
  } cases[] = {{512, 1, 1},   {512, 504, 1},  {512, 505, 2}, {512, 1012, 2},
               {512, 1013, 3}, {256, 248, 1}, {256, 249, 2}, {1024, 1016, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + "/" + std::to_string(c.size));
    FNr t = AddTable("b" + std::to_string(c.blockSize) + "_" + std::to_string(c.size),
                     c.blockSize);
    std::string data = RandomBytes(static_cast<size_t>(c.size), c.size);
    EXPECT_EQ(1, Set(t, data));
    // A first block holds blockSize - 8 data bytes and each later one blockSize - 4; e.g. 1013
    // bytes at 512 need 504 + 508 + 1, three blocks. The file adds the header block, and the head
    // becomes the next number.
    EXPECT_EQ(static_cast<size_t>((1 + c.blocks) * c.blockSize), File(t).size());
    EXPECT_EQ(c.blocks + 1, Le(File(t), 0));
    EXPECT_EQ(data, Get(t, 1));
  }
}

TEST_F(BlobTest, FreedBlocksAreReusedLastFreedFirst) {
  FNr t = AddTable();
  int32_t a = Set(t, RandomBytes(1000, 2));
  KillBlob(t, a);
  EXPECT_EQ(0, BlobError);
  std::vector<uint8_t> f = File(t);
  EXPECT_EQ(2, Le(f, 0));     // block 2, freed last, heads the list
  EXPECT_EQ(1, Le(f, 1024));  // and links to block 1
  EXPECT_EQ(3, Le(f, 512));   // which links to 3
  // Freed blocks are zeroed past their link word.
  for (size_t i = 516; i < 1024; ++i) ASSERT_EQ(0, f[i]);  // cleared
  for (size_t i = 1028; i < 1536; ++i) ASSERT_EQ(0, f[i]);

  SetLink(t, 0);
  std::string next = RandomBytes(900, 3);
  // 900 bytes need two blocks, taken from the head in list order: 2 first, then 1, leaving head 3
  // and used 2.
  EXPECT_EQ(2, Set(t, next));
  f = File(t);
  EXPECT_EQ(1, Le(f, 1024));  // 2 -> 1
  EXPECT_EQ(3, Le(f, 0));
  EXPECT_EQ(2, Le(f, 4));
  EXPECT_EQ(next, Get(t, 2));
}

TEST_F(BlobTest, StoredBlockSizeZeroMeans256) {
  FNr t = AddTable("old", 256);
  CloseBlobFile(t);
  std::vector<uint8_t> f = File(t);
  ASSERT_EQ(256u, f.size());
  // Rewrites the stored block size as 0; opening must read it as 256 and not mark the file
  // damaged.
  PutLe(f, 8, 0);
  WriteAll(Path(t), f);
  OpenBlobFile(t);
  EXPECT_EQ(256, DF[t]->BlobBlockSize);
  EXPECT_FALSE(DF[t]->BlobDamaged);
  std::string data = RandomBytes(600, 4);
  EXPECT_EQ(1, Set(t, data));
  // 600 bytes at 256 need 248 + 252 + 100, three blocks, plus the header block.
  EXPECT_EQ(4u * 256, File(t).size());
  EXPECT_EQ(data, Get(t, 1));
}

TEST_F(BlobTest, CipheredFileHeaderIsAUnitOfItsOwn) {
  const int32_t key = 0x13572468;
  FNr t = AddTable("secret", 512, key);
  std::string data(700, 'S');
  EXPECT_EQ(1, Set(t, data));
  std::vector<uint8_t> f = File(t);
  // No run of the plaintext appears anywhere in the file, so the data blocks are enciphered.
  EXPECT_EQ(std::string::npos, std::string(f.begin(), f.end()).find("SSSSSSSS"));
  std::vector<uint8_t> header(f.begin(), f.begin() + 12);
  // Deciphering only the first 12 bytes yields the header fields, so the header is enciphered on
  // its own.
  Decrypt(header.data(), 12, key);
  EXPECT_EQ(3, Le(header, 0));
  EXPECT_EQ(2, Le(header, 4));
  EXPECT_EQ(512, Le(header, 8));
  Reopen(t);
  EXPECT_EQ(data, Get(t, 1));
}

// ---------------------------------------------------------------------------
// Whole blobs, streams, copies.

TEST_F(BlobTest, MultiMegabyteBlobRoundTripsAndCopiesAcrossBlockSizes) {
  FNr a = AddTable("a");
  FNr b = AddTable("b", 1024, 0x2468);
  // Three megabytes plus an odd 77 bytes span many blocks; the copy goes to a table with another
  // block size and a key.
  std::string data = RandomBytes(3 * 1024 * 1024 + 77, 5);
  int32_t link = Set(a, data);
  ASSERT_GT(link, 0);
  EXPECT_EQ(data, Get(a, link));
  int32_t copy = CopyBlob(a, b, link);
  ASSERT_GT(copy, 0);
  EXPECT_EQ(data, Get(b, copy));
}

TEST_F(BlobTest, StreamingInPieces) {
  FNr t = AddTable();
  // No stream is open before InitBlobPut, so nothing is written.
  EXPECT_EQ(kBlobNoWrite, PutNBytesToBlob(3, "abc"));
  std::string data = RandomBytes(2500, 6);
  ASSERT_EQ(0, InitBlobPut(t, 0, 2500));
  // Pieces of 333 bytes; the last piece is 2500 - 7 * 333 = 169 bytes.
  for (size_t pos = 0; pos < data.size(); pos += 333) {
    int16_t n = static_cast<int16_t>(std::min<size_t>(333, data.size() - pos));
    EXPECT_EQ(n, PutNBytesToBlob(n, data.data() + pos));
  }
  int32_t link = ExitBlobPut();
  ASSERT_EQ(1, link);
  EXPECT_EQ(kBlobNoWrite, PutNBytesToBlob(1, "x"));

  EXPECT_EQ(2500, InitBlobGet(t, link));
  std::string got;
  char buf[700];
  int16_t n;
  while ((n = GetNBytesFromBlob(700, buf)) > 0) got.append(buf, n);
  ExitBlobGet();
  EXPECT_EQ(data, got);  // and not a byte past the length
  // Link 0 stands for no blob and gives length 0.
  EXPECT_EQ(0, InitBlobGet(t, 0));
}

TEST_F(BlobTest, ShortStreamGetsItsTrueLength) {
  FNr t = AddTable();
  // Announces 5000 bytes but writes only 1200; ExitBlobPut must record 1200 as the length.
  ASSERT_EQ(0, InitBlobPut(t, 0, 5000));
  std::string data = RandomBytes(1200, 7);
  PutNBytesToBlob(static_cast<int16_t>(data.size()), data.data());
  int32_t link = ExitBlobPut();
  ASSERT_GT(link, 0);
  EXPECT_EQ(1200, InitBlobGet(t, link));
  ExitBlobGet();
  EXPECT_EQ(data, Get(t, link));
}

TEST_F(BlobTest, SizeZeroFreesTheOldBlobAndStoresLinkZero) {
  FNr t = AddTable();
  int32_t a = Set(t, "something");
  ASSERT_EQ(1, a);
  // Empty data frees the old blob's block 1 and stores link 0 in the record.
  EXPECT_EQ(0, SetBlobData(t, 2, DF[t]->RecordBuffer, "", 0));
  EXPECT_EQ(0, Link(t));
  EXPECT_EQ((std::vector<int32_t>{1}), FreeList(t));
}

// ---------------------------------------------------------------------------
// Linked files.

TEST_F(BlobTest, LinkedFileBlobs) {
  FNr t = AddTable();
  struct Case {
    std::string name;
    uint16_t kind;
    int32_t kindWord;  // -1: refused
  } cases[] = {{"picture.JpEg", 0, 11}, {"x/a.bmp", 0, 1},  {"s.WAV", 0, 5},
               {"any.txt", 4, 7},       {"notes.txt", 0, -1}, {"noext", 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> before = File(t);
    // AppendNewLink writes one block naming a file instead of blob data. A refused name returns
    // kLinkBadExtension and leaves the file byte for byte.
    int32_t link = AppendNewLink(t, 0, c.name, c.kind);
    if (c.kindWord < 0) {
      EXPECT_EQ(kLinkBadExtension, link);
      EXPECT_EQ(before, File(t));
      continue;
    }
    ASSERT_GT(link, 0);
    std::vector<uint8_t> f = File(t);
    size_t at = static_cast<size_t>(link) * 512;
    // The length word counts the name plus 4: a 16-bit kind word at 8 and a 16-bit name length at
    // 10, then the name at 12 followed by a zero byte.
    EXPECT_EQ(static_cast<int32_t>(c.name.size() + 4), Le(f, at + 4));
    EXPECT_EQ(c.kindWord, f[at + 8] | (f[at + 9] << 8));
    EXPECT_EQ(c.name.size(), static_cast<size_t>(f[at + 10] | (f[at + 11] << 8)));
    EXPECT_EQ(0, f[at + 12 + c.name.size()]);
    SetLink(t, link);
    std::string name = "old";
    GetBlobName(t, 2, name);
    EXPECT_EQ(c.name, name);
  }

  // An embedded blob has no name; link 0 leaves the name alone.
  SetLink(t, 0);
  // These 8 bytes, two of them zero, are stored as ordinary blob data.
  Set(t, std::string("\x02\x00pixels", 8));
  std::string name = "old";
  GetBlobName(t, 2, name);
  EXPECT_EQ("", name);
  SetLink(t, 0);
  name = "old";
  GetBlobName(t, 2, name);
  EXPECT_EQ("old", name);

  // Replacing a blob by a link frees the old one.
  int32_t embedded = Set(t, RandomBytes(800, 8));
  // Given the old embedded link, AppendNewLink frees that blob, so its first block shows up on the
  // free list.
  int32_t linked = AppendNewLink(t, embedded, "pic.gif", 0);
  EXPECT_GT(linked, 0);
  std::vector<int32_t> free = FreeList(t);
  EXPECT_NE(free.end(), std::find(free.begin(), free.end(), embedded));
}

TEST_F(BlobTest, ReadLinkedFileReadsOnlyRegularFilesWithinTheLimit) {
  std::string regular = dir_.File("pic.bmp");
  WriteAll(regular, std::vector<uint8_t>{1, 2, 3, 4, 5});
  std::string data;
  // Success returns 0 and fills data with the file's contents.
  EXPECT_EQ(0, ReadLinkedFile(regular, data));
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05", 5), data);

  std::string link = dir_.File("via-link.bmp");
  ASSERT_EQ(0, ::symlink(regular.c_str(), link.c_str()));
  // A symbolic link to a regular file is followed and read like the file itself.
  EXPECT_EQ(0, ReadLinkedFile(link, data));
  EXPECT_EQ(5u, data.size());

  // The third argument is a size limit: the 5-byte file exceeds 4, returns 1 and leaves data
  // empty.
  EXPECT_EQ(1, ReadLinkedFile(regular, data, 4));  // too large
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(1, ReadLinkedFile(dir_.Path(), data));  // a directory
  std::string fifo = dir_.File("pipe.wav");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(1, ReadLinkedFile(fifo, data));  // refused without blocking
  EXPECT_NE(0, ReadLinkedFile(dir_.File("missing.gif"), data));
}

// ---------------------------------------------------------------------------
// Freeing and double frees.

TEST_F(BlobTest, DoubleFreeIsRefusedAndLeavesTheFreeListAcyclic) {
  FNr t = AddTable();
  int32_t a = Set(t, RandomBytes(1000, 9));  // blocks 1, 2
  SetLink(t, 0);
  int32_t b = Set(t, "b");  // block 3
  KillBlob(t, a);
  ASSERT_EQ(0, BlobError);
  std::vector<uint8_t> before = File(t);

  LastErrorCode = 0;
  KillBlob(t, a);
  // A second free of the same blob is refused: BlobError 1, LastErrorCode set to the negated
  // damage code, file unchanged.
  EXPECT_EQ(1, BlobError);
  EXPECT_EQ(-kBlobDamagedError, LastErrorCode);
  EXPECT_EQ(before, File(t));
  KillBlob(t, 2);  // an inner block of the freed blob
  EXPECT_EQ(1, BlobError);
  EXPECT_EQ(before, File(t));

  KillBlob(t, b);
  ASSERT_EQ(0, BlobError);
  // The list starts at 3, then 2 and 1, last freed first.
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), FreeList(t));
  before = File(t);
  KillBlob(t, b);
  EXPECT_EQ(1, BlobError);
  EXPECT_EQ(before, File(t));
  // Refused double frees do not mark the file damaged.
  EXPECT_FALSE(DF[t]->BlobDamaged);
}

TEST_F(BlobTest, FreeListReachingAWrittenBlobIsRefusedOnFree) {
  // A live blob whose blocks were put on the free list by a damaged file:
  // freeing it would close a cycle.
  FNr t = AddTable();
  int32_t a = Set(t, RandomBytes(1000, 10));  // blocks 1, 2
  CloseBlobFile(t);
  std::vector<uint8_t> f = File(t);
  // The header's head now names block 2, which still belongs to the live blob a.
  PutLe(f, 0, 2);  // header: block 2 is free
  WriteAll(Path(t), f);
  OpenBlobFile(t);
  std::vector<uint8_t> before = File(t);
  KillBlob(t, a);
  // The free is refused with BlobError 1 and the file is left as it was.
  EXPECT_EQ(1, BlobError);
  EXPECT_EQ(before, File(t));
}

// ---------------------------------------------------------------------------
// Damaged files.

struct DamageCase {
  const char* name;
  // Changes a file (block size 512) holding a 1500-byte blob in blocks 1..3.
  void (*damage)(std::vector<uint8_t>& f);
};

// Offsets at block size 512: 512 is block 1's link, 516 the total length, 1024 block 2's link.
// 1500 bytes fill 504 + 508 + 488 in blocks 1 to 3.
const DamageCase kDamageCases[] = {
    {"second block links back to the first", [](std::vector<uint8_t>& f) { PutLe(f, 1024, 1); }},
    {"link to itself", [](std::vector<uint8_t>& f) { PutLe(f, 512, 1); }},
    {"link past the end of the file", [](std::vector<uint8_t>& f) { PutLe(f, 1024, 77); }},
    {"negative link", [](std::vector<uint8_t>& f) { PutLe(f, 512, -3); }},
    {"length beyond what the file holds", [](std::vector<uint8_t>& f) {
       PutLe(f, 516, 0x7FFFFFF0);
     }},
    {"negative length", [](std::vector<uint8_t>& f) { PutLe(f, 516, -1000); }},
    {"length needs more blocks than the chain has", [](std::vector<uint8_t>& f) {
       // Three blocks hold at most 504 + 508 + 508 = 1520 bytes, short of 2100.
       PutLe(f, 516, 2100);
     }},
};

TEST_F(BlobTest, DamagedChainsReportTheBlobError) {
  for (const DamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.name);
    // The case's index in kDamageCases names its table, so each case gets a file of its own.
    FNr t = AddTable(std::string("d") + std::to_string(&c - kDamageCases));
    std::string data = RandomBytes(1500, 11);
    int32_t link = Set(t, data);
    ASSERT_EQ(1, link);
    CloseBlobFile(t);
    std::vector<uint8_t> f = File(t);
    c.damage(f);
    WriteAll(Path(t), f);
    OpenBlobFile(t);

    LastErrorCode = 0;
    std::string s;
    // Reading returns 1, sets LastErrorCode and marks the file damaged; s may hold part of the
    // data, never more than the blob.
    EXPECT_EQ(1, GetBlobData(t, 2, s));
    EXPECT_EQ(-kBlobDamagedError, LastErrorCode);
    EXPECT_TRUE(DF[t]->BlobDamaged);
    EXPECT_LE(s.size(), data.size());

    std::vector<uint8_t> before = File(t);
    // Once the file is marked damaged every write is refused, and the record keeps its old link.
    EXPECT_EQ(1, InitBlobPut(t, link, 10));
    EXPECT_EQ(kBlobNoWrite, PutNBytesToBlob(1, "x"));
    EXPECT_EQ(1, SetBlobData(t, 2, DF[t]->RecordBuffer, "new", 3));
    EXPECT_EQ(link, Link(t));
    KillBlob(t, link);
    EXPECT_EQ(before, File(t));

    // The freeing walk finds the damage on a freshly opened file too.
    Reopen(t);
    KillBlob(t, link);
    EXPECT_EQ(1, BlobError);
    EXPECT_EQ(before, File(t));
  }
}

TEST_F(BlobTest, DamagedHeaderMarksTheFileAtOpening) {
  struct Case {
    const char* name;
    int32_t next, used, blockSize;
  } cases[] = {{"next beyond the file", 9, 8, 512},
               {"next 0", 0, 2, 512},
               {"block size too large", 3, 2, 4096},
               {"negative block size", 3, 2, -512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FNr t = AddTable(c.name);
    Set(t, RandomBytes(900, 12));
    CloseBlobFile(t);
    std::vector<uint8_t> f = File(t);
    // After 900 bytes the real header is head 3, used 2, block size 512; each case overwrites all
    // three words.
    PutLe(f, 0, c.next);
    PutLe(f, 4, c.used);
    PutLe(f, 8, c.blockSize);
    WriteAll(Path(t), f);
    OpenBlobFile(t);
    // The open itself succeeds with BlobError 0 and only marks the file damaged, which then
    // refuses the write.
    EXPECT_EQ(0, BlobError);
    EXPECT_TRUE(DF[t]->BlobDamaged);
    EXPECT_EQ(1, SetBlobData(t, 2, DF[t]->RecordBuffer, "x", 1));
    std::string s;
    GetBlobData(t, 2, s);  // must not crash, whatever it finds
  }
}

TEST_F(BlobTest, RandomlyDamagedFilesNeverCrashOrHang) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    // Rounds alternate block sizes 512 and 256; each has six blobs of 1 to 3000 bytes.
    FNr t = AddTable("r" + std::to_string(round), round % 2 == 0 ? 512 : 256);
    std::vector<int32_t> links;
    for (int i = 0; i < 6; ++i) {
      SetLink(t, 0);
      links.push_back(Set(t, RandomBytes(1 + rng() % 3000, rng())));
      // Freeing the second blob after the fourth write leaves free blocks among live ones.
      if (i == 3) KillBlob(t, links[1]);
    }
    CloseBlobFile(t);
    std::vector<uint8_t> f = File(t);
    int32_t bs = DF[t]->BlobBlockSize;
    int hits = 1 + rng() % 6;
    for (int h = 0; h < hits; ++h) {
      size_t block = rng() % (f.size() / bs);
      // Half the hits land in the first 8 bytes of a block, where the link and length words sit;
      // half the written values are below 8, small enough to be valid block numbers.
      size_t off = block * bs + (rng() % 2 == 0 ? rng() % 8 : rng() % bs);
      f[off] = static_cast<uint8_t>(rng() % 2 == 0 ? rng() % 8 : rng());
    }
    WriteAll(Path(t), f);
    OpenBlobFile(t);
    for (int32_t link : links) {
      std::string s;
      SetLink(t, link);
      GetBlobData(t, 2, s);
      // The only checks are that nothing crashes or hangs and no read returns more than the file
      // holds.
      EXPECT_LE(s.size(), File(t).size());
      std::string name;
      GetBlobName(t, 2, name);
      SetBlobData(t, 2, DF[t]->RecordBuffer, "replacement", 11);
      CopyBlob(t, t, link);
      KillBlob(t, link);
    }
    CloseBlobFile(t);
    // Each round frees its table here, so table slots do not pile up across the 60 rounds.
    delete DF[t];
    DF[t] = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Failed writes.

TEST_F(BlobTest, FailedBlockWriteKeepsTheOldBlobAndTheFile) {
  // The new blob takes block 2 (free) and grows into 4 and 5; write calls:
  // 1..3 the blocks, 4 the header.
  for (uint32_t failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    FNr t = AddTable("f" + std::to_string(failAt));
    std::string old = RandomBytes(400, 13);
    int32_t oldLink = Set(t, old);  // block 1
    SetLink(t, 0);
    int32_t gone = Set(t, "gone");  // block 2
    SetLink(t, 0);
    Set(t, "keep");                 // block 3
    KillBlob(t, gone);              // free: 2 -> 4
    SetLink(t, oldLink);
    std::vector<uint8_t> whole = File(t);
    std::vector<uint8_t> header(whole.begin(), whole.begin() + 12);

    TLowFileFaults plan;
    plan.FailWriteAt = failAt;
    SetLowFileFaults(plan);
    std::string data = RandomBytes(1400, 14);
    // 1400 bytes need 504 + 508 + 388, three blocks: 2 from the free list, then 4 and 5 appended.
    int16_t r = SetBlobData(t, 2, DF[t]->RecordBuffer, data.data(), 1400);
    ClearLowFileFaults();
    // Every failing write returns kIoWriteError, and the link, old data, header and free list stay
    // as before.
    EXPECT_EQ(kIoWriteError, r);
    EXPECT_EQ(oldLink, Link(t));
    EXPECT_EQ(old, Get(t, oldLink));
    std::vector<uint8_t> f = File(t);
    EXPECT_EQ(header, std::vector<uint8_t>(f.begin(), f.begin() + 12));
    EXPECT_EQ((std::vector<int32_t>{2}), FreeList(t));

    // Without faults the retry takes block 2, and the replaced blob's block 1 is freed to the head
    // of the list.
    int32_t fresh = Set(t, data);
    EXPECT_EQ(2, fresh);
    EXPECT_EQ(data, Get(t, fresh));
    EXPECT_EQ("keep", Get(t, 3));
    EXPECT_EQ(oldLink, FreeList(t).front());
  }
}

TEST_F(BlobTest, FailedCopyLeavesTheTargetHeader) {
  FNr a = AddTable("a");
  FNr b = AddTable("b");
  int32_t link = Set(a, RandomBytes(3000, 15));
  std::vector<uint8_t> before = File(b);
  TLowFileFaults plan;
  plan.FailWriteAt = 3;
  SetLowFileFaults(plan);
  // A copy whose third write fails returns link 0 and leaves the target's 12 header bytes
  // unchanged.
  EXPECT_EQ(0, CopyBlob(a, b, link));
  ClearLowFileFaults();
  std::vector<uint8_t> after = File(b);
  EXPECT_EQ(std::vector<uint8_t>(before.begin(), before.begin() + 12),
            std::vector<uint8_t>(after.begin(), after.begin() + 12));
}

// ---------------------------------------------------------------------------
// Deferred frees.

TEST_F(BlobTest, DeferredFreesHappenAtCommitOrAbort) {
  FNr t = AddTable();
  int32_t a = Set(t, "old blob");
  // While the deferral is active, replacing a blob keeps the old one off the free list and still
  // readable; commit frees it.
  BeginBlobDeferral(t);
  int32_t b = Set(t, "new blob");
  EXPECT_TRUE(FreeList(t).empty());
  EXPECT_EQ("old blob", Get(t, a));
  EXPECT_EQ(0, CommitBlobDeferral(t));
  EXPECT_EQ((std::vector<int32_t>{a}), FreeList(t));

  SetLink(t, b);
  BeginBlobDeferral(t);
  int32_t c = Set(t, "newer blob");
  KillBlob(t, c);  // written in the deferral: freed at once
  EXPECT_EQ(c, FreeList(t).front());
  SetLink(t, b);
  // d replaces b inside the deferral; aborting frees d, written in the deferral, and keeps b.
  int32_t d = Set(t, "newest blob");
  EXPECT_EQ(0, AbortBlobDeferral(t));
  EXPECT_EQ(d, FreeList(t).front());
  EXPECT_EQ("new blob", Get(t, b));  // the roll-back's record still finds it
}

// ---------------------------------------------------------------------------
// Conversion.

TEST_F(BlobTest, ConvertWithoutARecordWalkCreatesNothing) {
  FNr t = AddTable();
  // ForEachBlobLink is still NoBlobLinkWalk, so the conversion is refused before any file is made.
  ConvertBlob(t, 1024);
  EXPECT_EQ(kBlobNoRecordWalk, BlobError);
  EXPECT_FALSE(test::FileExists(dir_.File(kNewBlobFileName)));
}

TEST_F(BlobTest, ConvertKeepsEveryBlobReadableUnderItsLink) {
  for (int32_t newSize : {1024, 256, 512}) {
    SCOPED_TRACE(newSize);
    FNr t = AddTable("conv" + std::to_string(newSize), 512, 0x777);
    std::vector<std::string> blobs;
    walkLinks.clear();
    for (int i = 0; i < 5; ++i) {
      SetLink(t, 0);
      blobs.push_back(RandomBytes(100 + 900 * i, 20 + i));
      // Blob sizes run 100, 1000, 1900, 2800 and 3700 bytes.
      walkLinks.push_back(Set(t, blobs.back()));
    }
    SetLink(t, 0);
    int32_t named = AppendNewLink(t, 0, "pic.bmp", 0);
    KillBlob(t, walkLinks[1]);  // a hole in the middle
    blobs.erase(blobs.begin() + 1);
    walkLinks.erase(walkLinks.begin() + 1);
    walkLinks.push_back(named);
    walkLinks.push_back(walkLinks[0]);  // a link held by two records
    // The walk hands out four embedded blobs around a freed hole, then the named link, then the
    // first link again.
    ForEachBlobLink = TestWalk;

    // The converted copy goes to kNewBlobFileName with the new block size; the table's own file
    // stays in place.
    ConvertBlob(t, newSize);
    ASSERT_EQ(0, BlobError);
    // The caller swaps the files; the records keep their links.
    CloseBlobFile(t);
    std::string converted = dir_.File(kNewBlobFileName);
    ASSERT_EQ(0, ::rename(converted.c_str(), Path(t).c_str()));
    OpenBlobFile(t);
    // The new file's header carries the new block size, and opening it finds no damage.
    EXPECT_EQ(newSize, DF[t]->BlobBlockSize);
    EXPECT_FALSE(DF[t]->BlobDamaged);
    for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(blobs[i], Get(t, walkLinks[i]));
    SetLink(t, named);
    std::string name;
    GetBlobName(t, 2, name);
    EXPECT_EQ("pic.bmp", name);
    // Free blocks and growth work in the new file.
    SetLink(t, 0);
    std::string more = RandomBytes(5000, 30);
    int32_t link = Set(t, more);
    EXPECT_EQ(more, Get(t, link));
    for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(blobs[i], Get(t, walkLinks[i]));
    // Freeing a blob in the converted file must succeed, even though the walk reported its link
    // twice.
    KillBlob(t, walkLinks[0]);
    EXPECT_EQ(0, BlobError);
  }
}

}  // namespace
}  // namespace vdb
