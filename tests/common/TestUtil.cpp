/*
 * Implements the shared test helpers. TempDir makes a uniquely named directory with mkdtemp from a
 * template under the system temporary directory, and deletes the whole tree when it is destroyed.
 * ReadAll and WriteAll move whole files as bytes. Le and PutLe pass a 1..4-byte value through the
 * engine's 4-byte integer coding.
 */
#include "tests/common/TestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/storage/Coding.h"

namespace vdb::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vdbtest-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated array rather than
  // the string.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // In blocks: a character at a time costs the sweeps that read a file
  // after each step most of their time.
  std::vector<uint8_t> bytes;
  char block[1 << 16];
  // The last short read fails, but gcount() is still nonzero, so the tail is kept; the loop ends
  // on the read that gets nothing.
  while (in.read(block, sizeof block) || in.gcount() > 0)
    bytes.insert(bytes.end(), block, block + in.gcount());
  return bytes;
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

int32_t Le(const std::vector<uint8_t>& b, size_t off, int width) {
  // Zeroed, so the bytes above width stay 0 and there is no sign extension: width 1 over 0xFF
  // gives 255.
  uint8_t word[4] = {};
  for (int i = 0; i < width; ++i) word[i] = b.at(off + i);
  return DecodeInt32(word);
}

void PutLe(std::vector<uint8_t>& b, size_t off, int32_t value, int width) {
  uint8_t word[4];
  EncodeInt32(word, value);
  // Only the low `width` bytes are stored; the higher bytes of value are dropped.
  for (int i = 0; i < width; ++i) b.at(off + i) = word[i];
}

}  // namespace vdb::test
