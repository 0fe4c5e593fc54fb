// Fuzz target: the dBase and separated-text readers. The first byte picks
// the route and its options:
//   0  the bytes after it are a dBase file, converted into a new table
//      (VdbConvertFromDBase) that is then read back;
//   1  the same file imported into the sample table T under the batch mode
//      in bits 2-4 (VdbTableImportFromDBase);
//   2  the bytes are separated text imported into T (VdbTableImportFromSdf),
//      bits 2-4 the batch mode, bit 5 a first line of column names, bit 6
//      the separator ';' instead of ',', bit 7 the OEM character set.
// A dBase input may carry its memo file after the marker "@@DBT@@".
#include <string_view>

#include "engine/api/VdbEng.h"
#include "tests/fuzz/FuzzReadBack.h"
#include "tests/fuzz/FuzzScratch.h"
#include "tests/fuzz/FuzzTarget.h"

namespace vdb::fuzz {

namespace {

constexpr std::string_view kMemoMarker = "@@DBT@@";

// Writes in.dbf (and in.dbt after the marker).
void PutDbf(const Scratch& scratch, const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find(kMemoMarker);
  const size_t dbfSize = cut == std::string_view::npos ? size : cut;
  scratch.Put("in.dbf", data, dbfSize);
  if (cut != std::string_view::npos)
    scratch.Put("in.dbt", data + cut + kMemoMarker.size(), size - cut - kMemoMarker.size());
}

// Reads the table at path back, when it opens.
void ReadTable(const std::string& path) {
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x100);
  if (rltn <= 0) return;
  const int8_t cursor = VdbTableCreate(static_cast<int8_t>(rltn));
  if (cursor > 0) {
    ReadEverything(cursor);
    VdbTableDelete(cursor);
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get();
  scratch.Reset();
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const uint8_t mode = static_cast<uint8_t>(((options >> 2) & 7) % 5);
  const int16_t fieldMap[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ++data;
  --size;
  switch (options & 3) {
    case 0:
      PutDbf(scratch, data, size);
      if (VdbConvertFromDBase(scratch.File("in").c_str(), scratch.File("New.dat").c_str(),
                              nullptr) == 0)
        ReadTable(scratch.File("New.dat"));
      return 0;
    case 1:
    case 2: {
      if ((options & 3) == 1) PutDbf(scratch, data, size);
      else scratch.Put("in.txt", data, size);
      const int16_t rltn = VdbRltnOpen(scratch.File("T.dat").c_str(), "", 0, 0x10F);
      if (rltn <= 0) return 0;
      const int8_t cursor = VdbTableCreate(static_cast<int8_t>(rltn));
      if (cursor <= 0) return 0;
      int32_t bad = 0;
      if ((options & 3) == 1) {
        VdbTableImportFromDBase(cursor, scratch.File("in.dbf").c_str(), mode,
                                static_cast<uint8_t>(options >> 7), fieldMap, "", false, nullptr,
                                bad);
      } else {
        VdbTableImportFromSdf(cursor, scratch.File("in.txt").c_str(), mode, '"',
                              (options & 0x40) != 0 ? ';' : ',', (options & 0x20) != 0,
                              static_cast<uint8_t>(options >> 7), fieldMap, "", false, nullptr,
                              bad);
      }
      ReadEverything(cursor);
      VdbTableDelete(cursor);
      return 0;
    }
    default:
      return 0;
  }
}

std::vector<std::string> FuzzTokens() {
  return {std::string(kMemoMarker), std::string("\x0D", 1), std::string("\x1A", 1),
          std::string("\0\0\0\0", 4), "C", "N", "F", "L", "D", "M", "\"", "\"\"", ",", ";",
          "\r\n", "\n", "12.50", "-1", "01.02.2003", "20030201", "T", "F", "?", "\xC4", "\x8E"};
}

}  // namespace vdb::fuzz
