/*
 * Holds the engine's process-wide paths, sizes and flags, and the file-name and small file
 * services built on them. FSplit, ExtractFileName and F_Name pull a base name and an extension out
 * of a path: F_Name leaves them in the globals Name and Ext, and ExtractFileName leaves its result
 * in StatStr. MakeFileName then builds table file names from them. FExpand resolves a path against
 * the current directory, and GetPrivateDir picks or creates the owner-only directory for temporary
 * files. Deleting, renaming, linking and directory changes all pass through one helper and return
 * 0 or errno. StartDeklaratSettings sets the settings' start values from the running executable's
 * path.
 */
#include "engine/storage/DeklaratSettings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/VdbString.h"

namespace vdb {

std::string LoadPath;
std::string Name;
std::string Ext;
std::string LokalPfad;
std::string ProjectDir;
int32_t DefIndPageSize = kDefIndPageSize;
int32_t DefBlobBlockSize = kDefBlobBlockSize;
bool CTRLU = false;
bool MustBreak = true;
std::string GFName;
std::string PrivateDirRoot = "/tmp/";
uint8_t PasswordScrambleMask = kDefaultPasswordScrambleMask;

const std::string DatExt = ".dat";
const std::string MmoExt = ".mmo";
const std::string BlbExt = ".blb";
const std::string RelExt = ".rel";
const std::string IndExt = ".ind";
const std::string InrExt = ".inr";
const std::string IdExt = ".id";
const std::string InxExt = ".inx";
const std::string CinExt = ".cin";
const std::string TraExt = ".tra";
const std::string TmpIndExt = ".$$";
const std::string TmpExt = ".$$$";

namespace {

// Factor that Wait multiplies every wait by. SetTimeScale accepts only finite values of 0 or more,
// and 0 makes every wait return at once.
double gTimeScale = 1.0;

// The program's own path from the kernel's link to the running executable;
// empty when it cannot be read.
std::string OwnExecutablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no terminating NUL. A result that fills the whole buffer may be cut off, so it
  // is treated as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string LinkIndexExt(int digit) {
  Check(digit >= 0 && digit <= 9, "link index digit outside 0..9");
  std::string ext = InxExt;
  // Only the last character 'x' is replaced, so digit 3 gives ".in3".
  ext.back() = static_cast<char>('0' + digit);
  return ext;
}

void FSplit(const std::string& path, std::string& dir, std::string& baseName,
            std::string& extension) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string d = path.substr(0, nameStart);
  const std::string file = path.substr(nameStart);
  // The dot is searched only in the file part, and the first dot counts. So "/a.b/tab.x.dat" gives
  // dir "/a.b/", base "tab" and extension ".x.dat".
  const size_t dot = file.find('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  if (ext.size() > kFSplitExtMax) ext.resize(kFSplitExtMax);
  CutShortString(d);
  CutShortString(base);
  dir = std::move(d);
  baseName = std::move(base);
  extension = std::move(ext);
}

std::string ExtractFileName(const std::string& s) {
  size_t n = 0;
  while (n < s.size()) {
    const char c = s[n];
    // Stops at the first other character, so "data/t1.dat rest" yields "data/t1.dat" because the
    // blank ends it.
    if (!(Letter(c) || c == '/' || c == ':' || c == '.' || c == '~')) break;
    ++n;
  }
  StatStr = s.substr(0, n);
  CutShortString(StatStr);
  return StatStr;
}

std::string F_Name(const std::string& s) {
  std::string dir;
  // Each call overwrites the globals Name and Ext. A value read from them belongs to the latest
  // F_Name, MakeFileName or MakeOldIndexFileName.
  FSplit(ExtractFileName(s), dir, Name, Ext);
  return Name;
}

void MakeFileName(const std::string& dir, const std::string& fileName,
                  const std::string& extension, std::string& result) {
  // F_Name drops any directory given in fileName, so only dir decides where the file lies.
  std::string r = dir + F_Name(fileName) + extension;
  CutShortString(r);
  result = std::move(r);
}

void MakeOldIndexFileName(const std::string& dir, const std::string& fileName,
                          const std::string& extension, std::string& result) {
  std::string base = F_Name(fileName);
  // For example "customers" becomes "customer" before the extension is added.
  if (base.size() > kOldIndexBaseMax) base.resize(kOldIndexBaseMax);
  std::string r = dir + base + extension;
  CutShortString(r);
  result = std::move(r);
}

void FExpand(const std::string& s, std::string& result) {
  std::string full;
  if (!s.empty() && s[0] == '/') {
    full = s;
  } else {
    char cwd[4096];
    // When getcwd fails, the relative path is resolved against the root instead.
    full = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string("/");
    full += '/';
    full += s;
  }
  // Walk the steps; "." is dropped, ".." removes the step before it (never
  // above the root).
  std::vector<std::string> steps;
  size_t i = 0;
  // The bound i <= size also visits the empty step after a final '/', and the loop ends once j + 1
  // passes the end. For example "/a/./b/../c" leaves the steps a and c, giving "/a/c".
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const std::string step = full.substr(i, j - i);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    i = j + 1;
  }
  std::string r = "/";
  for (size_t k = 0; k < steps.size(); ++k) {
    if (k > 0) r += '/';
    r += steps[k];
  }
  // The walk drops a trailing '/', so it is restored when s named a directory. With cwd "/home/u",
  // "." gives "/home/u/". The root "/" is not doubled.
  const bool trailing = !s.empty() && (s.back() == '/' || s == "." || s == ".." ||
                                       s.ends_with("/.") || s.ends_with("/.."));
  if (trailing && r.back() != '/') r += '/';
  CutShortString(r);
  result = std::move(r);
}

bool TestExt(const std::string& fileName, const std::string& extension) {
  const size_t slash = fileName.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The last dot counts here, unlike FSplit, and only inside the file name. "x.tar.gz" gives
  // ".gz"; "/a.b/c" has no extension.
  const size_t dot = fileName.rfind('.');
  std::string ext;
  if (dot != std::string::npos && dot >= nameStart) ext = fileName.substr(dot);
  if (ext.size() > kExtMax) ext.resize(kExtMax);
  return StrCmpIAnsi(ext, extension) == 0;
}

void VdbIncludeTrailingDelimiter(const std::string& s, std::string& result) {
  // An empty s stays empty rather than becoming the root "/".
  if (s.empty() || s.back() == '/') {
    result = s;
  } else {
    result = s + '/';
    CutShortString(result);
  }
}

bool GetPrivateDir(std::string& result) {
  // A LokalPfad that is set is used without any check of its owner or mode.
  if (!LokalPfad.empty()) {
    VdbIncludeTrailingDelimiter(LokalPfad, result);
    return true;
  }
  std::string root;
  VdbIncludeTrailingDelimiter(PrivateDirRoot, root);
  const uid_t uid = ::geteuid();
  // For example uid 1000 gives "/tmp/vdb-1000".
  std::string dir = root + "vdb-" + std::to_string(uid);
  // mkdir never follows a link at the name; a directory made here is ours.
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
  struct stat st {};
  // lstat: a symbolic link in place of the directory is refused, not followed.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
      (st.st_mode & 07777) != 0700) {
    result.clear();
    return false;
  }
  result = dir + '/';
  CutShortString(result);
  return true;
}

bool Existiert(const std::string& fileName) {
  // c_str would end the name at an embedded NUL and so name another file. A directory counts as
  // not existing.
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

bool UsablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

// One change of the names in a directory, through the file layer's seam:
// 0 or the system error.
int16_t ChangeName(LowFileIo::NameChange op, const std::string& from, const std::string& to) {
  LowFileIo* io = DefaultLowFileIo();
  const int r = io != nullptr ? io->ChangeName(op, from.c_str(), to.c_str())
                              : LowFileIo::SystemChangeName(op, from.c_str(), to.c_str());
  // Only whether r is nonzero is used; the error code is read from errno right after the call.
  return r == 0 ? 0 : static_cast<int16_t>(errno);
}

}  // namespace

int16_t DelFile(const std::string& fileName) {
  // An empty name gives ENOENT without any system call.
  if (fileName.empty()) return ENOENT;
  if (fileName.find('\0') != std::string::npos) return EINVAL;
  return ChangeName(LowFileIo::NameChange::Unlink, fileName, std::string());
}

int16_t RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (!UsablePath(from) || !UsablePath(to)) return EINVAL;
  using enum LowFileIo::NameChange;
  if (replace) return ChangeName(Rename, from, to);
  // Without replacing: a hard link fails on an existing name, so no moment
  // passes in which a file of the new name could be overwritten.
  if (const int16_t err = ChangeName(Link, from, to); err != 0) return err;
  if (const int16_t err = ChangeName(Unlink, from, std::string()); err != 0) {
    // When the old name cannot be removed, the new link is taken away again, so the file keeps
    // only its old name. The error of this undo is ignored.
    ChangeName(Unlink, to, std::string());
    return err;
  }
  return 0;
}

int16_t LinkFile(const std::string& from, const std::string& to) {
  if (!UsablePath(from) || !UsablePath(to)) return EINVAL;
  return ChangeName(LowFileIo::NameChange::Link, from, to);
}

int16_t MakeDirectory(const std::string& dir) {
  if (!UsablePath(dir)) return EINVAL;
  return ChangeName(LowFileIo::NameChange::MakeDir, dir, std::string());
}

int16_t RemoveDirectory(const std::string& dir) {
  if (!UsablePath(dir)) return EINVAL;
  return ChangeName(LowFileIo::NameChange::RemoveDir, dir, std::string());
}

bool ListFiles(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  if (!UsablePath(dir)) return false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  std::string base = dir;
  // lstat does not follow links, so a symbolic link to a regular file is not listed. The names are
  // sorted so the order does not depend on the directory.
  if (base.back() != '/') base += '/';
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

int16_t ListOwnDirectory(const std::string& dir, std::vector<std::string>& files,
                         std::vector<std::string>& others) {
  files.clear();
  others.clear();
  if (!UsablePath(dir)) return EINVAL;
  // A trailing '/' would make the open follow a link at the name.
  std::string name = dir;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW on a symbolic link fails with ELOOP, which is reported as ENOTDIR as the header
  // promises.
  if (fd < 0) return static_cast<int16_t>(errno == ELOOP ? ENOTDIR : errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int16_t err = static_cast<int16_t>(errno);
    ::close(fd);
    return err;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st {};
    const bool plain =
        ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    (plain ? files : others).push_back(entry);
  }
  ::closedir(d);  // closes fd
  std::sort(files.begin(), files.end());
  std::sort(others.begin(), others.end());
  return 0;
}

int16_t SyncPath(const std::string& path) {
  if (!UsablePath(path)) return EINVAL;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<int16_t>(errno);
  // errno is read before close, so close cannot change the reported error.
  const int16_t err = ::fsync(fd) == 0 ? 0 : static_cast<int16_t>(errno);
  ::close(fd);
  return err;
}

int16_t ReadWriteFile(const std::string& fileName, bool write, void* buffer, uint16_t count) {
  LowFile f;
  // The first failure closes the file and is the result.
  auto failed = [&f](IoStatus s) {
    (void)CloseFile(f);
    return s.Code();
  };
  if (write) {
    if (const IoStatus created = CreateTruncated(f, fileName, kModeReadWrite, kTableFileRights);
        !created.Ok())
      return created.Code();
    // With count 0 the file is left created or truncated to empty.
    if (count > 0)
      if (const IoStatus written = WriteAt(f, 0, count, buffer, 0); !written.Ok())
        return failed(written);
  } else {
    if (const IoStatus opened = OpenExisting(f, fileName, kModeReadOnly); !opened.Ok())
      return opened.Code();
    int64_t size = 0;
    if (const IoStatus sized = SizeOfFile(f, size); !sized.Ok()) return failed(sized);
    // For a 100-byte file and count 512, n is 100, and buffer bytes from 100 on are left
    // untouched.
    const uint16_t n = static_cast<uint16_t>(size < count ? size : count);
    if (n > 0) {
      // Read into a scratch block so that a failed read leaves buffer as it was.
      std::vector<uint8_t> block(n);
      if (const IoStatus read = ReadAt(f, 0, n, block.data(), 0); !read.Ok()) return failed(read);
      std::copy(block.begin(), block.end(), static_cast<uint8_t*>(buffer));
    }
  }
  // A failing close is the result even after a successful write.
  return CloseFile(f).Code();
}

void Wait(int32_t ms) {
  if (ms <= 0) return;
  // For example 1500 ms at scale 0.01 is 15 ms: tv_sec 0 and tv_nsec 15,000,000.
  const double scaled = static_cast<double>(ms) * gTimeScale;
  if (!(scaled > 0.0)) return;
  const double secs = scaled / 1000.0;
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(secs);
  left.tv_nsec = static_cast<long>((secs - static_cast<double>(left.tv_sec)) * 1e9);
  // A wait that rounds to nothing returns without a system call.
  if (left.tv_sec == 0 && left.tv_nsec == 0) return;
  struct timespec rest {};
  while (::nanosleep(&left, &rest) != 0 && errno == EINTR) left = rest;
}

void SetTimeScale(double scale) {
  if (std::isfinite(scale) && scale >= 0.0) gTimeScale = scale;
}

double GetTimeScale() { return gTimeScale; }

bool UserBreak() { return CTRLU; }

void ScramblePassWord(std::string& password) {
  // Cut first, so only the first 10 characters affect the result. "abc" becomes "cba" with each
  // byte XORed with the mask.
  if (password.size() > kPasswordScrambleLen) password.resize(kPasswordScrambleLen);
  std::reverse(password.begin(), password.end());
  for (char& c : password) c = static_cast<char>(static_cast<uint8_t>(c) ^ PasswordScrambleMask);
}

void StartDeklaratSettings() {
  std::string full;
  const std::string exe = OwnExecutablePath();
  // Without the executable's path, "./" expands to the current directory with a trailing '/', and
  // that becomes LoadPath whole. Otherwise FSplit takes the directory part, which ends with '/'.
  FExpand(exe.empty() ? std::string("./") : exe, full);
  if (exe.empty()) {
    LoadPath = full;
    Name.clear();
    Ext.clear();
  } else {
    FSplit(full, LoadPath, Name, Ext);
  }
  // LoadPath is never empty here, so LokalPfad is set. GetPrivateDir then returns it and does not
  // make the per-user directory unless LokalPfad is cleared later.
  VdbIncludeTrailingDelimiter(LoadPath, LokalPfad);
  ProjectDir.clear();
  SetDecimalChar(',');
  MustBreak = true;
  CTRLU = false;
  FilesOffen = 0;
  GFName.clear();
  DefIndPageSize = kDefIndPageSize;
  DefBlobBlockSize = kDefBlobBlockSize;
}

}  // namespace vdb
