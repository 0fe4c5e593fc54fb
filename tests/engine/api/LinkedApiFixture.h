// The linked tables of the link tests (Cust -> Town -> Land, Cust's Tags
// through TAGS.REL, see tests/engine/storage/LinkFixture.h) with the
// cursor and engine API modules started, for tests that reach them through
// table handles. TearDown closes every cursor before the tables.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/LinkFile.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb::test {

// s without its trailing blanks.
inline std::string Trimmed(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

class LinkedApiTest : public LinkTablesTest {
 protected:
  void SetUp() override {
    LinkTablesTest::SetUp();
    StartLinkFile();
    StartMakeIV();
    StartVdbCursor();
    StartVdbEng();
    BuildAll();
  }
  void TearDown() override {
    for (int h = 0; h <= kMaxCursors; ++h) {
      if (Browsers[h]) Browsers[h]->Close();
      Browsers.Clear(h);
    }
    StopVdbEng();
    StartVdb01();
    LinkTablesTest::TearDown();
  }

  // Column `column` of the handle's record as text, trailing blanks cut.
  std::string Str(int8_t h, const char* column) {
    char buf[64] = {};
    EXPECT_EQ(VdbTableGetStr(h, column, buf, 63), 0) << column;
    return Trimmed(buf);
  }
  // A handle on table t standing on record n.
  int8_t CursorOn(FNr t, int32_t n) {
    const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
    EXPECT_GT(h, 0);
    EXPECT_EQ(VdbTableSetRecNo(h, n), n);
    return h;
  }
  // Name and column c (a number) of record n of table t, as stored.
  std::pair<std::string, int32_t> Stored(FNr t, int32_t n, uint16_t c) {
    std::vector<uint8_t> buf(DF[t]->RecordSize);
    Index k;
    EXPECT_EQ(ReadDirect(t, n, buf.data(), 0, 0, k), 0);
    return {GetString(t, kName, buf.data()), GetInt(t, c, buf.data())};
  }
};

}  // namespace vdb::test
