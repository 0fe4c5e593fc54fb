// VdbFile: one file opened through the engine's file layer, for programs and
// the outer layers (the components' file streams). Everything it does goes
// through that layer, so the layer's limits (file size, name length, the
// handle budget) and its fault-injection seam apply as to the engine's own
// files.
//
// Every operation returns 0 or the file layer's error code (2 a failed read
// or open, 3 a failed or refused write, 7 / 8 creation / opening refused for
// lack of rights, else the operating system's error number).
//
// Owns the open file and closes it when destroyed; non-copyable. Needs
// nothing but the standard library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vdb {

struct LowFile;

class VdbFile {
 public:
  enum class Mode : uint8_t {
    OpenRead,   // an existing file, read only
    OpenWrite,  // an existing file, read and write
    Create,     // created (with the rights of table files), or an existing one
                // emptied; read and write
    // An existing regular file, read only: anything else at the name (a
    // directory, a pipe, a device) is refused with 2 and never opened, so
    // a name a user typed cannot block the caller.
    OpenRegular,
  };

  VdbFile();
  ~VdbFile();
  VdbFile(const VdbFile&) = delete;
  VdbFile& operator=(const VdbFile&) = delete;

  // An open file is closed first.
  [[nodiscard]] int16_t Open(const std::string& name, Mode mode);
  // Exactly len bytes at pos; reading past the end is a failure.
  [[nodiscard]] int16_t ReadAt(int64_t pos, uint16_t len, void* buf);
  // len bytes at pos; a gap before pos is filled with zero bytes.
  [[nodiscard]] int16_t WriteAt(int64_t pos, uint16_t len, const void* buf);
  // size := the file's size in bytes (0 on failure).
  [[nodiscard]] int16_t Size(int64_t& size);
  // Cuts the file to size bytes.
  [[nodiscard]] int16_t Truncate(int64_t size);
  // A failure may mean the last writes did not reach the file.
  [[nodiscard]] int16_t Close();
  // Closes and deletes the file.
  [[nodiscard]] int16_t Erase();

 private:
  std::unique_ptr<LowFile> file_;
};

}  // namespace vdb
