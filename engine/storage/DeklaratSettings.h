// The engine's settings, paths and file names: the process-wide paths and
// sizes, the table files' extensions, file-name splitting and expansion, the
// private directory for temporary files, small whole-file services, the
// waits (with the time scale tests shorten) and password scrambling.
//
// All state here is process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbFileServices.h"
#include "engine/api/VdbWaits.h"
#include "engine/storage/DeklaratErrors.h"

namespace vdb {

// Process-wide settings. Set by StartDeklarat; afterwards changed only by the
// engine API and the lock layer. All paths are short strings (<= 255 bytes).
extern std::string LoadPath;    // the program's own directory, with a trailing '/'
extern std::string Name;        // scratch: base name left by the last F_Name
extern std::string Ext;         // scratch: extension left by the last F_Name (<= 16)
extern std::string LokalPfad;   // private directory for temporary files
extern std::string ProjectDir;  // project directory set through the engine API
extern int32_t DefIndPageSize;    // page size of new index files, bytes (4096)
extern int32_t DefBlobBlockSize;  // block size of new blob files, bytes (512)
extern bool CTRLU;      // the running bulk operation is to stop
extern bool MustBreak;  // breaks are enabled (true)
extern std::string GFName;  // file being worked on, for messages

constexpr int32_t kDefIndPageSize = 4096;
constexpr int32_t kDefBlobBlockSize = 512;
// Capacity of an extension returned by FSplit / kept in Ext.
constexpr size_t kExtMax = 16;
// FSplit keeps at most this many characters of an extension.
constexpr size_t kFSplitExtMax = 10;
// MakeOldIndexFileName keeps this many characters of the base name.
constexpr size_t kOldIndexBaseMax = 8;

// File extensions of the table files.
extern const std::string DatExt;     // ".dat" table data file
extern const std::string MmoExt;     // ".mmo" memo file
extern const std::string BlbExt;     // ".blb" blob file
extern const std::string RelExt;     // ".rel" relation table
extern const std::string IndExt;     // ".ind" user index
extern const std::string InrExt;     // ".inr" automatic index on the record-id column
extern const std::string IdExt;      // ".id"  index defined by the record-id column
extern const std::string InxExt;     // ".inx" link-column indexes: last letter -> digit
extern const std::string CinExt;     // ".cin" index-name file of level-1 tables
extern const std::string TraExt;     // ".tra" transaction journal
extern const std::string TmpIndExt;  // ".$$"  temporary index (a digit may follow)
extern const std::string TmpExt;     // ".$$$" other temporary files

// InxExt with its last letter replaced by the digit (0..9): the extension of
// the automatic index of a link column (".in3"). Raises EAssertionFailed for a
// digit outside 0..9.
std::string LinkIndexExt(int digit);

// Splits path: dir := the directory part with its trailing '/' (empty without
// one); of the file name, extension := the text from its first '.' on, at most
// kFSplitExtMax characters, baseName := the text before that '.'; without a
// '.' the extension is empty.
void FSplit(const std::string& path, std::string& dir, std::string& baseName,
            std::string& extension);
// The leading run of s made of name characters (Letter) and '/', ':', '.',
// '~'. The result is also left in StatStr.
std::string ExtractFileName(const std::string& s);
// FSplit of ExtractFileName(s) into the globals Name and Ext (directory
// dropped); returns Name.
std::string F_Name(const std::string& s);
// result := dir + F_Name(fileName) + extension, cut to 255. dir is used
// unchanged (it ends with '/' unless empty).
void MakeFileName(const std::string& dir, const std::string& fileName,
                  const std::string& extension, std::string& result);
// As MakeFileName with only the first kOldIndexBaseMax characters of the base
// name (index files of old tables).
void MakeOldIndexFileName(const std::string& dir, const std::string& fileName,
                          const std::string& extension, std::string& result);
// The absolute form of s against the current directory, with "." and ".."
// steps and repeated '/' removed (a trailing '/' stays); cut to 255.
void FExpand(const std::string& s, std::string& result);
// True when the extension of fileName (from the last '.' of its file name on,
// at most kExtMax characters) equals extension without regard to case.
bool TestExt(const std::string& fileName, const std::string& extension);
// s with '/' appended unless s is empty or ends with '/'.
void VdbIncludeTrailingDelimiter(const std::string& s, std::string& result);

// Directory for temporary files. LokalPfad when it is set; otherwise the
// per-user directory PrivateDirRoot + "vdb-<uid>/" (mode 0700, created on
// first use). That directory is refused when it exists but is not a directory
// owned by this user with exactly mode 0700 (or a symbolic link): result is
// then empty and the return false, so no temporary file lands in a place
// another user controls. Temporary files are created with CreateNewLowFile
// (O_EXCL, O_NOFOLLOW).
bool GetPrivateDir(std::string& result);
// Where GetPrivateDir makes the per-user directory: "/tmp/" (with a trailing
// '/'). Only tests change it.
extern std::string PrivateDirRoot;

// Small file services; they raise nothing. Existiert and ListFiles are
// public (engine/api/VdbFileServices.h).
// Deletes the file; 0 when deleted, else the system error number (a missing
// file gives ENOENT).
int16_t DelFile(const std::string& fileName);
// Renames a file; with replace an existing file of the new name is replaced
// in one step, else the rename is refused (EEXIST). 0 or the system error.
int16_t RenameFile(const std::string& from, const std::string& to, bool replace);
// Gives the file `from` the further name `to` (a hard link), never over an
// existing name (EEXIST). 0 or the system error.
int16_t LinkFile(const std::string& from, const std::string& to);
// Creates a directory (owner-only rights); 0 or the system error (EEXIST
// for an existing one).
int16_t MakeDirectory(const std::string& dir);
// Removes an empty directory; 0 or the system error.
int16_t RemoveDirectory(const std::string& dir);
// The entries of the directory at the name dir itself, never of one that a
// symbolic link there leads to: 0 with its plain files in `files` and every
// other entry (a directory, a symbolic link, a device) in `others`, each
// sorted; ENOENT when nothing is at the name; ENOTDIR when what is there is
// no directory (a symbolic link included); else the system error.
int16_t ListOwnDirectory(const std::string& dir, std::vector<std::string>& files,
                         std::vector<std::string>& others);
// Forces the file's (or directory's) contents to the disk; 0 or the system
// error.
int16_t SyncPath(const std::string& path);
// write: buffer's count bytes become the whole new content of the file
// (created with the table-file rights, or truncated). Otherwise reads the
// first count bytes (fewer when the file is shorter; not reported) into
// buffer. Result: the file layer's first I/O error, 0 on success; a failed
// read leaves the buffer unchanged.
int16_t ReadWriteFile(const std::string& fileName, bool write, void* buffer, uint16_t count);

// Waiting: Wait and the time scale (engine/api/VdbWaits.h).

// True when CTRLU is set.
bool UserBreak();

// Table passwords are stored scrambled: cut to kPasswordScrambleLen
// characters, reversed, each byte XORed with PasswordScrambleMask. The
// transform is its own inverse, so it serves for storing and for comparing.
// The mask is part of the table file format: tables scrambled under one mask
// open only under the same one.
constexpr size_t kPasswordScrambleLen = 10;
constexpr uint8_t kDefaultPasswordScrambleMask = 0xA5;
extern uint8_t PasswordScrambleMask;
void ScramblePassWord(std::string& password);

// Module start of the settings part of the declarations (called from
// StartDeklarat): program path, private directory and the settings' start
// values.
void StartDeklaratSettings();

}  // namespace vdb
