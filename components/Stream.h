// Streams: sequences of bytes with a position, as memo and blob contents
// travel between fields, data sets and files.
//
//   Stream        the interface: Read and Write move up to `count` bytes at
//                 the position and advance it, returning how many moved; Seek
//                 sets the position (which may lie beyond the end; a write
//                 there fills the gap with zero bytes) and returns it.
//   MemoryStream  bytes held in memory; owns them.
//   FileStream    a file opened through the engine's file layer (VdbFile,
//                 so its fault-injection seam applies); owns the open file and
//                 closes it when destroyed. Non-copyable.
//
// ReadBuffer / WriteBuffer move exactly `count` bytes or raise StreamError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/Exceptions.h"
#include "engine/api/VdbFile.h"

namespace vdb {

class StreamError : public Exception {
 public:
  explicit StreamError(const std::string& message) : Exception(message) {}
};

enum class SeekOrigin : uint8_t { Begin, Current, End };

class Stream {
 public:
  Stream() = default;
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  // Cuts or extends the stream to `size` bytes.
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }
  int64_t Size();

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the position of `source`; count 0 copies the
  // whole of `source` from its start. Returns the bytes copied.
  int64_t CopyFrom(Stream& source, int64_t count);
  // The bytes from the position to the end, as text.
  std::string ReadRest();
};

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::vector<uint8_t>& Memory() const { return data_; }
  void Clear();  // size and position 0
  void LoadFromStream(Stream& source);  // replaces the content; position 0
  void SaveToStream(Stream& target) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  // Writes the content to "<fileName>.tmp" and renames that over fileName:
  // a write that fails (disk full, an I/O error) leaves fileName as it was
  // and removes the temporary file. Raises StreamError.
  void SaveToFileReplacing(const std::string& fileName) const;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

class FileStream : public Stream {
 public:
  enum class Mode : uint8_t {
    OpenRead,   // an existing file, read only
    OpenWrite,  // an existing file, read and write
    Create,     // created, or an existing one emptied; read and write
  };
  // Raises StreamError ("Cannot open file \"name\"" / "Cannot create file
  // \"name\"") when the file layer refuses.
  FileStream(const std::string& fileName, Mode mode);
  ~FileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t size) override;
  // Closes the file now; raises StreamError when closing fails (the last
  // writes may not have reached the file).
  void Close();
  // Closes and deletes the file (nothing raised).
  void Erase();

 private:
  VdbFile file_;
  std::string name_;
  int64_t position_ = 0;
  int64_t size_ = 0;  // kept here: the file layer only reads sizes on request
};

}  // namespace vdb
