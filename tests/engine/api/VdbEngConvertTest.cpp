// The conversion routines through the public header alone: dates, times
// and numbers to and from text with short buffers, the cipher's round
// trips and its length limit, and whole tables to a dBase file and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/DbfFile.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb {
namespace {

constexpr int32_t Packed(int year, int month, int day) { return year << 9 | month << 5 | day; }

TEST(ApiConvertTest, DateTextsToPackedDates) {
  struct {
    const char* text;
    int32_t date;
    int16_t err;
  } cases[] = {
      {"31.12.2024", Packed(2024, 12, 31), 0},
      {"12/31/2024", Packed(2024, 12, 31), 0},
      {"2024-12-31", Packed(2024, 12, 31), 0},
      {"1.2.29", Packed(2029, 2, 1), 0},  // two-digit years below 30: 2000s
      {"1.2.30", Packed(1930, 2, 1), 0},
      {"31.12.2024 and more", Packed(2024, 12, 31), 0},  // the first 10 characters
      {"", 0, 0},
      {"31.02.2024", 0, 1},
      {"32.01.2024", 0, 1},
      {"soon", 0, 1},
      {"1.1.2024x9", 0, 1},  // the tail within the 10 is still read
  };
  for (const auto& c : cases) {
    int16_t err = -5;
    EXPECT_EQ(DateStrToLongInt(c.text, err), c.date) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
  int16_t err = -5;
  EXPECT_EQ(DateStrToLongInt(nullptr, err), 0);
  EXPECT_EQ(err, 0);
}

TEST(ApiConvertTest, TimeTextsToMinutes) {
  struct {
    const char* text;
    int32_t minutes;
    int16_t err;
  } cases[] = {
      {"24:00", 1440, 0}, {"00:00", 0, 0},    {"12:30", 750, 0},
      {"9:05", 545, 0},   {"", 0, 0},         {"12:30:59", 750, 0},  // the first 5 characters
      {"24:01", 0, 1},    {"12:60", 0, 1},    {"noon", 0, 1},
  };
  for (const auto& c : cases) {
    int16_t err = -5;
    EXPECT_EQ(TimeStrToLongInt(c.text, err), c.minutes) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(ApiConvertTest, DatesAndTimesIntoBuffers) {
  struct {
    bool isDate;
    int32_t value;
    uint16_t bufLen;
    const char* text;
  } cases[] = {
      {true, Packed(2024, 12, 31), 10, "31.12.2024"},
      {true, Packed(2024, 1, 2), 40, "02.01.2024"},
      {true, Packed(2024, 12, 31), 9, ""},  // too short for a date: nothing
      {true, 0, 10, ""},
      {false, 1440, 10, "24:00"},
      {false, 65, 10, "01:05"},
      {false, 65 + 0x10000, 10, "01:05"},  // only the low 16 bits count
      {false, 65, 9, ""},                  // as for dates, 10 are needed
  };
  for (const auto& c : cases) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    if (c.isDate) {
      LongIntToDateStr(c.value, buf, c.bufLen);
    } else {
      LongIntToTimeStr(c.value, buf, c.bufLen);
    }
    EXPECT_STREQ(buf, c.text) << c.value << " in " << c.bufLen;
  }
  LongIntToDateStr(Packed(2024, 12, 31), nullptr, 10);  // nothing to write into
  LongIntToTimeStr(60, nullptr, 10);
}

TEST(ApiConvertTest, RealsWithCappedDecimalsIntoBuffers) {
  // The decimal character is a setting; the point or the comma.
  char probe[16];
  RealToStr(0.5, 1, probe, 15);
  ASSERT_EQ(std::strlen(probe), 3u);
  const std::string dec(1, probe[1]);
  ASSERT_TRUE(dec == "." || dec == ",") << probe;

  struct {
    double value;
    int16_t decimals;
    uint16_t bufLen;
    std::string text;
  } cases[] = {
      {2.5, 0, 20, "3"},
      {1.0 / 3, 20, 40, "0" + dec + "33333333333"},  // at most 11 decimals
      {1.0 / 3, 11, 40, "0" + dec + "33333333333"},
      {-1234.5, 2, 20, "-1234" + dec + "50"},  // no thousands separator
      {7, -3, 20, "7"},                      // a negative count is none
      {123.456, 2, 4, "123" + dec},          // cut to the buffer
      {123.456, 2, 0, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    RealToStr(c.value, c.decimals, buf, c.bufLen);
    EXPECT_EQ(std::string(buf), c.text) << c.value << " " << c.decimals << " " << c.bufLen;
  }
}

TEST(ApiConvertTest, DecryptRestoresWhatEncryptGave) {
  for (int32_t len : {1, 2, 17, 4096, 65535}) {
    for (int32_t key : {1, -7, 0x12345678}) {
      std::vector<uint8_t> plain(static_cast<size_t>(len));
      for (int32_t i = 0; i < len; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
      std::vector<uint8_t> data = plain;
      ASSERT_EQ(VdbEncrypt(data.data(), len, key), 0);
      if (len >= 16) {
        EXPECT_NE(data, plain) << len << " " << key;
      }
      std::vector<uint8_t> other = plain;
      ASSERT_EQ(VdbEncrypt(other.data(), len, key + 1), 0);
      if (len >= 16) {
        EXPECT_NE(other, data) << "the key counts: " << len;
      }
      ASSERT_EQ(VdbDecrypt(data.data(), len, key), 0);
      EXPECT_EQ(data, plain) << len << " " << key;
    }
  }
}

TEST(ApiConvertTest, CipherRefusesWhatItsLengthWordCannotHold) {
  std::vector<uint8_t> data(70000, 0x41);
  const std::vector<uint8_t> before = data;
  struct {
    void* buffer;
    int32_t len;
    int16_t result;
  } cases[] = {
      {data.data(), 65536, VDB_INVALID_PARAMETER},  // would cipher nothing
      {data.data(), 70000, VDB_INVALID_PARAMETER},  // would leave the tail in clear
      {data.data(), -1, VDB_INVALID_PARAMETER},
      {nullptr, 5, VDB_INVALID_PARAMETER},
      {nullptr, 0, 0},
      {data.data(), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VdbEncrypt(c.buffer, c.len, 99), c.result) << c.len;
    EXPECT_EQ(VdbDecrypt(c.buffer, c.len, 99), c.result) << c.len;
    EXPECT_EQ(data, before) << c.len;
  }
}

// ---------------------------------------------------------------------------
// dBase files.

struct TColumn {
  const char* name;
  uint16_t type;
  uint16_t size;
};
constexpr TColumn kColumns[] = {{"Name", 1, 12}, {"Num", 2, 0}};

void Columns(uint16_t fieldNo, TFieldSpec& spec, void*) {
  spec = TFieldSpec{};
  std::strcpy(spec.Name, kColumns[fieldNo - 1].name);
  spec.DataType = kColumns[fieldNo - 1].type;
  spec.Size = kColumns[fieldNo - 1].size;
}

// Every record as "name/num;", in record-number order. The columns come
// back from a dBase file with upper-case names.
std::string Rows(const std::string& path, const char* nameCol = "Name",
                 const char* numCol = "Num") {
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x100);
  EXPECT_GT(rltn, 0) << path;
  if (rltn <= 0) return "";
  const int8_t t = VdbTableCreate(static_cast<int8_t>(rltn));
  std::string out;
  for (int32_t r = VdbTableFirst(t); r >= 0; r = VdbTableMoveBy(t, 1)) {
    char name[32] = "", num[32] = "";
    EXPECT_EQ(VdbTableGetStr(t, nameCol, name, 31), 0);
    EXPECT_EQ(VdbTableGetStr(t, numCol, num, 31), 0);
    out += std::string(name) + "/" + num + ";";
  }
  VdbTableDelete(t);
  VdbRltnClose(static_cast<int8_t>(rltn));
  return out;
}

class ApiDbaseTest : public ::testing::Test {
 protected:
  // A station of its own, with no location shared: the conversion opens
  // the table for its run.
  void SetUp() override {
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    net.SharedDirs[0] = '\0';
    std::strcpy(net.PrivateDir, dir_.File("private").c_str());
    VdbSetNetParams(net);
    source_ = dir_.File("People.dat");
    ASSERT_EQ(VdbRltnCreate(source_.c_str(), "", "", 0, 3, 2, Columns, nullptr, 0), 0);
    const int16_t rltn = VdbRltnOpen(source_.c_str(), "", 0, 0x10F);
    ASSERT_GT(rltn, 0);
    const int8_t t = VdbTableCreate(static_cast<int8_t>(rltn));
    for (int i = 1; i <= 40; ++i) {
      ASSERT_EQ(VdbTableAppend(t), 0);
      const std::string name = "P" + std::to_string(i);
      ASSERT_EQ(VdbTableSetStr(t, "Name", name.c_str()), 0);
      ASSERT_EQ(VdbTableSetStr(t, "Num", std::to_string(i * 3).c_str()), 0);
      ASSERT_EQ(VdbTableAppendConfirm(t), 0);
    }
    VdbTableDelete(t);
    ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(rltn)), 0);
    rows_ = Rows(source_);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    net.StationId = 0;
    net.SharedDirs[0] = '\0';
    VdbSetNetParams(net);
  }

  test::TempDir dir_;
  std::string source_;
  std::string rows_;
};

TEST_F(ApiDbaseTest, ATableGoesToADbaseFileAndComesBack) {
  ASSERT_EQ(rows_.substr(0, 14), "P1/3;P2/6;P3/9");
  ASSERT_EQ(VdbConvertToDBase(source_.c_str(), dir_.File("people").c_str(), nullptr), 0);
  EXPECT_TRUE(test::FileExists(dir_.File("people.DBF")));
  const std::string back = dir_.File("Back.dat");
  ASSERT_EQ(VdbConvertFromDBase(dir_.File("people").c_str(), back.c_str(), nullptr), 0);
  EXPECT_EQ(Rows(back, "NAME", "NUM"), rows_);

  // A destination that exists is a failure with its engine error, and the
  // table there is left as it was.
  EXPECT_EQ(VdbConvertFromDBase(dir_.File("people").c_str(), back.c_str(), nullptr), -72);
  EXPECT_EQ(Rows(back, "NAME", "NUM"), rows_);
}

int16_t StopAtOnce(int32_t, int32_t) { return 1; }
int16_t ThrowAtOnce(int32_t, int32_t) { throw std::runtime_error("progress failed"); }

// Another program's dBase file and memo file of the destination's name
// stay as they were through a conversion that is stopped, thrown out of or
// fails at any write, and leave no staged file; one that finishes puts its
// own in their place.
TEST_F(ApiDbaseTest, ADbaseFileOfTheNameStaysUntilTheConversionFinishes) {
  std::filesystem::create_directories(dir_.File("noted"));
  const std::string noted = dir_.File("noted/people.dat");
  ASSERT_EQ(test::CreateNotedPeople(noted, 30), "");
  const std::string out = dir_.File("out");
  const std::vector<uint8_t> theirs = {'d', 'b', 'f'}, theirsMemo = {'m', 'e', 'm', 'o'};
  test::WriteAll(out + ".DBF", theirs);
  test::WriteAll(out + ".dbt", theirsMemo);
  // The source's directory: the conversion's log-in leaves no file there.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.File("noted")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> source = listing();
  // Nothing the conversion staged is left (a staging directory, a marker
  // or its aside).
  auto staged = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
      if (e.path().filename().string().rfind("~out.", 0) == 0) return true;
    return false;
  };
  auto untouched = [&] {
    return listing() == source && test::ReadAll(out + ".DBF") == theirs &&
           test::ReadAll(out + ".dbt") == theirsMemo && !staged();
  };
  EXPECT_EQ(VdbConvertToDBase(noted.c_str(), out.c_str(), StopAtOnce), -114);
  EXPECT_TRUE(untouched()) << "stopped";
  EXPECT_THROW(VdbConvertToDBase(noted.c_str(), out.c_str(), ThrowAtOnce), std::runtime_error);
  EXPECT_TRUE(untouched()) << "thrown";
  for (int k = 1;; ++k) {
    test::FaultyFileIo io;
    io.FailWrite(k);
    SetDefaultLowFileIo(&io);
    const int16_t r = VdbConvertToDBase(noted.c_str(), out.c_str(), nullptr);
    SetDefaultLowFileIo(nullptr);
    if (!io.Failed()) break;
    EXPECT_LT(r, 0) << "write " << k;
    EXPECT_TRUE(untouched()) << "write " << k << " failed: " << io.Written()[k - 1] << " "
                             << testing::PrintToString(listing());
  }
  // The loop's last run met no failure and finished. The dBase file's name
  // cannot be taken (a directory holds it): the memo file written over
  // comes back.
  test::WriteAll(out + ".dbt", theirsMemo);
  std::filesystem::remove(out + ".DBF");
  std::filesystem::create_directory(out + ".DBF");
  EXPECT_LT(VdbConvertToDBase(noted.c_str(), out.c_str(), nullptr), 0);
  char msg[512] = "";
  VdbGetLastError(msg, sizeof msg - 1);
  EXPECT_NE(std::string(msg).find("out.DBF"), std::string::npos) << msg;
  EXPECT_EQ(test::ReadAll(out + ".dbt"), theirsMemo);
  EXPECT_TRUE(std::filesystem::is_directory(out + ".DBF"));
  EXPECT_FALSE(staged());
  std::filesystem::remove(out + ".DBF");
  test::WriteAll(out + ".DBF", theirs);
  // A staging directory holding what no conversion makes is not the
  // engine's to remove: the conversion is refused, naming it.
  std::filesystem::create_directory(dir_.File("~out.DBF.new"));
  test::WriteAll(dir_.File("~out.DBF.new/notes.txt"), theirs);
  EXPECT_LT(VdbConvertToDBase(noted.c_str(), out.c_str(), nullptr), 0);
  VdbGetLastError(msg, sizeof msg - 1);
  EXPECT_NE(std::string(msg).find("notes.txt"), std::string::npos) << msg;
  EXPECT_EQ(test::ReadAll(out + ".DBF"), theirs);
  EXPECT_EQ(test::ReadAll(dir_.File("~out.DBF.new/notes.txt")), theirs);
  std::filesystem::remove_all(dir_.File("~out.DBF.new"));
  ASSERT_EQ(VdbConvertToDBase(noted.c_str(), out.c_str(), nullptr), 0);
  EXPECT_NE(test::ReadAll(out + ".DBF"), theirs);
  EXPECT_NE(test::ReadAll(out + ".dbt"), theirsMemo);
  EXPECT_FALSE(staged());
  const std::string back = dir_.File("Back.dat");
  ASSERT_EQ(VdbConvertFromDBase(out.c_str(), back.c_str(), nullptr), 0);
  EXPECT_EQ(Rows(back, "NAME", "NUM"), Rows(noted));
}

TEST_F(ApiDbaseTest, FailuresAreNegativeAndLeaveNothingBehind) {
  EXPECT_EQ(VdbConvertToDBase(dir_.File("Missing.dat").c_str(), dir_.File("m").c_str(), nullptr),
            -3);
  EXPECT_EQ(VdbConvertFromDBase(dir_.File("missing").c_str(), dir_.File("M.dat").c_str(), nullptr),
            -1);
  EXPECT_FALSE(test::FileExists(dir_.File("M.dat")));

  // Stopped by the progress routine: what was begun is removed.
  EXPECT_EQ(VdbConvertToDBase(source_.c_str(), dir_.File("stop").c_str(), StopAtOnce), -114);
  EXPECT_FALSE(test::FileExists(dir_.File("stop.DBF")));
  ASSERT_EQ(VdbConvertToDBase(source_.c_str(), dir_.File("go").c_str(), nullptr), 0);
  EXPECT_EQ(VdbConvertFromDBase(dir_.File("go").c_str(), dir_.File("Stop.dat").c_str(), StopAtOnce),
            -114);
  EXPECT_FALSE(test::FileExists(dir_.File("Stop.dat")));

  // A progress routine that throws: the exception reaches the caller, and
  // the file begun is removed as after a stop; the table can be converted
  // again at once.
  EXPECT_THROW(VdbConvertToDBase(source_.c_str(), dir_.File("thrown").c_str(), ThrowAtOnce),
               std::runtime_error);
  EXPECT_FALSE(test::FileExists(dir_.File("thrown.DBF")));
  EXPECT_EQ(VdbConvertToDBase(source_.c_str(), dir_.File("thrown").c_str(), nullptr), 0);

  // dBase files with a field no column can take: a length of 0 or a type
  // letter the conversion does not know. Refused, nothing created, no
  // exception.
  // So are files with no field and files whose record no table can hold.
  std::vector<test::DbfFieldSpec> wide;
  for (int i = 0; i < 50; ++i) wide.push_back({"W" + std::to_string(i), 'C', 250});
  const std::vector<test::DbfFieldSpec> refused[] = {
      {{"NAME", 'C', 4}, {"Z", 'N', 0}, {"NUM", 'N', 3}},
      {{"Z", 'C', 0}, {"NAME", 'C', 4}},
      {{"NAME", 'C', 4}, {"P", 'P', 4}},
      {},
      wide,
  };
  for (const auto& fields : refused) {
    test::WriteAll(dir_.File("odd.dbf"), test::MakeDbf(0x03, fields, {" abcd 12", " efgh 34"}));
    EXPECT_EQ(VdbConvertFromDBase(dir_.File("odd").c_str(), dir_.File("Odd.dat").c_str(), nullptr),
              -1);
    EXPECT_FALSE(test::FileExists(dir_.File("Odd.dat")));
  }
  char msg[256];
  VdbGetLastError(msg, 255);
}

}  // namespace
}  // namespace vdb
