/*
 * Swaps a standard descriptor for an opened file and restores the saved copy when destroyed.
 */
#include "tests/common/Redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vdb::test {

Redirect::Redirect(int fd, const std::string& path, int flags) : fd_(fd) {
  // Output still buffered goes to the old target before the swap.
  std::fflush(stdout);
  saved_ = ::dup(fd);
  const int f = ::open(path.c_str(), flags, 0600);
  ::dup2(f, fd);
  ::close(f);
}

Redirect::~Redirect() {
  if (fd_ == 1) std::fflush(stdout);
  if (fd_ == 0) {
    while (std::fgetc(stdin) != EOF) {
    }
    std::clearerr(stdin);
  }
  ::dup2(saved_, fd_);
  ::close(saved_);
}

}  // namespace vdb::test
