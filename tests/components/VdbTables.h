// Real tables for the tests of the database component and the data set: a
// fixture with a temporary directory in which tests create tables through
// the engine API, and which leaves the engine with no table open and every
// database component disconnected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>

#include "components/VdbDatabase.h"
#include "engine/api/VdbEng.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {

// The engine's column type codes. The tests of the components see the
// engine through its public header only (the record layer's names clash
// with the layer's).
enum ColumnCode : uint16_t {
  kColString = 1,
  kColSmallInt = 2,
  kColFloat = 3,
  kColByte = 4,
  kColBoolean = 5,
  kColDate = 6,
  kColMemo = 7,
  kColEnum = 8,
  kColAutoInc = 9,
  kColLink = 10,
  kColBlob = 11,
  kColRelation = 12,
  kColTime = 13,
  kColLongInt = 16,
  kColDateTime = 17,
};

inline TFieldSpec Spec(const char* name, uint16_t type, uint16_t size = 0,
                       const char* specification = "", uint8_t flags = 0) {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  s.ColumnFlags = flags;
  std::strncpy(s.Specification, specification, 255);
  return s;
}

// A TFieldSpecCallback over a std::vector<TFieldSpec>.
inline void FromSpecs(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

// The "people" table: Id (record id over Name), Name (string of 20), Num
// (small integer), Note (memo).
inline std::vector<TFieldSpec> PeopleSpecs() {
  return {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
          Spec("Num", kColSmallInt), Spec("Note", kColMemo)};
}

class VdbTablesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = DatabaseCount() - 1; i >= 0; --i) GetVdbDatabase(i)->Close();
    VdbRltnCloseAll();
    char text[256];
    VdbGetLastError(text, 255);
  }

  // Creates table `name` in the directory; its full path.
  std::string CreateTable(const std::string& name, std::vector<TFieldSpec> specs,
                          const char* password = "") {
    const std::string path = dir.File(name);
    char text[256] = {};
    const int16_t r = VdbRltnCreate(path.c_str(), "", password, 0, 3,
                                    static_cast<uint16_t>(specs.size()), FromSpecs, &specs, 0);
    if (r != 0) VdbGetLastError(text, 255);
    EXPECT_EQ(r, 0) << text;
    return path;
  }

  TempDir dir;
};

}  // namespace vdb::test
