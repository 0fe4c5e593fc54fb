// A program that knows the engine only through its public header: it
// includes engine/api/VdbEng.h and the standard library, nothing else of the
// engine, and works a table through the API from creation to close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::kColFloat;
using vdb::test::kColSmallInt;
using vdb::test::kColString;
using vdb::test::FromSpecs;
using vdb::test::Spec;

TEST(PublicHeaderTest, AProgramWorksATableThroughThePublicHeaderAlone) {
  vdb::StartEngine();  // a second start does nothing
  const fs::path dir = fs::temp_directory_path() / ("vdb-public-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "People.dat").string();

  std::vector<vdb::TFieldSpec> specs = {Spec("Name", kColString, 20), Spec("Age", kColSmallInt, 0),
                                        Spec("Height", kColFloat, 2)};
  ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), vdb::VDB_OK);
  const int16_t rltn = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(rltn, 0);

  vdb::TRltnInfoBlock info{};
  vdb::VdbRltnGetInfo(static_cast<int8_t>(rltn), info);
  EXPECT_STREQ(info.FileName, "People.dat");
  EXPECT_EQ(info.RecordCount, 0);
  EXPECT_EQ(info.VisibleColumns, 3);
  EXPECT_EQ(info.RecordSize, 20 + 1 + 2 + 8);  // short string with its length byte

  const int8_t cursor = vdb::VdbTableCreate(static_cast<int8_t>(rltn));
  ASSERT_GT(cursor, 0);
  EXPECT_EQ(vdb::VdbTableGetNumFields(cursor), 3);
  vdb::TFieldSpec spec{};
  ASSERT_EQ(vdb::VdbTableGetFieldSpec(cursor, 2, spec), 0);
  EXPECT_STREQ(spec.Name, "Age");
  EXPECT_EQ(spec.DataType, kColSmallInt);
  EXPECT_EQ(vdb::VdbTableRecordCount(cursor), 0);

  char msg[256];
  EXPECT_EQ(vdb::VdbTableGetNumFields(51), vdb::VDB_INVALID_TABLE_HANDLE);
  vdb::VdbGetErrorMsg(vdb::VDB_INVALID_TABLE_HANDLE, msg, 255);
  EXPECT_GT(std::strlen(msg), 0u);

  EXPECT_EQ(vdb::VdbTableDelete(cursor), 0);
  EXPECT_EQ(vdb::VdbRltnCloseAll(), 0);
  EXPECT_EQ(vdb::VdbGetNumRelations(), 0);
  fs::remove_all(dir);
}

// The public headers must stay free of engine internals: a line that
// includes one would make every program depend on them. Each public header
// includes standard headers and other public headers only.
TEST(PublicHeaderTest, ThePublicHeadersIncludeOnlyStandardAndPublicHeaders) {
  const fs::path dir = fs::path(VDB_PUBLIC_INCLUDE_DIR) / "engine" / "api";
  ASSERT_TRUE(fs::exists(dir / "VdbEng.h")) << dir;
  int headers = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    ++headers;
    std::ifstream in(entry.path());
    ASSERT_TRUE(in) << entry.path();
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("#include", 0) != 0) continue;
      if (line.find('<') != std::string::npos) continue;
      const size_t open = line.find('"');
      const size_t close = line.find('"', open + 1);
      ASSERT_NE(close, std::string::npos) << line;
      const std::string name = line.substr(open + 1, close - open - 1);
      EXPECT_TRUE(name.rfind("engine/api/", 0) == 0 &&
                  fs::exists(fs::path(VDB_PUBLIC_INCLUDE_DIR) / name))
          << entry.path().filename() << ": " << line;
    }
  }
  EXPECT_GT(headers, 1);
}

}  // namespace
