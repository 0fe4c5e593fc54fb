// Points a standard descriptor (0, 1 or 2) at a file for the life of the
// object, for tests of routines that read standard input or write standard
// output. Owns the saved copy of the descriptor.
#pragma once

#include <string>

namespace vdb::test {

class Redirect {
 public:
  // Opens path with flags (rights 0600 when it creates the file) as fd.
  Redirect(int fd, const std::string& path, int flags);
  // Flushes standard output (fd 1) or drains standard input (fd 0) and
  // clears its end flag, then puts the saved descriptor back.
  ~Redirect();
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace vdb::test
