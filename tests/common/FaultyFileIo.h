// A fault-injecting LowFileIo for the tests: put on the LowFiles of a table
// (data file, indexes, memo file, journal), it counts their writes together,
// 1-based, in the order the engine makes them, notes which file each went to,
// and can fail one of them, fail every one from a given write on (a full
// disk, or a device that fails with EIO and then fails every read as well),
// or drop every write of one file from a given write on (the bytes never
// reach the file, as if the process had died before). Reads are counted and
// named the same way, apart from the writes, and one of them can fail; so
// are the opens of existing files (a table's file at its open, or again
// after its descriptor was given up), from any number of which on the
// opens can fail. The changes of names in a directory (renames, links,
// unlinks) are counted and named apart as well, and from any number of them
// on they can fail.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "engine/storage/LowFiles.h"

namespace vdb::test {

class FaultyFileIo : public LowFileIo {
 public:
  // Writes number `n` to `n + count - 1` fail with EIO (0: none fails);
  // the device works again after them.
  void FailWrite(int n, int count = 1) {
    failAt_ = n;
    failCount_ = count;
  }
  // Write number `n` and every later one fail with ENOSPC, as on a disk
  // that has just filled up (0: none fails). With err EIO the device
  // fails instead: every read from that write on fails with EIO as well.
  void FailWritesFrom(int n, int err = ENOSPC) {
    failFrom_ = n;
    failErrno_ = err;
  }
  // Every change of a name from number `n` on fails with err (0: none
  // fails), as on a device that refuses to change its directories.
  void FailNamesFrom(int n, int err = EIO) {
    failNameFrom_ = n;
    failNameErrno_ = err;
  }
  // The device works again: nothing fails from now on.
  void Heal() {
    failAt_ = failFrom_ = failReadAt_ = failReadFrom_ = failOpenAt_ = failNameFrom_ = 0;
    deviceFailed_ = false;
  }
  // From write number `n` on, the writes to the file named `name` succeed
  // without writing anything.
  void DropWritesOf(const std::string& name, int n) {
    dropName_ = name;
    dropFrom_ = n;
  }

  // Read number `n` fails with EIO (0: none fails).
  void FailRead(int n) { failReadAt_ = n; }
  // Read number `n` and every later one fail with EIO (0: none fails).
  void FailReadsFrom(int n) { failReadFrom_ = n; }
  // Opens number `n` to `n + count - 1` fail with err (0: none fails):
  // EIO a failing device, EACCES a permission taken away for a moment.
  void FailOpens(int n, int count = 1, int err = EIO) {
    failOpenAt_ = n;
    failOpenCount_ = count;
    failOpenErrno_ = err;
  }

  // Names of the files written, one per write, in order.
  const std::vector<std::string>& Written() const { return written_; }
  // Names of the files read, one per read, in order.
  const std::vector<std::string>& ReadNames() const { return read_; }
  // Names of the files opened, one per open, in order.
  const std::vector<std::string>& Opened() const { return opened_; }
  // The names changed (the old one of a rename or link), one per change,
  // in order.
  const std::vector<std::string>& NamesChanged() const { return named_; }
  bool Failed() const { return failed_; }

  // Puts this object on f (nullptr on f when `on` is false).
  void Attach(LowFile* f, bool on = true) {
    if (f != nullptr) f->Io = on ? this : nullptr;
  }

  int Open(LowFile& f, int flags) override {
    opened_.push_back(f.F.Name);
    const int number = static_cast<int>(opened_.size());
    if (failOpenAt_ > 0 && number >= failOpenAt_ && number < failOpenAt_ + failOpenCount_) {
      failed_ = true;
      errno = failOpenErrno_;
      return -1;
    }
    return SystemOpen(f.F.Name.c_str(), flags);
  }

  int ChangeName(NameChange op, const char* from, const char* to) override {
    named_.emplace_back(from);
    if (failNameFrom_ > 0 && static_cast<int>(named_.size()) >= failNameFrom_) {
      failed_ = true;
      errno = failNameErrno_;
      return -1;
    }
    return SystemChangeName(op, from, to);
  }

  ssize_t Read(LowFile& f, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    read_.push_back(f.F.Name);
    const int number = static_cast<int>(read_.size());
    if (number == failReadAt_ || (failReadFrom_ > 0 && number >= failReadFrom_) || deviceFailed_) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    written_.push_back(f.F.Name);
    const int number = static_cast<int>(written_.size());
    if (failAt_ > 0 && number >= failAt_ && number < failAt_ + failCount_) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    if (failFrom_ > 0 && number >= failFrom_) {
      failed_ = true;
      deviceFailed_ = failErrno_ == EIO;
      errno = failErrno_;
      return -1;
    }
    if (dropFrom_ > 0 && number >= dropFrom_ && f.F.Name == dropName_)
      return static_cast<ssize_t>(n);
    return SystemWrite(fd, buf, n, pos);
  }

 private:
  std::vector<std::string> written_;
  std::vector<std::string> read_;
  std::vector<std::string> opened_;
  std::vector<std::string> named_;
  int failNameFrom_ = 0;
  int failNameErrno_ = EIO;
  int failReadAt_ = 0;
  int failReadFrom_ = 0;
  int failOpenAt_ = 0;
  int failOpenCount_ = 1;
  int failOpenErrno_ = EIO;
  int failAt_ = 0;
  int failCount_ = 1;
  int failFrom_ = 0;
  int failErrno_ = ENOSPC;
  bool deviceFailed_ = false;  // every read fails too
  bool failed_ = false;
  std::string dropName_;
  int dropFrom_ = 0;
};

// Puts io as the default LowFileIo of every file for its lifetime.
class ScopedDefaultIo {
 public:
  explicit ScopedDefaultIo(LowFileIo* io) { SetDefaultLowFileIo(io); }
  ~ScopedDefaultIo() { SetDefaultLowFileIo(nullptr); }
  ScopedDefaultIo(const ScopedDefaultIo&) = delete;
  ScopedDefaultIo& operator=(const ScopedDefaultIo&) = delete;
};

}  // namespace vdb::test
