/*
 * Runs a helper program on two pipes so a test can talk to it line by line. The constructor spawns
 * it, and Send and SendRaw write to its input. Recv, Ready and RecvAll share buffer_ and eof_,
 * which ReadMore fills. Wait, Kill and the destructor reap the child. RunProgram is the one-shot
 * form: feed input, close it, read to the end, take the status.
 */
#include "tests/common/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace vdb::test {

bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // cond is tried before the deadline is checked, so even a zero limit tries it once.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds recvLimit, OnClose onClose,
                           const std::string& workDir)
    : recvLimit_(recvLimit), onClose_(onClose) {
  int in[2], out[2];
  // O_CLOEXEC keeps the pipe ends out of the child; the dup2 actions give it fresh copies as
  // descriptors 0 and 1.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  if (rc != 0) {
    // The destructor does not run for a constructor that throws.
    ::close(toChild_);
    ::close(fromChild_);
    throw std::runtime_error("posix_spawn " + program);
  }
}

ChildProcess::~ChildProcess() {
  // Input is closed first, so a helper that runs until end of input can exit before the wait
  // below.
  if (toChild_ >= 0) ::close(toChild_);
  if (pid_ > 0) {
    if (onClose_ == OnClose::Wait) {
      ::waitpid(pid_, nullptr, 0);
    } else if (!Eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The read end is closed only after the child is reaped, so the child's last writes still have a
  // reader.
  if (fromChild_ >= 0) ::close(fromChild_);
}

void ChildProcess::Send(const std::string& cmd) { SendRaw(cmd + "\n"); }

void ChildProcess::SendRaw(const std::string& text) {
  if (::write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("write to helper");
}

void ChildProcess::CloseInput() {
  if (toChild_ >= 0) ::close(toChild_);
  toChild_ = -1;
}

std::string ChildProcess::RecvAll() {
  const auto deadline = std::chrono::steady_clock::now() + recvLimit_;
  while (!eof_) {
    if (std::chrono::steady_clock::now() > deadline) return std::move(buffer_) + "timeout";
    ReadMore(100);
  }
  return std::move(buffer_);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A pid_ of -1 keeps the destructor and Kill from reaping the same child again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::Ready(int waitMs) {
  // A line already buffered answers at once, without polling.
  if (buffer_.find('\n') != std::string::npos) return true;
  ReadMore(waitMs);
  return buffer_.find('\n') != std::string::npos || eof_;
}

void ChildProcess::ReadMore(int waitMs) {
  if (eof_) return;
  struct pollfd p {
    fromChild_, POLLIN, 0
  };
  if (::poll(&p, 1, waitMs) > 0) {
    char buf[4096];
    const ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n > 0)
      buffer_.append(buf, static_cast<size_t>(n));
    else
      eof_ = true;
  }
}

std::string ChildProcess::Recv() {
  const auto deadline = std::chrono::steady_clock::now() + recvLimit_;
  while (!Ready(100)) {
    if (std::chrono::steady_clock::now() > deadline) return "timeout";
  }
  const size_t nl = buffer_.find('\n');
  // Output that ended without a line end stays in buffer_ for a later RecvAll.
  if (nl == std::string::npos) return "eof";
  std::string line = buffer_.substr(0, nl);
  buffer_.erase(0, nl + 1);
  return line;
}

std::string ChildProcess::Ask(const std::string& cmd) {
  Send(cmd);
  return Recv();
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir, const std::string& input,
                      std::chrono::milliseconds recvLimit) {
  ChildProcess child(program, args, recvLimit, ChildProcess::OnClose::KillIfStuck, workDir);
  if (!input.empty()) child.SendRaw(input);
  // Closing input before reading lets a program that reads to end of input finish; otherwise
  // RecvAll would wait until recvLimit.
  child.CloseInput();
  ProgramRun run;
  run.output = child.RecvAll();
  run.status = child.Wait();
  return run;
}

}  // namespace vdb::test
