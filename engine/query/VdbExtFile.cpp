/*
 * Buffers exchange-file input and output in 32 KiB chunks, each moved by one ReadAt or WriteAt of
 * the file layer at an offset the object tracks itself, not at a file pointer. The reader refills
 * its buffer only once Get has used it up. The writer appends to its buffer and flushes it when it
 * is full or on Close. Every failure is raised as EInOutError with the layer's code and the file
 * name.
 */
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
  // This test runs before opening, so the open itself never touches a device or a pipe; the fstat
  // below then checks what was actually opened.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kIoReadError;
  if (const IoStatus opened = OpenExisting(f, name, mode); !opened.Ok()) return opened.Code();
  // The name may have been replaced between the two looks.
  const int fd = LowFileHandle(f);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)CloseFile(f);
    return kIoReadError;
  }
  return 0;
}

int16_t TExtFileReader::Open(const std::string& name) {
  Close();
  name_ = name;
  if (const int16_t opened = OpenRegularFile(file_, name, kModeReadOnly); opened != 0)
    return opened;
  if (const IoStatus sized = SizeOfFile(file_, size_); !sized.Ok()) {
    (void)CloseFile(file_);
    return sized.Code();
  }
  // The buffer is sized on each Open; Fill always reads into its start.
  buf_.resize(kReadChunk);
  pos_ = len_ = 0;
  filePos_ = 0;
  return 0;
}

void TExtFileReader::Close() {
  if (file_.IsOpen) (void)CloseFile(file_);
  pos_ = len_ = 0;
  filePos_ = 0;
}

void TExtFileReader::Rewind() {
  pos_ = len_ = 0;
  filePos_ = 0;
}

int TExtFileReader::Fill() {
  if (!file_.IsOpen || filePos_ >= size_) return -1;
  // Example: for a 40000-byte file, the first Fill reads 32768 bytes, the second 7232, and the
  // third returns -1.
  const size_t n = static_cast<size_t>(std::min<int64_t>(kReadChunk, size_ - filePos_));
  if (const IoStatus read = ReadAt(file_, filePos_, static_cast<uint16_t>(n), buf_.data(), 0);
      !read.Ok()) {
    size_ = filePos_;  // nothing more can be had
    RaiseIo(read.Code(), name_);
  }
  filePos_ += static_cast<int64_t>(n);
  len_ = n;
  // The first byte is handed out here, so the next Get starts at index 1.
  pos_ = 1;
  return buf_[0];
}

TExtFileWriter::~TExtFileWriter() {
  if (file_.IsOpen) (void)CloseFile(file_);
}

void TExtFileWriter::Create(const std::string& name) {
  if (file_.IsOpen) (void)CloseFile(file_);
  name_ = name;
  buf_.clear();
  buf_.reserve(kChunk);
  filePos_ = 0;
  if (const IoStatus created = CreateTruncated(file_, name, kModeReadWrite, kTableFileRights);
      !created.Ok())
    RaiseIo(created.Code(), name);
}

void TExtFileWriter::WriteThrough(std::string_view s) {
  Flush();
  while (!s.empty()) {
    const size_t n = std::min(s.size(), kChunk);
    // Each piece is at most kChunk bytes, so every transfer length fits the 16-bit count that
    // WriteAt takes.
    buf_.assign(s.substr(0, n));
    Flush();
    s.remove_prefix(n);
  }
}

void TExtFileWriter::Flush() {
  if (buf_.empty()) return;
  if (!file_.IsOpen) RaiseIo(kIoWriteError, name_);
  if (const IoStatus written =
          WriteAt(file_, filePos_, static_cast<uint16_t>(buf_.size()), buf_.data(), 0);
      !written.Ok()) {
    // The bytes are dropped and the file closed before raising, so a later Close or the destructor
    // neither retries them nor closes twice.
    buf_.clear();
    if (file_.IsOpen) (void)CloseFile(file_);
    RaiseIo(written.Code(), name_);
  }
  filePos_ += static_cast<int64_t>(buf_.size());
  buf_.clear();
}

void TExtFileWriter::Close() {
  if (!file_.IsOpen) {
    buf_.clear();
    return;
  }
  IoStatus closed;
  {
    // This closes the file even when Flush throws. A failed close is raised only after a
    // successful flush, because a failing Flush has already closed the file.
    ScopedExit close([this, &closed] {
      if (file_.IsOpen) closed = CloseFile(file_);
    });
    Flush();
  }
  if (!closed.Ok()) RaiseIo(closed.Code(), name_);
}

}  // namespace vdb
