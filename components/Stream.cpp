/*
 * Stream builds whole-buffer reads and writes, size queries and copying on the Read, Write and
 * Seek that MemoryStream and FileStream supply. MemoryStream keeps its bytes in a buffer that
 * grows as it is written. FileStream goes through the engine's file API in blocks of at most
 * 0xF000 bytes and tracks its own size and position. SaveToFileReplacing writes everything to a
 * temporary file before swapping it in.
 */
#include "components/Stream.h"

#include <algorithm>
#include <cstring>

#include "engine/api/VdbFileServices.h"

namespace vdb {

// Size seeks to the end and then back, so it needs a seekable stream. The position is restored
// before it returns.
int64_t Stream::Size() {
  int64_t position = Seek(0, SeekOrigin::Current);
  int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Begin);
  return size;
}

// Any short read raises StreamError. A zero count never calls Read.
void Stream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw StreamError("Stream read error");
}

void Stream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw StreamError("Stream write error");
}

// A count of zero means the whole source: the source is rewound and copied in full, which also
// moves its position.
int64_t Stream::CopyFrom(Stream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 0xF000) + 1));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    done += n;
  }
  return done;
}

std::string Stream::ReadRest() {
  int64_t rest = Size() - Position();
  std::string out;
  if (rest <= 0) return out;
  out.resize(static_cast<size_t>(rest));
  ReadBuffer(out.data(), rest);
  return out;
}

// ---------------------------------------------------------------------------

int64_t MemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = static_cast<int64_t>(data_.size());
  // Reading at or past the end returns 0 and does not raise; ReadBuffer turns that short read into
  // an error.
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the data, and resize fills any gap left by an earlier seek beyond
  // the end with zeros.
  int64_t end = position_ + count;
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin     ? 0
                 : origin == SeekOrigin::Current ? position_
                                                 : static_cast<int64_t>(data_.size());
  int64_t target = base + offset;
  // Seeking beyond the end is allowed; only a negative target raises.
  if (target < 0) throw StreamError("Stream seek error");
  position_ = target;
  return position_;
}

void MemoryStream::SetSize(int64_t size) {
  if (size < 0) throw StreamError("Stream seek error");
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end.
  if (position_ > size) position_ = size;
}

void MemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

// The whole source is read from its start, whatever its current position, and this stream is left
// at position 0.
void MemoryStream::LoadFromStream(Stream& source) {
  source.SetPosition(0);
  int64_t size = source.Size();
  data_.assign(static_cast<size_t>(size), 0);
  source.ReadBuffer(data_.data(), size);
  position_ = 0;
}

void MemoryStream::SaveToStream(Stream& target) const {
  target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void MemoryStream::LoadFromFile(const std::string& fileName) {
  FileStream file(fileName, FileStream::Mode::OpenRead);
  LoadFromStream(file);
}

void MemoryStream::SaveToFile(const std::string& fileName) const {
  FileStream file(fileName, FileStream::Mode::Create);
  SaveToStream(file);
}

// The target is replaced only after the content is fully written and the temporary file is closed.
// A failed write erases the temporary file and rethrows, leaving the target untouched.
void MemoryStream::SaveToFileReplacing(const std::string& fileName) const {
  const std::string temp = fileName + ".tmp";
  FileStream file(temp, FileStream::Mode::Create);
  try {
    SaveToStream(file);
    file.Close();
  } catch (...) {
    file.Erase();
    throw;
  }
  if (ReplaceFile(temp, fileName) != 0) {
    file.Erase();
    throw StreamError("Cannot create file \"" + fileName + "\"");
  }
}

// ---------------------------------------------------------------------------

FileStream::FileStream(const std::string& fileName, Mode mode) : name_(fileName) {
  // Any mode other than Create and OpenWrite opens the file for reading.
  const VdbFile::Mode fileMode = mode == Mode::Create      ? VdbFile::Mode::Create
                                 : mode == Mode::OpenWrite ? VdbFile::Mode::OpenWrite
                                                           : VdbFile::Mode::OpenRead;
  if (file_.Open(fileName, fileMode) != 0) {
    throw StreamError((mode == Mode::Create ? "Cannot create file \"" : "Cannot open file \"") +
                      fileName + "\"");
  }
  // The size is read only here. After this, Write and SetSize keep size_ current without asking
  // the file again.
  if (file_.Size(size_) != 0) throw StreamError("Cannot open file \"" + fileName + "\"");
}

FileStream::~FileStream() = default;

void FileStream::Close() {
  if (file_.Close() != 0) throw StreamError("Stream write error");
}

void FileStream::Erase() { (void)file_.Erase(); }

// The block length is a uint16_t capped at 0xF000, so a read of 100000 bytes runs as 61440 bytes
// and then 38560 bytes.
int64_t FileStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(count, size_ - position_);
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < n) {
    uint16_t block = static_cast<uint16_t>(std::min<int64_t>(n - done, 0xF000));
    if (file_.ReadAt(position_, block, out + done) != 0) throw StreamError("Stream read error");
    position_ += block;
    done += block;
  }
  return done;
}

int64_t FileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    uint16_t block = static_cast<uint16_t>(std::min<int64_t>(count - done, 0xF000));
    if (file_.WriteAt(position_, block, in + done) != 0) throw StreamError("Stream write error");
    position_ += block;
    done += block;
    // size_ grows as writes pass the old end, so a later Seek from End sees the written data.
    size_ = std::max(size_, position_);
  }
  return done;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin     ? 0
                 : origin == SeekOrigin::Current ? position_
                                                 : size_;
  if (base + offset < 0) throw StreamError("Stream seek error");
  position_ = base + offset;
  return position_;
}

// Growing writes one zero byte at offset size - 1, which extends the file and size_ through Write.
// For example, going from size_ 10 to SetSize(16) writes at offset 15. The position is restored
// afterwards.
void FileStream::SetSize(int64_t size) {
  if (size < 0) throw StreamError("Stream seek error");
  if (size < size_) {
    if (file_.Truncate(size) != 0) throw StreamError("Stream write error");
    size_ = size;
  } else if (size > size_) {
    int64_t keep = position_;
    position_ = size - 1;
    uint8_t zero = 0;
    WriteBuffer(&zero, 1);
    position_ = keep;
  }
  if (position_ > size_) position_ = size_;
}

}  // namespace vdb
