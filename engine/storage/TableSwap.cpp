#include "engine/storage/TableSwap.h"

#include <cerrno>
#include <cstring>

#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

namespace {

void NoSwapStep(int) {}

// The marker's first line; each further line is one obsolete file name.
constexpr char kMarkerTag[] = "VDBSWAP1";
// A marker longer than this is damaged (a table has far fewer files).
constexpr int64_t kMarkerMax = 16384;

void Step(int step) { TableSwapStep(step); }

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name read from a marker must stay inside the table's directory.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

int16_t WriteMarker(const std::string& marker, const std::vector<std::string>& obsolete) {
  std::string text = std::string(kMarkerTag) + "\n";
  for (const std::string& n : obsolete) text += n + "\n";
  if (static_cast<int64_t>(text.size()) > kMarkerMax) return EINVAL;
  const std::string aside = marker + ".tmp";
  LowFile f;
  if (const IoStatus created = CreateTruncated(f, aside, kModeReadWrite, kTableFileRights);
      !created.Ok())
    return created.Code();
  int16_t err = WriteAt(f, 0, static_cast<uint16_t>(text.size()), text.data(), 0).Code();
  (void)CloseFile(f);  // the sync below reports what did not reach the disk
  if (err == 0) err = SyncPath(aside);
  if (err == 0) err = RenameFile(aside, marker, true);
  if (err != 0) {
    DelFile(aside);
    return err;
  }
  return SyncPath(DirOf(marker));
}

// The obsolete names of a marker; false when it cannot be read or is
// damaged.
bool ReadMarker(const std::string& marker, std::vector<std::string>& obsolete) {
  obsolete.clear();
  LowFile f;
  if (!OpenExisting(f, marker, kModeReadOnly).Ok()) return false;
  int64_t size = 0;
  (void)SizeOfFile(f, size);  // 0 when unknown: no marker
  std::string text(static_cast<size_t>(size > 0 && size <= kMarkerMax ? size : 0), '\0');
  bool ok = size > 0 && size <= kMarkerMax;
  if (ok) ok = ReadAt(f, 0, static_cast<uint16_t>(text.size()), text.data(), 0).Ok();
  (void)CloseFile(f);
  if (!ok || text.back() != '\n') return false;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kMarkerTag) return false;
      first = false;
      continue;
    }
    if (!PlainName(line)) return false;
    obsolete.push_back(line);
  }
  return !first;
}

// Moves the staged files over the old ones, deletes the obsolete ones,
// removes the staging directory and the marker. Every step may run again.
bool CompleteSwap(const std::string& path, const std::vector<std::string>& obsolete) {
  const std::string dir = DirOf(path);
  const std::string staging = StagingDir(path);
  std::vector<std::string> staged;
  bool ok = true;
  if (ListFiles(staging, staged)) {
    bool first = true;
    for (const std::string& n : staged) {
      const int16_t e = RenameFile(staging + n, dir + n, true);
      // Another opener finishing the same swap may have moved it already.
      if (e != 0 && e != ENOENT) ok = false;
      if (first) Step(2);
      first = false;
    }
  }
  if (!ok) return false;
  SyncPath(dir);
  Step(3);
  for (const std::string& n : obsolete) {
    const int16_t e = DelFile(dir + n);
    if (e != 0 && e != ENOENT) ok = false;
  }
  if (!ok) return false;
  Step(4);
  const int16_t e = RemoveDirectory(staging);
  if (e != 0 && e != ENOENT) return false;
  const int16_t m = DelFile(SwapMarker(path));
  if (m != 0 && m != ENOENT) return false;
  SyncPath(dir);
  return true;
}

}  // namespace

TTableSwapStep TableSwapStep = NoSwapStep;

std::string StagingDir(const std::string& path) {
  return DirOf(path) + "~" + NameOf(path) + ".new/";
}

std::string SwapMarker(const std::string& path) {
  return DirOf(path) + "~" + NameOf(path) + ".swp";
}

bool RemoveStaging(const std::string& path) {
  const std::string staging = StagingDir(path);
  std::vector<std::string> names;
  if (!ListFiles(staging, names)) return true;
  for (const std::string& n : names) DelFile(staging + n);
  const int16_t e = RemoveDirectory(staging);
  return e == 0 || e == ENOENT;
}

int16_t CommitTableSwap(const std::string& path, const std::vector<std::string>& obsolete) {
  for (const std::string& n : obsolete)
    if (!PlainName(n)) return EINVAL;
  const std::string staging = StagingDir(path);
  std::vector<std::string> staged;
  if (!ListFiles(staging, staged)) return ENOENT;
  // Everything staged reaches the disk before the marker makes it count.
  for (const std::string& n : staged)
    if (const int16_t e = SyncPath(staging + n); e != 0) return e;
  if (const int16_t e = SyncPath(staging); e != 0) return e;
  if (const int16_t e = WriteMarker(SwapMarker(path), obsolete); e != 0) return e;
  Step(1);
  CompleteSwap(path, obsolete);
  return 0;
}

bool FinishTableSwap(const std::string& path) {
  const std::string marker = SwapMarker(path);
  if (!Existiert(marker)) return true;
  std::vector<std::string> obsolete;
  if (!ReadMarker(marker, obsolete)) return false;
  return CompleteSwap(path, obsolete);
}

}  // namespace vdb
