#include "engine/query/VdbExtFile.h"
#include "engine/storage/ScopedGuards.h"

#include <sys/stat.h>

#include <algorithm>

namespace vdb {

namespace {

constexpr size_t kReadChunk = 32768;  // fits the layer's 16-bit transfer length

[[noreturn]] void RaiseIo(int16_t code, const std::string& name) {
  throw EInOutError(code, "I/O error " + std::to_string(code) + " on file " + name);
}

}  // namespace

int16_t OpenRegularFile(LowFile& f, const std::string& name, uint8_t mode) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    IO_Error = kIoReadError;
    return IO_Error;
  }
  ResetLowFile(f, name, mode);
  if (IO_Error != 0) return IO_Error;
  // The name may have been replaced between the two looks.
  const int fd = LowFileHandle(f);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseLowFile(f);
    IO_Error = kIoReadError;
  }
  return IO_Error;
}

int16_t TExtFileReader::Open(const std::string& name) {
  Close();
  name_ = name;
  if (OpenRegularFile(file_, name, kModeReadOnly) != 0) return IO_Error;
  size_ = LowFileSize(file_);
  if (IO_Error != 0) {
    const int16_t err = IO_Error;
    CloseLowFile(file_);
    return IO_Error = err;
  }
  buf_.resize(kReadChunk);
  pos_ = len_ = 0;
  filePos_ = 0;
  return 0;
}

void TExtFileReader::Close() {
  if (file_.IsOpen) CloseLowFile(file_);
  pos_ = len_ = 0;
  filePos_ = 0;
}

void TExtFileReader::Rewind() {
  pos_ = len_ = 0;
  filePos_ = 0;
}

int TExtFileReader::Fill() {
  if (!file_.IsOpen || filePos_ >= size_) return -1;
  const size_t n = static_cast<size_t>(std::min<int64_t>(kReadChunk, size_ - filePos_));
  ReadNBytes(file_, filePos_, static_cast<uint16_t>(n), buf_.data(), 0);
  if (IO_Error != 0) {
    const int16_t err = IO_Error;
    size_ = filePos_;  // nothing more can be had
    RaiseIo(err, name_);
  }
  filePos_ += static_cast<int64_t>(n);
  len_ = n;
  pos_ = 1;
  return buf_[0];
}

TExtFileWriter::~TExtFileWriter() {
  if (file_.IsOpen) CloseLowFile(file_);
}

void TExtFileWriter::Create(const std::string& name) {
  if (file_.IsOpen) CloseLowFile(file_);
  name_ = name;
  buf_.clear();
  buf_.reserve(kChunk);
  filePos_ = 0;
  RewriteLowFile(file_, name, kModeReadWrite, kTableFileRights);
  if (IO_Error != 0) RaiseIo(IO_Error, name);
}

void TExtFileWriter::WriteThrough(std::string_view s) {
  Flush();
  while (!s.empty()) {
    const size_t n = std::min(s.size(), kChunk);
    buf_.assign(s.substr(0, n));
    Flush();
    s.remove_prefix(n);
  }
}

void TExtFileWriter::Flush() {
  if (buf_.empty()) return;
  if (!file_.IsOpen) RaiseIo(kIoWriteError, name_);
  WriteNBytes(file_, filePos_, static_cast<uint16_t>(buf_.size()), buf_.data(), 0);
  if (IO_Error != 0) {
    const int16_t err = IO_Error;
    buf_.clear();
    if (file_.IsOpen) CloseLowFile(file_);
    RaiseIo(err, name_);
  }
  filePos_ += static_cast<int64_t>(buf_.size());
  buf_.clear();
}

void TExtFileWriter::Close() {
  if (!file_.IsOpen) {
    buf_.clear();
    return;
  }
  {
    ScopedExit close([this] {
      if (file_.IsOpen) CloseLowFile(file_);
    });
    Flush();
  }
  if (IO_Error != 0) RaiseIo(IO_Error, name_);
}

}  // namespace vdb
