/*
 * Tests the storage layer's file-name helpers, path expansion, private-directory lookup,
 * whole-file read and write, waiting, and password scrambling, all through their public functions
 * and shared globals. Several helpers report through globals as well as their return value:
 * ExtractFileName fills StatStr, and F_Name fills Name and Ext. So the tests check both. Tests
 * that change a global setting (LokalPfad, PrivateDirRoot, the time scale, CTRLU, the default
 * low-level file I/O) put the old value back, so later tests see the start values. The
 * DeklaratPrivateDirTest fixture points the private-directory root at a new temporary directory
 * for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::TempDir;

// Each fixed extension goes through the same call, so a wrong constant shows up as one mismatched
// case. For ".dat" the input "/elsewhere/kunden.xyz rest of line" gives "/d/kunden.dat". The
// directory "/elsewhere/" and the extension ".xyz" are replaced, and the text after the blank is
// never read.
TEST(DeklaratSettingsTest, TableFileNamesOfEveryKind) {
  struct Case {
    // A reference to the library's extension string, so each case checks the value the library
    // itself uses.
    const std::string& ext;
    const char* expected;
  };
  const Case cases[] = {
      {DatExt, "/d/kunden.dat"},    {MmoExt, "/d/kunden.mmo"},    {BlbExt, "/d/kunden.blb"},
      {RelExt, "/d/kunden.rel"},    {IndExt, "/d/kunden.ind"},    {InrExt, "/d/kunden.inr"},
      {IdExt, "/d/kunden.id"},      {InxExt, "/d/kunden.inx"},    {CinExt, "/d/kunden.cin"},
      {TraExt, "/d/kunden.tra"},    {TmpIndExt, "/d/kunden.$$"},  {TmpExt, "/d/kunden.$$$"},
  };
  for (const Case& c : cases) {
    std::string result;
    // The directory and extension of the given name are dropped; a blank ends it.
    MakeFileName("/d/", "/elsewhere/kunden.xyz rest of line", c.ext, result);
    EXPECT_EQ(result, c.expected);
  }
}

// LinkIndexExt puts the digit in place of the last letter of the ".inx" pattern, so 2 gives
// ".in2". Only 0 to 9 are accepted; 10 and -1 throw EAssertionFailed.
TEST(DeklaratSettingsTest, LinkIndexExtensionTakesDigitAsLastLetter) {
  EXPECT_EQ(LinkIndexExt(0), ".in0");
  EXPECT_EQ(LinkIndexExt(3), ".in3");
  EXPECT_EQ(LinkIndexExt(9), ".in9");
  EXPECT_EQ(InxExt, ".inx");  // the pattern itself is untouched
  std::string result;
  // A name without a directory works the same way: "orders.dat" with ".in2" in "/t/" gives
  // "/t/orders.in2".
  MakeFileName("/t/", "orders.dat", LinkIndexExt(2), result);
  EXPECT_EQ(result, "/t/orders.in2");
  EXPECT_THROW(LinkIndexExt(10), EAssertionFailed);
  EXPECT_THROW(LinkIndexExt(-1), EAssertionFailed);
}

// The directory runs up to and including the last '/'. The base runs from there to the first '.',
// and the extension is the rest, cut to 10 characters. So "archiv.2003.dat" splits into "archiv"
// and ".2003.dat", and ".abcdefghijklmn" is cut to ".abcdefghi".
TEST(DeklaratSettingsTest, FSplitTakesExtensionFromFirstPoint) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  };
  const Case cases[] = {
      {"/data/kunden.dat", "/data/", "kunden", ".dat"},
      {"/data/archiv.2003.dat", "/data/", "archiv", ".2003.dat"},
      {"/data/liste", "/data/", "liste", ""},
      {"kunden.dat", "", "kunden", ".dat"},
      {"/data/", "/data/", "", ""},
      {"/a.b/c", "/a.b/", "c", ""},  // a point in the directory is no extension
      {"x.abcdefghijklmn", "", "x", ".abcdefghi"},  // extension cut to 10
  };
  for (const Case& c : cases) {
    // The outputs start as "old", so cases that expect "" prove that FSplit clears each output
    // rather than leaving it alone.
    std::string dir = "old", base = "old", ext = "old";
    FSplit(c.path, dir, base, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

// ExtractFileName keeps the leading run of name characters, where '/', '~', ':' and the high bytes
// of the second case count as name characters. A blank, '$' or '(' ends the run. So "/d/a$b.dat"
// yields "/d/a", and "(kunden)" yields nothing. F_Name then splits that run into Name and Ext.
TEST(DeklaratSettingsTest, FNameStopsAtFirstNonNameCharacter) {
  struct Case {
    const char* input;
    const char* extracted;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"kunden.dat und mehr", "kunden.dat", "kunden", ".dat"},
      {"~/x:y/Stra\xDF" "e.mmo", "~/x:y/Stra\xDF" "e.mmo", "Stra\xDF" "e", ".mmo"},
      {"/d/a$b.dat", "/d/a", "a", ""},
      {"(kunden)", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.input), c.extracted) << c.input;
    // StatStr holds only the latest extraction, so it is checked right after each call, before the
    // next call overwrites it.
    EXPECT_EQ(StatStr, c.extracted) << c.input;
    EXPECT_EQ(F_Name(c.input), c.name) << c.input;
    EXPECT_EQ(Name, c.name) << c.input;
    EXPECT_EQ(Ext, c.ext) << c.input;
  }
}

// The old index naming keeps at most eight characters of the base: "verylongname" becomes
// "verylong", while "short" is kept whole.
TEST(DeklaratSettingsTest, OldIndexNamesKeepEightCharacters) {
  std::string result;
  MakeOldIndexFileName("/d/", "verylongname.dat", IndExt, result);
  EXPECT_EQ(result, "/d/verylong.ind");
  MakeOldIndexFileName("/d/", "short.dat", IndExt, result);
  EXPECT_EQ(result, "/d/short.ind");
}

// longDir is 252 characters, so the full name would be 262. The result is cut to 255, which keeps
// only "kun" of the file name. Adding a delimiter to 255 characters also stays at 255.
TEST(DeklaratSettingsTest, ResultsAreCutToShortStrings) {
  const std::string longDir = "/" + std::string(250, 'd') + "/";
  std::string result;
  MakeFileName(longDir, "kunden.dat", DatExt, result);
  EXPECT_EQ(result.size(), 255u);
  EXPECT_EQ(result, (longDir + "kunden.dat").substr(0, 255));
  VdbIncludeTrailingDelimiter(std::string(255, 'x'), result);
  EXPECT_EQ(result.size(), 255u);
}

// Only the last extension counts, and case is ignored. So "archiv.2003.dat" matches ".dat" but not
// ".2003.dat". A point inside the directory "/d.x/" is no extension, so "liste" matches "" and not
// ".x".
TEST(DeklaratSettingsTest, TestExtComparesLastExtensionWithoutCase) {
  struct Case {
    const char* file;
    const char* ext;
    bool expected;
  };
  const Case cases[] = {
      {"KUNDEN.DAT", ".dat", true},
      {"/d/archiv.2003.dat", ".dat", true},
      {"/d/archiv.2003.dat", ".2003.dat", false},
      {"/d.x/liste", ".x", false},
      {"/d.x/liste", "", true},
      {"bild.\xC4" "X", ".\xE4x", true},
      {"kunden.dat", ".mmo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TestExt(c.file, c.ext), c.expected) << c.file << " " << c.ext;
}

// The absolute cases show that "." is dropped, ".." takes off one directory, double slashes
// collapse, a trailing slash stays, and ".." at the root stays at the root. A relative name is put
// after the current directory. The root directory is handled on its own so the expected value is
// "/kunden.dat" and not "//kunden.dat".
TEST(DeklaratSettingsTest, FExpandResolvesAgainstCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"/a//b/", "/a/b/"},
      {"/../x", "/x"},
      {"/a/b/..", "/a/"},
      {"kunden.dat", here == "/" ? "/kunden.dat" : here + "/kunden.dat"},
  };
  for (const Case& c : cases) {
    std::string result;
    FExpand(c.input, result);
    EXPECT_EQ(result, c.expected) << c.input;
  }
}

// An empty path stays empty and does not become "/". The result starts as "old" to show that it is
// overwritten and not appended to.
TEST(DeklaratSettingsTest, TrailingDelimiter) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"/d", "/d/"}, {"/d/", "/d/"}, {"rel", "rel/"}};
  for (const auto& [in, out] : cases) {
    std::string result = "old";
    VdbIncludeTrailingDelimiter(in, result);
    EXPECT_EQ(result, out);
  }
}

// LoadPath is the directory of the running program, including its trailing slash, read here from
// /proc/self/exe. readlink writes no terminating zero, so only the n bytes it returns are used.
TEST(DeklaratSettingsTest, StartValuesComeFromOwnExecutable) {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const std::string exe(buf, static_cast<size_t>(n));
  EXPECT_EQ(LoadPath, exe.substr(0, exe.rfind('/') + 1));
  EXPECT_EQ(DefIndPageSize, 4096);
  EXPECT_EQ(DefBlobBlockSize, 512);
}

// Saves and restores the private-directory settings around each test.
class DeklaratPrivateDirTest : public ::testing::Test {
 protected:
  // Clearing LokalPfad makes GetPrivateDir fall back to the per-user directory "vdb-<euid>" under
  // PrivateDirRoot; for euid 1000 that is ".../vdb-1000".
  void SetUp() override {
    savedLokal_ = LokalPfad;
    savedRoot_ = PrivateDirRoot;
    LokalPfad.clear();
    PrivateDirRoot = dir_.Path() + "/";
    userDir_ = dir_.Path() + "/vdb-" + std::to_string(::geteuid());
  }
  void TearDown() override {
    LokalPfad = savedLokal_;
    PrivateDirRoot = savedRoot_;
  }

  TempDir dir_;
  std::string userDir_;

 private:
  std::string savedLokal_;
  std::string savedRoot_;
};

// A set LokalPfad is returned with a delimiter added, and the per-user directory is never created.
TEST_F(DeklaratPrivateDirTest, SetPrivateDirectoryIsUsedWithDelimiter) {
  LokalPfad = "/srv/private";
  std::string result;
  EXPECT_TRUE(GetPrivateDir(result));
  EXPECT_EQ(result, "/srv/private/");
  EXPECT_FALSE(test::FileExists(userDir_));
}

TEST_F(DeklaratPrivateDirTest, EmptyPrivateDirectoryGivesOwnUserDirectory) {
  // With umask 0277 a plain mkdir would not give mode 0700, so the expected mode shows that
  // GetPrivateDir sets the mode itself. The umask is put back before any ASSERT can leave the test
  // early.
  const mode_t oldMask = ::umask(0277);  // a umask must not change the mode
  std::string result;
  const bool ok = GetPrivateDir(result);
  ::umask(oldMask);
  ASSERT_TRUE(ok);
  EXPECT_EQ(result, userDir_ + "/");
  struct stat st {};
  // lstat does not follow a symbolic link, so the checks apply to the name itself.
  ASSERT_EQ(::lstat(userDir_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // A second call finds the same directory.
  std::string again;
  EXPECT_TRUE(GetPrivateDir(again));
  EXPECT_EQ(again, result);
}

// Each case puts a different unfit object under the user directory name, in a root of its own.
// GetPrivateDir must return false, clear the result, and leave the object without mode 0700, which
// shows it changed no mode. A link is refused even when its target is a fit 0700 directory; the
// mode lstat reports is the link's own.
TEST_F(DeklaratPrivateDirTest, UnsafeExistingNameIsRefused) {
  struct Case {
    const char* what;
    // A plain function pointer works because the lambdas capture nothing. An ASSERT inside one
    // leaves only that lambda.
    void (*make)(const std::string& userDir, const std::string& root);
  };
  const Case cases[] = {
      {"directory open to others",
       [](const std::string& d, const std::string&) { ASSERT_EQ(::mkdir(d.c_str(), 0777), 0);
                                                      ASSERT_EQ(::chmod(d.c_str(), 0777), 0); }},
      {"directory readable by group",
       [](const std::string& d, const std::string&) { ASSERT_EQ(::mkdir(d.c_str(), 0750), 0);
                                                      ASSERT_EQ(::chmod(d.c_str(), 0750), 0); }},
      {"plain file", [](const std::string& d, const std::string&) { test::WriteAll(d, {1, 2}); }},
      {"link to a good directory",
       [](const std::string& d, const std::string& root) {
         const std::string target = root + "/target";
         ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
         ASSERT_EQ(::symlink(target.c_str(), d.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    // Every case uses the same user directory name, so each needs its own root.
    TempDir root;
    PrivateDirRoot = root.Path() + "/";
    const std::string userDir = root.Path() + "/vdb-" + std::to_string(::geteuid());
    c.make(userDir, root.Path());
    std::string result = "old";
    EXPECT_FALSE(GetPrivateDir(result)) << c.what;
    EXPECT_EQ(result, "") << c.what;
    // Nothing was changed on the refused name.
    struct stat st {};
    ASSERT_EQ(::lstat(userDir.c_str(), &st), 0) << c.what;
    EXPECT_NE(st.st_mode & 07777, 0700u) << c.what;
  }
}

// Existiert is true only for an existing file that is not a directory. It is false for a missing
// name, an empty name, and a name with an embedded zero byte, which must not be cut down to
// "kunden".
TEST(DeklaratSettingsTest, ExistiertAndDelFile) {
  TempDir dir;
  const std::string file = dir.File("kunden.dat");
  test::WriteAll(file, {1, 2, 3});
  EXPECT_TRUE(Existiert(file));
  EXPECT_FALSE(Existiert(dir.Path()));  // a directory is no file
  EXPECT_FALSE(Existiert(dir.File("missing.dat")));
  EXPECT_FALSE(Existiert(""));
  EXPECT_FALSE(Existiert(std::string("kunden\0.dat", 11)));

  // DelFile returns an error number instead of throwing: 0 on success, ENOENT for a missing file,
  // and nonzero for an empty name.
  EXPECT_EQ(DelFile(file), 0);
  EXPECT_FALSE(test::FileExists(file));
  EXPECT_EQ(DelFile(file), ENOENT);  // missing: a result, not an exception
  EXPECT_NE(DelFile(""), 0);
}

// A write creates the file with mode 0660 and replaces all of its content. A read of more bytes
// than the file holds still returns 0 and leaves the rest of the buffer as it was. In the third
// part, 2 bytes land in a 4-byte buffer, and 0xEE stays in the last two.
TEST(DeklaratSettingsTest, ReadWriteFileWholeContent) {
  TempDir dir;
  const std::string file = dir.File("blob.bin");
  uint8_t data[5] = {10, 20, 30, 40, 50};
  ASSERT_EQ(ReadWriteFile(file, true, data, 5), 0);
  EXPECT_EQ(test::ReadAll(file), (std::vector<uint8_t>{10, 20, 30, 40, 50}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  // Writing replaces the whole content (the old tail is gone).
  uint8_t shorter[2] = {7, 8};
  ASSERT_EQ(ReadWriteFile(file, true, shorter, 2), 0);
  EXPECT_EQ(test::ReadAll(file), (std::vector<uint8_t>{7, 8}));

  // Reading more than the file holds fills only the start of the buffer.
  uint8_t in[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ReadWriteFile(file, false, in, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{7, 8, 0xEE, 0xEE}));

  // Reading fewer bytes than the file holds.
  uint8_t one[2] = {0, 0xEE};
  EXPECT_EQ(ReadWriteFile(file, false, one, 1), 0);
  EXPECT_EQ(one[0], 7);
  EXPECT_EQ(one[1], 0xEE);
}

// A failed read leaves the buffer unchanged. A write into a missing directory fails and creates
// nothing.
TEST(DeklaratSettingsTest, ReadWriteFileFailuresAreResults) {
  TempDir dir;
  uint8_t buf[3] = {1, 2, 3};
  EXPECT_NE(ReadWriteFile(dir.File("missing.bin"), false, buf, 3), 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(ReadWriteFile(dir.File("no/such/dir.bin"), true, buf, 3), 0);
  EXPECT_FALSE(test::FileExists(dir.File("no/such/dir.bin")));
}

// The write and the read made to fail: the failure is the result and the
// buffer read into stays as it was.
TEST(DeklaratSettingsTest, ReadWriteFileReportsAFailedWriteOrRead) {
  TempDir dir;
  const std::string file = dir.File("data.bin");
  uint8_t data[4] = {1, 2, 3, 4};
  for (bool write : {true, false}) {
    test::FaultyFileIo io;
    if (write) io.FailWrite(1); else io.FailRead(1);
    SetDefaultLowFileIo(&io);
    uint8_t in[4] = {9, 9, 9, 9};
    const int16_t result = ReadWriteFile(file, write, write ? data : in, 4);
    SetDefaultLowFileIo(nullptr);
    EXPECT_TRUE(io.Failed()) << write;
    EXPECT_EQ(result, write ? kIoWriteError : kIoReadError) << write;
    EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{9, 9, 9, 9})) << write;
    if (write) {
      ASSERT_EQ(ReadWriteFile(file, true, data, 4), 0);  // for the read case
    }
  }
  // Each handle taken during the failed calls was given back, so the free handles plus the open
  // files add up to the full budget again.
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

// Wait times are multiplied by the scale, so Wait(3000) at 0.001 lasts 3 ms, well below the 1000
// ms bound. A negative or NaN scale is ignored, and the previous 0.001 stays. Negative and zero
// waits return at once. The saved scale is put back at the end.
TEST(DeklaratSettingsTest, WaitHonoursTimeScale) {
  using Clock = std::chrono::steady_clock;
  const double saved = GetTimeScale();
  SetTimeScale(0.001);
  auto start = Clock::now();
  Wait(3000);  // 3 ms after scaling
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));

  // Invalid scales are ignored.
  SetTimeScale(-1.0);
  EXPECT_EQ(GetTimeScale(), 0.001);
  SetTimeScale(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(GetTimeScale(), 0.001);

  SetTimeScale(1.0);
  start = Clock::now();
  Wait(20);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
  start = Clock::now();
  Wait(-5);
  Wait(0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
  SetTimeScale(saved);
}

// UserBreak reports the CTRLU global as it stands at the time of the call.
TEST(DeklaratSettingsTest, UserBreakFollowsCtrlU) {
  const bool saved = CTRLU;
  CTRLU = true;
  EXPECT_TRUE(UserBreak());
  CTRLU = false;
  EXPECT_FALSE(UserBreak());
  CTRLU = saved;
}

// Scrambling twice gives back the input cut to 10 bytes, so "ABCDEFGHIJKL" comes back as
// "ABCDEFGHIJ". Any non-empty input changes. Zero and high bytes pass through, which shows the
// text is handled as bytes.
TEST(DeklaratSettingsTest, ScramblePassWordRoundTrip) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"GEHEIM", "GEHEIM"},
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJ"},  // cut to 10 first
      {std::string("\xA5\x00\xFF", 3), std::string("\xA5\x00\xFF", 3)},
  };
  for (const auto& [plain, back] : cases) {
    std::string s = plain;
    ScramblePassWord(s);
    EXPECT_EQ(s.size(), back.size());
    if (!plain.empty()) {
      EXPECT_NE(s, back);
    }
    ScramblePassWord(s);
    EXPECT_EQ(s, back);
  }
}

// The stored form reverses the bytes and XORs each with PasswordScrambleMask, so "AB" becomes
// {'B'^0xA5, 'A'^0xA5}. Doing both steps again gives back the original.
TEST(DeklaratSettingsTest, ScrambledFormIsReversedAndMasked) {
  // The stored form is part of the table file format.
  EXPECT_EQ(PasswordScrambleMask, 0xA5);
  std::string s = "AB";
  ScramblePassWord(s);
  EXPECT_EQ(s, std::string({static_cast<char>('B' ^ 0xA5), static_cast<char>('A' ^ 0xA5)}));
}

}  // namespace
}  // namespace vdb
