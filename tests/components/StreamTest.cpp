// Memory and file streams, and blob fields that load and save through them.
#include <gtest/gtest.h>

#include "tests/common/TestUtil.h"
#include "components/Stream.h"
#include "engine/storage/LowFiles.h"

namespace vdb {
namespace {

TEST(Streams, MemoryStreamPositionsAndGaps) {
  MemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Position(), 3);
  // Seeking to 5 past the 3-byte end and writing one byte grows the stream to 6 bytes.
  s.Seek(5, SeekOrigin::Begin);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Memory()[4], 0);  // the gap is zero-filled
  s.SetPosition(1);
  char two[2];
  s.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  s.SetPosition(5);
  char many[4];
  // Read returns the count it got, here 1 of the 4 asked for; ReadBuffer throws when it cannot
  // fill the whole request.
  EXPECT_EQ(s.Read(many, 4), 1);
  EXPECT_THROW(s.ReadBuffer(many, 1), StreamError);
  EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), StreamError);
  // Position was 6 after the read, and shrinking the size to 2 pulls it back to 2.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadRest(), "ab");
}

TEST(Streams, FileStreamWritesAndReadsBackThroughTheFileLayer) {
  test::TempDir dir;
  std::string name = dir.File("blob.bin");
  // 70000 bytes whose last byte differs, so a truncated or shifted read fails the comparison.
  std::string content(70000, 'q');
  content[69999] = 'e';
  {
    FileStream out(name, FileStream::Mode::Create);
    out.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  }
  MemoryStream in;
  in.LoadFromFile(name);
  EXPECT_EQ(in.Size(), 70000);
  EXPECT_EQ(in.ReadRest(), content);
  {
    FileStream again(name, FileStream::Mode::OpenWrite);
    // SetSize on a file opened for writing cuts the file on disk, as ReadAll confirms once the
    // stream is closed.
    again.SetSize(10);
    EXPECT_EQ(again.Size(), 10);
  }
  EXPECT_EQ(test::ReadAll(name).size(), 10u);
  EXPECT_THROW(FileStream(dir.File("missing"), FileStream::Mode::OpenRead), StreamError);
}

TEST(Streams, FailedWriteIsReportedNotLost) {
  test::TempDir dir;
  FileStream out(dir.File("full.bin"), FileStream::Mode::Create);
  TLowFileFaults plan;
  // A simulated disk-full after 100 bytes makes the 4096-byte write throw; EXPECT_THROW does not
  // abort, so the fault plan is always cleared.
  plan.DiskFullAfter = 100;
  SetLowFileFaults(plan);
  std::string block(4096, 'x');
  EXPECT_THROW(out.WriteBuffer(block.data(), 4096), StreamError);
  ClearLowFileFaults();
}

}  // namespace
}  // namespace vdb
