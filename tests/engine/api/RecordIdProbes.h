// What the record-id tests read of a table of NotedPeopleTest: the ids by
// record number, through a cursor or as a helper station answers them, the
// header's counter, and the invariants every sweep checks after each point.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/api/VdbEng.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb::test {

// The record ids through cursor h, by record number: "1,2,...".
inline std::string Ids(int8_t h) {
  std::string out;
  const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
  for (int32_t n = 1; n <= count; ++n) {
    char buf[32] = "";
    VdbTableSetRecNo(h, n);
    VdbTableGetStr(h, "Id", buf, 31);
    out += (n > 1 ? "," : "") + std::string(buf);
  }
  return out;
}

// The numbers of such a list, or of a helper's answer "ok <list>".
inline std::vector<int> Numbers(const std::string& list) {
  std::vector<int> ids;
  std::stringstream in(list.rfind("ok ", 0) == 0 ? list.substr(3) : list);
  for (std::string id; std::getline(in, id, ',');) ids.push_back(std::stoi(id));
  return ids;
}

// The header's record-id counter of the table at path (its last four
// header bytes), read through a further opening of this process.
inline int32_t StoredCounter(const std::string& path) {
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (r <= 0) return -1;
  const uint32_t headerSize = TableAt(static_cast<FNr>(r)).HeaderSize;
  VdbRltnCloseAll();
  const std::vector<uint8_t> bytes = ReadAll(path);
  return bytes.size() < headerSize ? -1 : DecodeInt32(bytes.data() + headerSize - 4);
}

// The table at path, whose ids a fresh process read as all: no id twice,
// the header's counter above every id, the indexes equal to a scan.
inline void ExpectSoundIds(const std::string& path, const std::vector<int>& all) {
  std::set<int> seen;
  for (const int id : all) EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice";
  if (!all.empty()) {
    EXPECT_GT(StoredCounter(path), *std::max_element(all.begin(), all.end()));
  }
  EXPECT_EQ(CheckTableFile(path, nullptr), "");
}

}  // namespace vdb::test
