/*
 * Keeps one process-wide scratch directory, built on the first Get: the engine is started, a
 * temporary directory is made the working directory with a private subdirectory for the engine,
 * the sample table T is created there, and every regular file is then copied into memory. Reset
 * closes all relations, removes everything except the private subdirectory and writes those copies
 * back, so each input starts from the same files. Put replaces one file's contents. InputText cuts
 * input bytes at a zero byte or a length limit. Must turns a failed setup step into a
 * runtime_error.
 */
#include "tests/fuzz/FuzzScratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"

namespace vdb::fuzz {

namespace fs = std::filesystem;

namespace {

// Reset keeps this subdirectory.
constexpr const char* kPrivate = "private";

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fuzz scratch: ") + what);
}

// The sample table: five rows over the common column types.
void MakeSample(const std::string& path) {
  // The column type codes are the public header's.
  using vdb::test::FromSpecs;
  using vdb::test::kColNullable;
  using vdb::test::Spec;
  std::vector<TFieldSpec> specs = {
      Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
      Spec("Num", kColSmallInt, 0, "", kColNullable), Spec("Price", kColFloat, 2),
      Spec("Day", kColDate), Spec("Note", kColMemo), Spec("Flag", kColBoolean),
      Spec("Color", kColEnum, 0, "red,green,blue"), Spec("Big", kColLongInt)};
  Must(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()), FromSpecs,
                     &specs, 0) == 0,
       "create");
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  Must(rltn > 0, "open");
  const int8_t t = VdbTableCreate(static_cast<int8_t>(rltn));
  Must(t > 0, "cursor");
  const char* rows[][7] = {
      {"Alpha", "1", "12.50", "01.02.2003", "first\r\nnote", "T", "red"},
      {"Beta", "-7", "0.01", "31.12.1999", "", "F", "green"},
      {"G\xE4mma", "", "1234567.89", "", "\xFC\xDF", "T", "blue"},
      {"Delta", "32767", "-3", "29.02.2024", "x", "F", ""},
      {"", "0", "", "", "", "", ""},
  };
  const char* cols[] = {"Name", "Num", "Price", "Day", "Note", "Flag", "Color"};
  int n = 0;
  for (const auto& row : rows) {
    Must(VdbTableAppend(t) == 0, "append");
    for (int c = 0; c < 7; ++c)
      if (row[c][0] != '\0') VdbTableSetStr(t, cols[c], row[c]);
    // Big gets 100000 for the first row, up to 500000 for the fifth.
    VdbTableSetStr(t, "Big", std::to_string(++n * 100000).c_str());
    Must(VdbTableAppendConfirm(t) == 0, "confirm");
  }
  VdbTableDelete(t);
  // The constructor copies the files only after this, with no relation left open.
  VdbRltnCloseAll();
}

}  // namespace

Scratch& Scratch::Get() {
  static Scratch scratch;
  return scratch;
}

Scratch::Scratch() {
  StartEngine();
  std::string templ = (fs::temp_directory_path() / "vdb-fuzz-XXXXXX").string();
  Must(::mkdtemp(templ.data()) != nullptr, "mkdtemp");
  dir_ = templ;
  fs::create_directories(File(kPrivate));
  // Relative file names then resolve inside the scratch directory.
  Must(::chdir(dir_.c_str()) == 0, "chdir");
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  // No shared location by default; the control-file target sets one itself.
  net.SharedDirs[0] = '\0';
  std::strncpy(net.PrivateDir, File(kPrivate).c_str(), sizeof net.PrivateDir - 1);
  VdbSetNetParams(net);
  MakeSample(File("T.dat"));
  // Only regular files are copied, keyed by name; the private subdirectory is not.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_regular_file()) pristine_[e.path().filename().string()] = ReadFile(e.path());
}

// The error_code form keeps the destructor from throwing.
Scratch::~Scratch() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Scratch::Reset() {
  VdbRltnCloseAll();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    const std::string name = e.path().filename().string();
    if (name == kPrivate) continue;
    fs::remove_all(e.path(), ec);
  }
  // Files a run created are gone by now; the copied ones return to their state after the sample
  // was built.
  for (const auto& [name, bytes] : pristine_) Put(name, bytes.data(), bytes.size());
}

void Scratch::Put(const std::string& name, const uint8_t* data, size_t size) const {
  // Truncation lets shorter data replace a longer file; a size of 0 leaves an empty file.
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string InputText(const uint8_t* data, size_t size, size_t max) {
  size_t n = 0;
  while (n < size && n < max && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace vdb::fuzz
