// The items table of the editing tests, reached through one table handle:
// Id (record id over Name), Name (string of 20, unique index BYNAME), Num
// (small integer), Notes (memo), Pic (blob); created through the engine
// API and opened exclusively with all rights.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

class ItemsTableTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0),
                                     Spec("Notes", kColMemo, 0), Spec("Pic", kColBlob, 0)};
    path_ = dir_.File("items.dat");
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 5, FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    rltn_ = static_cast<int8_t>(VdbRltnOpen(path_.c_str(), "", 0, 0x10F));
    ASSERT_GT(rltn_, 0) << LastErrorMsg;
    ASSERT_EQ(VdbRltnCreateIndex(rltn_, "BYNAME", "Name", true, nullptr), 0) << LastErrorMsg;
    h_ = VdbTableCreate(rltn_);
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  // Blocks in use in the memo and blob files. Freed blocks stay counted
  // (they are reused), so the counts tell whether the files grow.
  std::pair<int32_t, int32_t> UsedBlocks() {
    const FNr t = static_cast<FNr>(rltn_);
    int32_t next = 0, memoUsed = 0;
    UpdateMemoFile(t, next, memoUsed);
    TBlobFileView v;
    v.File = DF[t]->BlobFile;
    int32_t blobNext = 0, blobUsed = 0, blockSize = 0;
    EXPECT_TRUE(ReadBlobHeader(v, blobNext, blobUsed, blockSize));
    return {memoUsed, blobUsed};
  }

  std::string path_;
  int8_t rltn_ = 0;
  int8_t h_ = 0;
};

}  // namespace vdb::test
