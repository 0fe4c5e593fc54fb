// A test-only helper program run as a child process and driven over two
// pipes: each command goes to the child's standard input as one line, each
// answer comes back from its standard output as one line. Owns the child and
// both pipe ends; end of input is how a helper is told to finish.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vdb::test {

// Polls cond every millisecond until it holds; false after limit.
bool Eventually(const std::function<bool()>& cond,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

class ChildProcess {
 public:
  // What the destructor does once the child's input is closed.
  enum class OnClose {
    Wait,         // wait for the child to exit, however long it takes
    KillIfStuck,  // wait up to 20 seconds, then kill it
  };

  // Starts program (a full path) with args after argv[0], in workDir when
  // one is given. recvLimit bounds the wait for one answer line (and for the
  // whole output in RecvAll). Throws std::runtime_error when a pipe cannot
  // be made or the program cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               std::chrono::milliseconds recvLimit, OnClose onClose,
               const std::string& workDir = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes cmd and a line end; throws std::runtime_error on a short write.
  void Send(const std::string& cmd);
  // True when a whole answer line has arrived or the child's output has
  // ended (waits at most waitMs milliseconds for more output).
  bool Ready(int waitMs = 0);
  // The next answer line without its line end; "timeout" after recvLimit,
  // "eof" when the output ended without one.
  std::string Recv();
  std::string Ask(const std::string& cmd);
  // Writes text as it is, without adding a line end.
  void SendRaw(const std::string& text);
  // Closes the child's input: it sees the end of input.
  void CloseInput();
  // Everything the child writes until its output ends, line ends included;
  // "timeout" is appended when it does not end within recvLimit.
  std::string RecvAll();
  // Waits for the child to exit and gives its exit status (-1 when it did
  // not exit normally).
  int Wait();
  // Kills the child as a crash would (no clean-up of any kind) and reaps it.
  void Kill();

 private:
  // Waits at most waitMs for output and takes in what has arrived.
  void ReadMore(int waitMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::chrono::milliseconds recvLimit_;
  OnClose onClose_;
  std::string buffer_;  // output read but not yet handed out
  bool eof_ = false;
};

// What a run of program to its end gives: its whole output and its exit
// status (-1 when it did not exit normally).
struct ProgramRun {
  std::string output;
  int status = -1;
};
// Runs program with args in workDir, hands it input and then the end of its
// input, and waits for it to end (killing it when stuck past recvLimit).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir, const std::string& input = "",
                      std::chrono::milliseconds recvLimit = std::chrono::seconds(30));

}  // namespace vdb::test
