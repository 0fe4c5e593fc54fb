/*
 * Each VdbFile method forwards to the file layer's routine for the LowFile it owns and returns
 * that routine's code; Open picks the routine by mode.
 */
#include "engine/api/VdbFile.h"

#include "engine/query/VdbExtFile.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

VdbFile::VdbFile() : file_(std::make_unique<LowFile>()) {}

// The close result is dropped here, so a caller that must know whether its last writes reached the
// file calls Close first.
VdbFile::~VdbFile() { (void)CloseFile(*file_); }

int16_t VdbFile::Open(const std::string& name, Mode mode) {
  switch (mode) {
    case Mode::OpenRead:
      return OpenExisting(*file_, name, kModeReadOnly).Code();
    case Mode::OpenWrite:
      return OpenExisting(*file_, name, kModeReadWrite).Code();
    case Mode::OpenRegular:
      return OpenRegularFile(*file_, name, kModeReadOnly);
    case Mode::Create:
      break;
  }
  // Reached by Create, and by any mode value the switch does not name.
  return CreateTruncated(*file_, name, kModeReadWrite, kTableFileRights).Code();
}

int16_t VdbFile::ReadAt(int64_t pos, uint16_t len, void* buf) {
  return vdb::ReadAt(*file_, pos, len, buf, 0).Code();
}

int16_t VdbFile::WriteAt(int64_t pos, uint16_t len, const void* buf) {
  return vdb::WriteAt(*file_, pos, len, buf, 0).Code();
}

int16_t VdbFile::Size(int64_t& size) { return SizeOfFile(*file_, size).Code(); }

int16_t VdbFile::Truncate(int64_t size) { return TruncateFile(*file_, size).Code(); }

int16_t VdbFile::Close() { return CloseFile(*file_).Code(); }

int16_t VdbFile::Erase() { return EraseFile(*file_).Code(); }

}  // namespace vdb
