// What the fuzz targets share: the engine started once, a scratch directory
// of the process's own (the working directory is moved there, so that
// relative names an input makes up land in it), a station of its own with
// its private directory there, and a table of every common column type
// kept as pristine bytes that a target writes back before each input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vdb::fuzz {

class Scratch {
 public:
  // The process's one scratch directory, made at the first call and
  // removed at exit.
  static Scratch& Get();

  // dir + "/" + name.
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Dir() const { return dir_; }

  // Writes the sample table "T.dat" (and its index and memo files) back as
  // it was made, after closing every table; removes every other file of
  // the directory but the private directory.
  void Reset();
  // Writes bytes as the file name in the directory.
  void Put(const std::string& name, const uint8_t* data, size_t size) const;

 private:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string dir_;
  std::map<std::string, std::vector<uint8_t>> pristine_;
};

// The text of an input: its bytes up to the first zero byte, at most max.
std::string InputText(const uint8_t* data, size_t size, size_t max);

}  // namespace vdb::fuzz
