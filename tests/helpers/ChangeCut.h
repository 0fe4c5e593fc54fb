// The file-change seam of the test helper programs that are killed or
// paused at a chosen point: a LowFileIo that counts the engine's file
// changes (each write system call and each change of names in a directory)
// and kills the process (SIGKILL, no clean-up) just before change number At,
// or answers "paused" there and waits for a line. Reads pass through.
#pragma once

#include <csignal>
#include <iostream>
#include <string>

#include "engine/storage/LowFiles.h"
#include "tests/helpers/HelperProtocol.h"

namespace vdb::test {

class ChangeCut : public LowFileIo {
 public:
  long Count = 0;  // the changes made since Count was last set
  long At = 0;     // the change stopped before (0: none)
  bool Pause = false;

  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    Change();
    return SystemWrite(fd, buf, n, pos);
  }
  int ChangeName(NameChange op, const char* from, const char* to) override {
    Change();
    return SystemChangeName(op, from, to);
  }

 private:
  void Change() {
    if (++Count != At) return;
    if (!Pause) std::raise(SIGKILL);
    Answer("paused");
    std::string go;
    std::getline(std::cin, go);
  }
};

}  // namespace vdb::test
