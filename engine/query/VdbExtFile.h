// Sequential, buffered access to an exchange file (separated text, XML,
// dBase and its memo file) through the engine's file layer, so that every
// read and write of a foreign file passes the layer's fault-injection seam.
//
// Only regular files are read: a device or a pipe named by a caller could
// block or never end. Input-output failures become EInOutError carrying the
// file layer's code (2 read, 3 write, ...), the form in which the external
// tables report them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/LowFiles.h"

namespace vdb {

// An input-output failure on an exchange file; Code is the file layer's
// error code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int16_t code, const std::string& what) : std::runtime_error(what), Code(code) {}
  int16_t Code;
};

// Opens `name` for reading through the file layer when it names a regular
// file. Result: 0, or the file layer's code (2 for a missing file or one
// that is no regular file). Also used for the random-access dBase files.
int16_t OpenRegularFile(LowFile& f, const std::string& name, uint8_t mode);

// Reads a file front to back. Owns its LowFile from Open to Close.
class TExtFileReader {
 public:
  TExtFileReader() = default;
  TExtFileReader(const TExtFileReader&) = delete;
  TExtFileReader& operator=(const TExtFileReader&) = delete;

  // 0, or the file layer's code (the file stays closed).
  int16_t Open(const std::string& name);
  void Close();
  bool IsOpen() const { return file_.IsOpen; }
  // Back to the first byte.
  void Rewind();
  // The next byte (0..255), or -1 at the end of the file. A failed read
  // raises EInOutError.
  int Get() {
    if (pos_ < len_) return buf_[pos_++];
    return Fill();
  }
  // Bytes consumed so far, and the file's size when it was opened.
  int64_t Position() const { return filePos_ - static_cast<int64_t>(len_ - pos_); }
  int64_t Size() const { return size_; }

 private:
  int Fill();

  LowFile file_;
  std::string name_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  int64_t filePos_ = 0;  // file offset just past the buffered bytes
  int64_t size_ = 0;
};

// Writes a new file front to back. Owns its LowFile from Create to Close.
class TExtFileWriter {
 public:
  TExtFileWriter() = default;
  ~TExtFileWriter();
  TExtFileWriter(const TExtFileWriter&) = delete;
  TExtFileWriter& operator=(const TExtFileWriter&) = delete;

  // Creates or truncates the file; a failure raises EInOutError.
  void Create(const std::string& name);
  bool IsOpen() const { return file_.IsOpen; }
  void Put(char c) {
    if (buf_.size() >= kChunk) Flush();
    buf_.push_back(c);
  }
  void Write(std::string_view s) {
    if (buf_.size() + s.size() > kChunk) Flush();
    if (s.size() >= kChunk) {
      WriteThrough(s);
      return;
    }
    buf_.append(s);
  }
  // Writes what is buffered; a failure raises EInOutError.
  void Flush();
  // Flush, then close; a failure raises EInOutError (the file is closed
  // in any case).
  void Close();
  // Bytes written so far, buffered ones included.
  int64_t Position() const { return filePos_ + static_cast<int64_t>(buf_.size()); }

 private:
  static constexpr size_t kChunk = 32768;
  void WriteThrough(std::string_view s);

  LowFile file_;
  std::string name_;
  std::string buf_;
  int64_t filePos_ = 0;
};

}  // namespace vdb
