// Small helpers shared by the tests: a scratch directory per test that is
// removed afterwards, and whole-file reads for byte comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb::test {

// Creates a fresh empty directory under the system temporary directory and
// removes it with everything in it when destroyed. Path() ends without '/'.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Reads a whole file; an unreadable file gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path);
// Writes bytes to a file, replacing it.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);

// The little-endian integer of `width` bytes (1..4) at off in b, and storing
// one; both throw std::out_of_range past the end of b.
int32_t Le(const std::vector<uint8_t>& b, size_t off, int width = 4);
void PutLe(std::vector<uint8_t>& b, size_t off, int32_t value, int width = 4);

}  // namespace vdb::test
