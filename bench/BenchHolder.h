// The second station of a benchmark's shared rounds: the benchmark program
// started again with --hold=PATH, which opens the table at PATH shared,
// answers "ready" and keeps it open until its input ends. While it holds the
// table, every change of the benchmark takes the paths of a table that
// another station has open (edit locks, the movement log).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/EngineStart.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01.h"

namespace vdb::bench {

// Starts this program again as the holder of the table at path; Ready()
// once it has the table open. The destructor ends its input and waits for it
// to close the table and end.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = "/proc/self/exe", arg = "--hold=" + path;
    char* argv[] = {exe.data(), arg.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    char buf[6] = {};
    ready_ = pid_ > 0 && read(out[0], buf, 5) == 5 && std::strcmp(buf, "ready") == 0;
    close(out[0]);
  }
  ~Holder() {
    if (toChild_ >= 0) close(toChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  bool ready_ = false;
};

// The holder's side, when the program was started as one (its one argument
// --hold=PATH): opens the table at PATH shared, as a station of its own
// with "holder" beside the table as its private directory, and keeps it open
// until its input ends. The program's exit code; -1 when the program was
// not started as a holder.
inline int HolderMain(int argc, char** argv) {
  if (argc != 2 || std::strncmp(argv[1], "--hold=", 7) != 0) return -1;
  const std::string path = argv[1] + 7;
  vdb::StartEngine();
  vdb::InitNet(vdb::NewStationNumber(), "holder", "AUTO", "",
               path.substr(0, path.rfind('/')) + "/holder");
  vdb::TheLanguageDriver = "*";
  if (vdb::OeffneDatei(1, 0x0F, path, "", 0, false) != 0) return 1;
  std::fputs("ready", stdout);
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  vdb::SchliesseDatei(1);
  vdb::StopEngine();
  return 0;
}

}  // namespace vdb::bench
