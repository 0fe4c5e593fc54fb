// Another process changes a shared table: the engine API notices it at the
// next table lock and marks the cursors on the table. The other process is
// tests/helpers/vdb_table_helper, driven over two pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/query/CursorFixture.h"

extern char** environ;

namespace vdb {
namespace {

class HelperProcess {
 public:
  HelperProcess() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string path = std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper";
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) throw std::runtime_error("posix_spawn " + path);
  }
  ~HelperProcess() {
    ::close(toChild_);  // end of input: the helper closes its table and exits
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(fromChild_);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends one command and returns the answer line ("timeout" after 60 s).
  std::string Ask(const std::string& cmd) {
    const std::string line = cmd + "\n";
    if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "write failed";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (buffer_.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return "timeout";
      struct pollfd p {
        fromChild_, POLLIN, 0
      };
      if (::poll(&p, 1, 100) > 0) {
        char buf[512];
        const ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n <= 0) return "eof";
        buffer_.append(buf, static_cast<size_t>(n));
      }
    }
    const size_t nl = buffer_.find('\n');
    std::string answer = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
};

void FromVector(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

TFieldSpec Spec(const char* name, uint16_t type, uint16_t size, const char* specification = "") {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  std::strncpy(s.Specification, specification, 255);
  return s;
}

class SharedApiTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
  }
  void TearDown() override {
    SetTimeScale(1.0);
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }
};

TEST_F(SharedApiTest, AppendsOfAnotherProcessMarkTheCursorsAtTheNextLock) {
  // The helper's changes fill columns 2 and 3 of a table with a record id.
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, "Name"),
                                   Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
  const std::string path = dir_.File("shared.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromVector, &specs, 0), 0) << LastErrorMsg;

  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  const std::string priv = dir_.Path() + "/priv1";
  std::strcpy(net.PrivateDir, priv.c_str());
  VdbSetNetParams(net);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t a = VdbTableCreate(static_cast<int8_t>(r));
  const int8_t b = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(b, 0);
  EXPECT_EQ(VdbTableFirst(a), -11);
  EXPECT_EQ(VdbTableIsDirty(a), 0);

  HelperProcess helper;
  ASSERT_EQ(helper.Ask("init 77 0.01 " + dir_.Path() + "/priv2"), "ok");
  ASSERT_EQ(helper.Ask("open " + path), "ok 0");
  ASSERT_EQ(helper.Ask("run 3 5"), "ok 0");  // three appends

  // Moving takes the read lock, which takes in the change.
  EXPECT_EQ(VdbTableFirst(a), 1);
  EXPECT_EQ(VdbTableRecordCount(a), 3);
  EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(r)), 3);
  EXPECT_EQ(VdbTableIsDirty(a), 1);
  EXPECT_EQ(VdbTableIsDirty(a), 0);
  EXPECT_EQ(VdbTableIsDirty(b), 1);  // every cursor on the table, not only the reader

  // The periodic refresh finds the next change by itself.
  ASSERT_EQ(helper.Ask("run 1 9"), "ok 0");
  EXPECT_EQ(VdbRegisterModifications(), 1);
  EXPECT_EQ(VdbRegisterModifications(), 0);
  EXPECT_EQ(VdbTableIsDirty(b), 1);
  EXPECT_EQ(VdbTableRecordCount(b), 4);
}

}  // namespace
}  // namespace vdb
