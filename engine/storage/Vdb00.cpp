#include "engine/storage/Vdb00.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/RecordBlocks.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Module state.

uint8_t IndexResult = 0;
int16_t IndexError = 0;
const bool OpenLate = true;

namespace {

// Insertions and deletions take the table's write lock; false while an index
// is built under the read lock.
bool InsertLock = true;
// Set before an insertion, cleared by IndexLess when it meets two keys with
// equal parts.
bool Distinct = true;
// The bound text of the last SetFirstInd / SetLastInd.
std::string BoundText;

// The cache of link display texts of one table: 50 (link value, text)
// entries filled round-robin.
constexpr int kLinkTextCacheSize = 50;
struct TLinkTextCache {
  std::array<int32_t, kLinkTextCacheSize> Value{};
  std::array<std::optional<std::string>, kLinkTextCacheSize> Text{};
  int Next = 0;
  // Some entry was stored since the cache was last emptied (every write
  // empties it, and most tables never fill it).
  bool Filled = false;
};
std::array<TLinkTextCache, kMaxTables + 1> LinkTexts;

constexpr int32_t kMaxInt = 2147483647;

// ---------------------------------------------------------------------------
// The lock layer (for a table that is not shared each routine succeeds at
// once without doing anything).

void LockRead(FNr t) { WaitRead(t); }
void UnlockRead(FNr t) { EndRead(t); }
void LockWrite(FNr t) { WaitWrite(t); }
void UnlockWrite(FNr t) { EndWrite(t); }
// The exclusive write test: only this station uses the table.
bool LockWriteSole(FNr t) { return Check1Write(t); }
// Keeps this station alive during long sorts and tree operations.
void KeepAlive() { SendFilesFromLoop(); }
void NoteOtherChanges(FNr t) { CheckUpdate(t); }
void FlushChangeState(FNr t) { FlushNet(t); }

// ---------------------------------------------------------------------------
// Settings of the declarations used here.

std::string PrivateDirectory();
int32_t IndexPageSizeSetting();
void NoteFileName(const std::string& name);

// ---------------------------------------------------------------------------
// Little-endian fields.

// ---------------------------------------------------------------------------
// Tables and descriptors.

TVdbRelation* Table(FNr t) { return TableInSlot(t); }

IndexDescriptor* Desc(FNr t, unsigned i) {
  TVdbRelation* rel = Table(t);
  if (rel == nullptr || i >= kMaxIndexes) return nullptr;
  return rel->Indexes[i];
}

uint8_t FirstIndex(const TVdbRelation& rel) { return rel.HasAutoInc ? 0 : 1; }

std::span<const TColumnDefinition> Cols(const TVdbRelation& rel) {
  return std::span<const TColumnDefinition>(rel.Columns);
}

// The table's record count as the header holds it now; the descriptor's
// count when it cannot be read. A table no other station opens has its
// count in the descriptor: the header may lag behind it (appends made
// without notification write the count only at the next flush), and
// reading it back would lose those records.
int32_t HeaderRecordCount(FNr t) {
  TVdbRelation& rel = *DF[t];
  // Held writes: the header's count is the one a held flush owes it.
  if (const TVdbRelation* base = rel.Shared ? HoldingBase(t) : nullptr;
      base != nullptr && base->CountOwed) {
    rel.RecordCount = base->OwedCount;
    return rel.RecordCount;
  }
  if (rel.DataFile == nullptr || !rel.Shared) return rel.RecordCount;
  uint8_t b[4];
  ReadNBytes(*rel.DataFile, GetFilePosRecordCount(t), 4, b, 0);
  if (IO_Error == 0) (void)TakeRecordCount(t, DecodeInt32(b));
  return rel.RecordCount;
}

// Reads record n into buf (RecordSize bytes) straight from the data file.
int16_t ReadRecordDirect(FNr t, int32_t n, uint8_t* buf) {
  TVdbRelation& rel = *DF[t];
  if (n <= 0 || rel.DataFile == nullptr) {
    std::memset(buf, 0, rel.RecordSize);
    IO_Error = n <= 0 ? 0 : kIoReadError;
    return IO_Error;
  }
  ReadNBytes(*rel.DataFile, RecordPos(rel, n), rel.RecordSize, buf, rel.CipherKey);
  return IO_Error;
}

bool IsTempIndexName(const std::string& name) { return name.find(".$$") != std::string::npos; }

// Extension of a file name from its last '.', empty without one.
std::string LastExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Caps(a[i]) != Caps(b[i])) return false;
  return true;
}

// Frees descriptor i and moves the later ones down; the index count drops.
void RemoveDescriptor(TVdbRelation& rel, unsigned i) {
  IndexDescriptor* d = rel.Indexes[i];
  if (d != nullptr && d->Tree != nullptr) CloseTree(d->Tree, d->Description.data(),
                                                    kIndexDescriptionSize, false);
  delete d;
  for (unsigned j = i; j + 1 < kMaxIndexes; ++j) rel.Indexes[j] = rel.Indexes[j + 1];
  rel.Indexes[kMaxIndexes - 1] = nullptr;
  if (rel.LastIndex > 0 && i <= rel.LastIndex) --rel.LastIndex;
}

// ---------------------------------------------------------------------------
// Hook defaults.

void DefaultIndexWert(FNr, const std::string&, uint8_t*, int16_t& err, bool) { err = 0; }
int16_t DefaultDoGetVar(uint16_t, uint16_t, void*, uint16_t&, uint16_t&) { return 0; }
bool DefaultGleicheFormel(FNr, const std::string& a, const std::string& b) { return a == b; }
int16_t DefaultGetRec(FNr t, int32_t n) {
  TVdbRelation* rel = Table(t);
  if (rel == nullptr) return kIoReadError;
  NewDat(t);
  return ReadRecordDirect(t, n, rel->RecordBuffer);
}

}  // namespace

TIndexWert IndexWert = DefaultIndexWert;
TDoGetVar DoGetVar = DefaultDoGetVar;
TGleicheFormel GleicheFormel = DefaultGleicheFormel;
TGetRec GetRec = DefaultGetRec;
TGetLinkString GetLinkString = IdLinkString;
TProgress ProgressDefault = SilentProgress;

int16_t SilentProgress(int32_t, int32_t) { return 0; }

void StartVdb00() {
  ProgressDefault = SilentProgress;
  Regeneriere = RebuildIndexes;
  InsertLock = true;
  Distinct = true;
  BoundText.clear();
  for (FNr t = 0; t <= kMaxTables; ++t) LinkTexts[t] = TLinkTextCache{};
}

// ---------------------------------------------------------------------------
// Definitions, descriptors and key records.

int16_t PartColumn(const uint8_t* def, int i) {
  return static_cast<int16_t>(DecodeFixed16(def + (i - 1) * 5));
}
uint16_t PartLength(const uint8_t* def, int i) { return DecodeFixed16(def + (i - 1) * 5 + 2); }
uint8_t PartType(const uint8_t* def, int i) { return def[(i - 1) * 5 + 4]; }
void SetPart(uint8_t* def, int i, int16_t column, uint16_t length, uint8_t type) {
  uint8_t* p = def + (i - 1) * 5;
  EncodeFixed16(p, static_cast<uint16_t>(column));
  EncodeFixed16(p + 2, length);
  p[4] = type;
}

std::string ComputedKeyText(const uint8_t* def) {
  uint8_t len = std::min<uint8_t>(def[10], 39);
  return std::string(reinterpret_cast<const char*>(def + 11), len);
}

void SetComputedKeyText(uint8_t* def, const std::string& text) {
  std::memset(def + 10, 0, 40);
  size_t len = std::min<size_t>(text.size(), 39);
  def[10] = static_cast<uint8_t>(len);
  std::memcpy(def + 11, text.data(), len);
}

int32_t IndexDescriptor::RecordCount() const { return DecodeInt32(Description.data() + 51); }
void IndexDescriptor::SetRecordCount(int32_t v) { EncodeInt32(Description.data() + 51, v); }
uint16_t IndexDescriptor::KeySize() const { return DecodeFixed16(Description.data() + 55); }
void IndexDescriptor::SetKeySize(uint16_t v) { EncodeFixed16(Description.data() + 55, v); }

void KeyToBytes(const Index& key, uint8_t* out) {
  EncodeInt32(out, key.RecNo);
  std::memcpy(out + 4, key.Key.data(), key.Key.size());
}

void BytesToKey(const uint8_t* in, Index& key) {
  key.RecNo = DecodeInt32(in);
  std::memcpy(key.Key.data(), in + 4, key.Key.size());
}

void CalcIndSize(const uint8_t* def, uint16_t& size) {
  uint32_t s = 4;
  for (int i = 1; i <= kKeyParts && PartColumn(def, i) != 0; ++i) s += PartLength(def, i);
  size = static_cast<uint16_t>(std::min<uint32_t>(s, 0xFFFF));
}

bool IsUsableIndexFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  std::string ext = LastExtension(name);
  if (ext.empty()) return false;
  std::string up = ext;
  ToUpperL(up);
  // A temporary index of a table opened implicitly for a link keeps ".$$$".
  if (up == ".IND" || up == ".INR" || up == ".ID" || up == ".$$$") return true;
  // ".in" or ".$$" followed by one character of code 48 + k (the k-th link
  // column or temporary index, k at most 15).
  if (up.size() == 4 && (up.compare(0, 3, ".IN") == 0 || up.compare(0, 3, ".$$") == 0)) {
    unsigned char c = static_cast<unsigned char>(ext[3]);
    return c >= 48 && c <= 48 + 15;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Descriptors.

void NewInd(TVdbRelation& rel, uint8_t indexNo, const std::string& name, const std::string& ext,
            int16_t& err) {
  err = 0;
  if (indexNo >= kMaxIndexes) {
    err = 1;
    return;
  }
  IndexDescriptor*& slot = rel.Indexes[indexNo];
  if (slot == nullptr) {
    slot = new (std::nothrow) IndexDescriptor;
    if (slot == nullptr) {
      err = 1;
      return;
    }
  } else {
    if (slot->Tree != nullptr)
      CloseTree(slot->Tree, slot->Description.data(), kIndexDescriptionSize, false);
    *slot = IndexDescriptor{};
  }
  slot->Level = rel.Level;
  // The base name: without directory, up to the first '.'.
  std::string base = name;
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  std::string file;
  if (rel.Level >= 2)
    file = base.substr(0, 40) + ext;
  else
    file = base.substr(0, 8) + ext.substr(0, 4);
  if (file.size() > kIndexFileNameMax) file.resize(kIndexFileNameMax);
  slot->FileName = file;
}

uint8_t NormIndFiles(TVdbRelation& rel) {
  int16_t err = 0;
  uint8_t last = 0;
  uint8_t next = 0;
  if (rel.HasAutoInc) {
    NewInd(rel, 0, rel.FileName, ".inr", err);
    if (err == 0) {
      IndexDescriptor& d = *rel.Indexes[0];
      SetPart(d.Def(), 1, static_cast<int16_t>(rel.AutoIncColumn), 4, kColAutoInc);
    }
    NewInd(rel, 1, rel.FileName, ".id", err);
    if (err == 0) {
      IndexDescriptor& d = *rel.Indexes[1];
      std::memcpy(d.Def(), rel.AutoIncIndication.data(), kIndexDefinitionSize);
      if (rel.IdIndexUnique) {
        d.Unique = true;
        SetPart(d.Def(), kKeyParts, 0, 0, kUniqueMarkType);
      }
    }
    last = 1;
    next = 2;
  } else {
    next = 1;
  }
  int k = 0;
  for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
    const TColumnDefinition& col = rel.Columns[c - 1];
    if (col.DataType != kColLink || col.Width == 0 || (col.ColumnFlags & kFlagByType) != 0)
      continue;
    if (next >= kMaxIndexes) break;
    ++k;
    std::string ext = ".inx";
    ext[3] = static_cast<char>(48 + k);
    NewInd(rel, next, rel.FileName, ext, err);
    if (err == 0) SetPart(rel.Indexes[next]->Def(), 1, static_cast<int16_t>(c), 4, kColLink);
    last = next;
    ++next;
  }
  rel.LastAutoIndex = last;
  if (rel.LastIndex < last) rel.LastIndex = last;
  return last;
}

void GetIndPath(FNr fileNo, uint8_t indexNo, std::string& path, uint8_t& mode) {
  path.clear();
  mode = 0;
  TVdbRelation* rel = Table(fileNo);
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (rel == nullptr || d == nullptr) return;
  mode = rel->FileMode;
  // A name that is not a plain index file name never becomes a path: such an
  // index is never opened, created or deleted.
  if (!IsUsableIndexFileName(d->FileName)) return;
  if (d->Staged) {
    path = StagedIndexPath(*rel, d->FileName);
    return;
  }
  if (IsTempIndexName(d->FileName)) {
    mode = kModeReadWrite;
    bool implicit = rel->Owner != 0;
    if (implicit || !rel->Shared) {
      std::string dir = PrivateDirectory();
      if (!dir.empty()) path = dir + d->FileName;
      return;
    }
  }
  path = rel->Directory + d->FileName;
}

void FatalIndexError(FNr fileNo, uint8_t indexNo) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  std::string name = d != nullptr ? d->FileName : std::string();
  NoteFileName(name);
  SetLastError(95, name);
}

void ForgetIDInfos(FNr fileNo) {
  if (fileNo > kMaxTables) return;
  TLinkTextCache& c = LinkTexts[fileNo];
  if (!c.Filled) return;
  c.Value.fill(0);
  for (auto& t : c.Text) t.reset();
  c.Filled = false;
}

// ---------------------------------------------------------------------------
// Definition check.

namespace {

bool DefinitionMatches(TVdbRelation& rel, IndexDescriptor& d) {
  uint8_t* def = d.Def();
  uint32_t total = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    uint8_t type = PartType(def, i);
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    bool variable = col != kPartComputed && (c & kPartVariable) != 0;
    if (type == kColBlob && col != kPartComputed && !variable && c >= 1 &&
        c <= rel.Columns.size() && rel.Columns[c - 1].Size >= 10) {
      SetPart(def, i, col, PartLength(def, i), kColString);
      type = kColString;
    }
    if (col != kPartComputed && type != kPartLink && !variable) {
      if (c < 1 || c > rel.Columns.size()) return false;
      if (type != rel.Columns[c - 1].DataType) return false;
    }
    total += PartLength(def, i);
  }
  return total >= 1 && total <= kMaxKeyBytes;
}

// After a successful open: blob parts of more than 10 bytes read as strings;
// the unique flag follows part 10.
void AfterOpen(IndexDescriptor& d) {
  uint8_t* def = d.Def();
  for (int i = 1; i <= kKeyParts && PartColumn(def, i) != 0; ++i)
    if (PartType(def, i) == kColBlob && PartLength(def, i) > 10)
      SetPart(def, i, PartColumn(def, i), PartLength(def, i), kColString);
  d.Unique = PartColumn(def, kKeyParts) == 0 && PartLength(def, kKeyParts) == 0 &&
             PartType(def, kKeyParts) == kUniqueMarkType;
  d.Open = true;
}

int16_t CreateIndexFile(FNr fileNo, uint8_t indexNo);
bool IndexSearchKeys(const uint8_t* keys, size_t stride, uint32_t n, const void* key,
                     void* description, void*, TKeySearch& out);

// True when an open or read of the tree at path that failed is the
// device's failure: the file is not absent (NameAbsent) and cannot be
// opened or measured now, or it holds a tree's header and description. A
// missing file or one cut short is damage.
bool TreeUnreachable(const std::string& path) {
  LowFile f;
  if (!OpenExisting(f, path, kModeReadOnly).Ok()) return !NameAbsent(path);
  int64_t size = 0;
  const bool measured = SizeOfFile(f, size).Ok();
  (void)CloseFile(f);
  return !measured || size >= static_cast<int64_t>(kTreeHeaderSize + kIndexDescriptionSize);
}

// A failure of the file layer (a read, a write, an open): the device's, not
// the index's. Tree codes of the index's own are 1 and below.
bool DeviceFailure(int16_t treeError) { return treeError > kTreeDamaged; }

// Opens index i of table t when it is neither open nor failed before:
// recreates a missing automatic index, rebuilds a stale or mismatched one,
// and marks the descriptor open or failed. An index whose file is there but
// cannot be opened or read (a failing device), or whose rebuild the device
// failed, is neither recreated nor marked failed: its next use tries again.
// A descriptor closed with the damaged mark (a rebuild that could not
// start) is rebuilt, whatever the file holds. The TreeError value of the
// outcome (0: open).
int16_t OpenIndexFile(FNr t, uint8_t i, bool checkCount) {
  TVdbRelation& rel = *DF[t];
  IndexDescriptor& d = *rel.Indexes[i];
  std::string path;
  uint8_t mode = 0;
  GetIndPath(t, i, path, mode);
  if (path.empty()) {
    d.Failed = true;
    FatalIndexError(t, i);
    return kTreeDamaged;
  }
  int16_t err = 0;
  int32_t count = 0;
  const bool markedHere = d.RecordCount() == INT32_MIN;
  // An opening without write rights writes nothing: an index it would have
  // to make, put in place or rebuild counts as absent for it.
  const bool writable = (mode & kModeAccessMask) != kModeReadOnly;
  {
    // Opening the tree may raise (the file layer's descriptor budget).
    ScopedReadLock lock(t);
    err = TreeOpen(d.Tree, path, IndexLess, &rel.StringCompare, d.Description.data(),
                   kIndexDescriptionSize, mode);
    if (d.Tree != nullptr) d.Tree->SearchKeys = IndexSearchKeys;
    // Without write rights nothing rebuilds an index whose count is off
    // later: it is checked at every opening of it.
    checkCount = checkCount || !writable;
    count = checkCount ? HeaderRecordCount(t) : rel.RecordCount;
    // A user index whose creation or deletion was cut off between its
    // naming in the header and its rename lies whole under its staging
    // name: it is put in place.
    if (d.Tree == nullptr && err == kIoReadError && !d.Staged && writable &&
        EqualNoCase(LastExtension(d.FileName), ".ind") && !NameTaken(path) &&
        RenameFile(StagedIndexPath(rel, d.FileName), path, false) == 0) {
      err = TreeOpen(d.Tree, path, IndexLess, &rel.StringCompare, d.Description.data(),
                     kIndexDescriptionSize, mode);
      if (d.Tree != nullptr) d.Tree->SearchKeys = IndexSearchKeys;
    } else if (d.Tree != nullptr && !d.Staged && writable &&
               EqualNoCase(LastExtension(d.FileName), ".ind")) {
      // That rename cut off between its link and its unlink leaves the
      // index under both names: the staging name goes. Under the read lock
      // no creation or deletion of the index runs (both hold the write
      // lock), so a second link is nobody's work in progress.
      const std::string staged = StagedIndexPath(rel, d.FileName);
      if (NameTaken(staged) && IdentityOf(staged) == IdentityOf(path)) (void)DelFile(staged);
    }
  }
  // The stored key size must be the tree's key length and 4 + the lengths of
  // the key parts (key comparison reads every part), and keys must fit a key
  // record; anything else is a damaged index.
  uint16_t partsSize = 0;
  if (d.Tree != nullptr) CalcIndSize(d.Def(), partsSize);
  if (d.Tree != nullptr &&
      (d.Tree->Header.KeyLength != d.KeySize() || d.KeySize() > kKeyRecordSize ||
       d.KeySize() < 4 || partsSize != d.KeySize())) {
    (void)TreeClose(d.Tree, d.Description.data(), kIndexDescriptionSize, false);
    err = kTreeDamaged;
  }
  bool created = false;
  bool automatic = !EqualNoCase(LastExtension(d.FileName), ".ind");
  // A file the layer could not open or read for any reason but its absence
  // (a failing device, a permission taken away) is neither made anew nor
  // given up.
  bool unreadable = d.Tree == nullptr && DeviceFailure(err) && TreeUnreachable(path);
  if (d.Tree == nullptr && err == kIoReadError && !unreadable && automatic && writable &&
      PartColumn(d.Def(), 1) != 0) {
    err = CreateIndexFile(t, i);
    created = d.Tree != nullptr;
  }
  if (d.Tree != nullptr) {
    // A stored key count that leaves no room to count a key in or out is
    // damaged: the index is rebuilt like a stale one.
    bool stale = (checkCount && count >= 0 && count != d.RecordCount()) || markedHere ||
                 d.RecordCount() == INT32_MAX || d.RecordCount() == INT32_MIN;
    if ((stale || !DefinitionMatches(rel, d)) && !writable) {
      (void)TreeClose(d.Tree, d.Description.data(), kIndexDescriptionSize, false);
      err = kTreeDamaged;
    } else if (stale || created || !DefinitionMatches(rel, d)) {
      // A mark this process set itself (a rebuild that the device stopped)
      // was reported with the failure that stopped it.
      if (!markedHere) DoError(13);
      d.Open = true;
      const FailedIoWatch building;
      ErzeugeIndexFile(t, i, true, SilentProgress, 0, 0);  // its outcome in TreeError
      err = TreeError;
      if (err != 0) {
        // A build that a failed read or write stopped (of the index or of
        // the lock layer's files) leaves an index to build again, not a
        // damaged one to give up.
        unreadable = DeviceFailure(err) || building.Failed();
        Schliesse_Index(t, i, false);
        // Unbuilt, it keeps its damaged mark: built at its next opening.
        d.SetRecordCount(INT32_MIN);
        err = kTreeDamaged;
      }
    }
  }
  if (d.Tree != nullptr && err == 0) {
    AfterOpen(d);
  } else {
    d.Open = false;
    d.Failed = !unreadable;
    if (markedHere) d.SetRecordCount(INT32_MIN);
  }
  return err;
}

// Creates the index file of a descriptor (an empty tree). The TreeError
// value of the outcome.
int16_t CreateIndexFile(FNr fileNo, uint8_t indexNo) {
  TVdbRelation* rel = Table(fileNo);
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (rel == nullptr || d == nullptr) return kTreeDamaged;
  std::string path;
  uint8_t mode = 0;
  GetIndPath(fileNo, indexNo, path, mode);
  if (path.empty()) {
    d->Failed = true;
    FatalIndexError(fileNo, indexNo);
    return kTreeDamaged;
  }
  if (d->Tree != nullptr)
    (void)TreeClose(d->Tree, d->Description.data(), kIndexDescriptionSize, false);
  d->SetRecordCount(HeaderRecordCount(fileNo));
  uint16_t size = 0;
  CalcIndSize(d->Def(), size);
  d->SetKeySize(size);
  if (size > kKeyRecordSize) return kTreePageTooSmall;
  int32_t pageSize = IndexPageSizeSetting();
  if (size == 8) pageSize = pageSize > 4096 ? pageSize / 8 : 512;
  if (d->Unique) SetPart(d->Def(), kKeyParts, 0, 0, kUniqueMarkType);
  const int16_t err = TreeCreate(d->Tree, path, pageSize, size, IndexLess, &rel->StringCompare,
                                 d->Description.data(), kIndexDescriptionSize, mode);
  if (d->Tree != nullptr) {
    d->Tree->SearchKeys = IndexSearchKeys;
    d->Open = true;
    d->Failed = false;
  }
  return err;
}

}  // namespace

bool OpenIndexOnDemand(FNr fileNo, uint8_t indexNo, bool checkCount) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d == nullptr) return false;
  if (!d->Open && !d->Failed) {
    TreeError = OpenIndexFile(fileNo, indexNo, checkCount);
    if (d->Open && d->Tree != nullptr && HoldsWritesBack(fileNo))
      (void)TreeHoldWrites(*d->Tree, true);
  }
  return d->Open;
}

void Schliesse_Index(FNr fileNo, uint8_t indexNo, bool flush) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d == nullptr || !d->Open) return;
  int32_t count = HeaderRecordCount(fileNo);
  if (count >= 0) d->SetRecordCount(count);
  if (d->Tree != nullptr) {
    CloseTree(d->Tree, d->Description.data(), kIndexDescriptionSize, flush);
    if (TreeError != 0) SetLastError(10, d->FileName);
  }
  d->Open = false;
}

void Erzeuge_Index(FNr fileNo, uint8_t indexNo) { TreeError = CreateIndexFile(fileNo, indexNo); }

// ---------------------------------------------------------------------------
// Keys: building.

namespace {

// A typed number of the language (a double in machine order) into the key in
// the stored form, a negative zero as zero (as a float column stores it).
void PutTypedNumber(uint8_t* dst, const uint8_t* typed, uint16_t len) {
  double v;
  std::memcpy(&v, typed, sizeof v);
  uint8_t b[8];
  EncodeDouble(b, ColumnFloat(v));
  std::memcpy(dst, b, std::min<uint16_t>(len, 8));
}

}  // namespace

namespace {

// The texts in the keys of a level-1 table are in code page 850, as its
// records hold them and its string compare (StrCmpIOem) reads them; the
// keys of the other levels hold Windows-1252.
void KeyTextFromAnsi(const TVdbRelation& rel, std::string& s) {
  if (rel.Level < 2) ConvertToOemL(s);
}
void KeyTextToAnsi(const TVdbRelation& rel, std::string& s) {
  if (rel.Level < 2) ConvertToAnsiL(s);
}

}  // namespace

namespace {

// Clears n bytes by a call to the C library. Given a constant length of a
// few hundred bytes the compiler clears them inline with a string
// instruction whose start-up costs more than the library's vector stores,
// and key building clears two such buffers for every key of every change:
// the length is hidden from it here.
void ClearBytes(void* p, size_t n) {
#if defined(__GNUC__)
  asm("" : "+r"(n));
#endif
  std::memset(p, 0, n);
}

}  // namespace

void MachIndex(FNr fileNo, uint16_t indexNo, const uint8_t* rec, const uint8_t* def,
               int32_t recNo, Index& key) {
  TVdbRelation* relp = Table(fileNo);
  if (relp == nullptr || def == nullptr) return;
  TVdbRelation& rel = *relp;
  if ((indexNo & 0x8000) == 0 && !CheckIndexOpen(fileNo, static_cast<uint8_t>(indexNo), false))
    return;
  ClearBytes(key.Key.data(), key.Key.size());
  key.RecNo = recNo;
  uint32_t pos = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    uint16_t len = PartLength(def, i);
    uint8_t type = PartType(def, i);
    if (pos + len > kMaxKeyBytes) break;
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    uint8_t* dst = key.Key.data() + pos;
    // A part that takes a column's stored bytes as they stand (no text, no
    // level-1 real) is copied from the record: the value, zeros after it and
    // the null byte as 0 or 1 where it falls within the part, as the copy
    // through the value buffer below leaves them. The key is clear past pos.
    if (type != kColString && type != kPartLink && col != kPartComputed &&
        (c & kPartVariable) == 0 && c >= 1 && c <= rel.Columns.size() &&
        len <= kValueBufferSize + 8) {
      const TColumnDefinition& cd = rel.Columns[c - 1];
      const bool nullByte = HasUndefFlag(cd);
      const uint32_t valueLength = cd.Size + 1u - (nullByte ? 1u : 0u);
      if (cd.Width != 0 && !(rel.Level < 2 && cd.DataType == kColFloat) &&
          valueLength <= kValueBufferSize) {
        const uint8_t* field = rec + ColumnOffset(Cols(rel), c);
        std::memcpy(dst, field, std::min<uint32_t>(len, valueLength));
        if (nullByte && cd.Size < len && cd.Size < kValueBufferSize)
          dst[cd.Size] = field[cd.Size] != 0 ? 1 : 0;
        pos += len;
        continue;
      }
    }
    uint8_t work[kValueBufferSize + 8];
    ClearBytes(work, sizeof work);
    bool numberFromLanguage = false;
    bool fromColumn = false;
    if (type == kPartLink) {
      // The record number of the linked record, found through the linked
      // table's record-id index; its record count + 1 when there is none.
      // The value lies at (column - 1) x 4 (relation tables hold 4-byte
      // number columns); a column outside the record gives 0.
      int32_t value = c >= 1 && static_cast<uint32_t>(c) * 4 <= rel.RecordSize
                          ? DecodeInt32(rec + static_cast<size_t>(c - 1) * 4)
                          : 0;
      int32_t part = 0;
      FNr lt = c >= 1 && c <= rel.Columns.size() ? rel.Columns[c - 1].LinkTable : 0;
      TVdbRelation* linked = Table(lt);
      if (linked != nullptr) {
        int32_t found = 0;
        if (FindRecordId(lt, value, found) && linked->RecordCount > 0)
          part = found;
        else
          part = linked->RecordCount + 1;
      }
      EncodeInt32(work, part);
    } else if (col == kPartComputed) {
      int16_t err = 0;
      {
        // The key is computed from rec as if it were the current record.
        ScopedValue<int32_t> current(rel.CurrentRecord, recNo);
        ScopedValue<uint8_t*> buffer(rel.RecordBuffer, const_cast<uint8_t*>(rec));
        IndexWert(fileNo, ComputedKeyText(def), work, err, true);
      }
      numberFromLanguage = type != kColString && !(rel.Level < 2 && type == kColFloat);
    } else if ((c & kPartVariable) != 0) {
      uint16_t resType = 0, depend = 0;
      DoGetVar(c & 0x3FFF, 3, work, resType, depend);
      numberFromLanguage = resType == 3;
    } else if (c >= 1 && c <= rel.Columns.size()) {
      const TColumnDefinition& cd = rel.Columns[c - 1];
      fromColumn = true;
      if (rel.Level < 2 && cd.DataType == kColFloat) {
        // Level-1 keys hold the stored 6-byte real (and its null byte).
        if (cd.Width != 0) {
          uint32_t off = ColumnOffset(Cols(rel), c);
          std::memcpy(work, rec + off, std::min<uint32_t>(cd.Size + 1u, kValueBufferSize));
        }
      } else {
        // Texts stay in the table's code page: the keys of a level-1 table
        // hold code page 850, as its string compare (StrCmpIOem) reads them.
        bool isNull = false;
        CopyRecTemp(c, rec, work, isNull, Cols(rel), std::max<int16_t>(rel.Level, 2));
        if (HasUndefFlag(cd) && cd.Size < kValueBufferSize) work[cd.Size] = isNull ? 0 : 1;
      }
    }
    if (type == kColString) {
      std::string_view s(reinterpret_cast<const char*>(work + 1), work[0]);
      // A computed or variable text comes in Windows-1252. A column's text
      // without a '^' is its key text as it stands (no copy is made).
      std::string changed;
      if (!fromColumn || s.find('^') != std::string_view::npos) {
        changed.assign(s);
        if (!fromColumn) KeyTextFromAnsi(rel, changed);
        SwitchString(changed);
        s = changed;
      }
      size_t keep = len > 0 ? std::min<size_t>(s.size(), len - 1u) : 0;
      if (len > 0) {
        dst[0] = static_cast<uint8_t>(keep);
        std::memcpy(dst + 1, s.data(), keep);
      }
    } else if (numberFromLanguage) {
      PutTypedNumber(dst, work, len);
    } else {
      std::memcpy(dst, work, len);
    }
    pos += len;
  }
}

// True when every part of key definition def is a column of the record
// (of columnCount columns): such a key is the same for the record under any
// record number, save the number itself. Computed, variable and link parts
// may read the number or other tables.
bool KeyOfColumnsOnly(const uint8_t* def, size_t columnCount) {
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t col = PartColumn(def, i);
    if (col == 0) return true;
    const uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    if (col == kPartComputed || (c & kPartVariable) != 0 || PartType(def, i) == kPartLink ||
        c < 1 || c > columnCount)
      return false;
  }
  return true;
}

// True when index j's key of a record is index i's key of the same record
// under the same number, so that one built key serves both: the two indexes
// are open and have the same definition, which reads the record's columns
// alone (MachIndex then builds the same bytes for both). A record-id
// table's two automatic indexes often are such a pair.
bool SameKeys(const TVdbRelation& rel, unsigned i, unsigned j) {
  const IndexDescriptor* a = rel.Indexes[i];
  const IndexDescriptor* b = rel.Indexes[j];
  return a != nullptr && b != nullptr && a->Open && b->Open &&
         std::memcmp(a->Def(), b->Def(), kIndexDefinitionSize) == 0 &&
         KeyOfColumnsOnly(a->Def(), rel.Columns.size());
}

// ---------------------------------------------------------------------------
// Keys: comparing.

namespace {

int Sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Total order on doubles: -0 equals 0 (the bytes then decide), NaN after
// every number.
int CompareDoubles(double x, double y) {
  bool nx = std::isnan(x), ny = std::isnan(y);
  if (nx || ny) return nx == ny ? 0 : nx ? 1 : -1;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Typed comparison of two unequal parts; sizeOut := bytes of the value.
int CompareValues(uint8_t type, const uint8_t* a, const uint8_t* b, uint16_t len, bool descending,
                  uint32_t& valueSize) {
  switch (type) {
    case kColChar: case kColByte: case kColBoolean: case kColEnum:
      valueSize = 1;
      return Sign(static_cast<int>(a[0]) - static_cast<int>(b[0]));
    case kColSmallInt: case kColTime:
      valueSize = 2;
      return Sign(static_cast<int16_t>(DecodeFixed16(a)) - static_cast<int16_t>(DecodeFixed16(b)));
    case kColFloat:
      if (len == 6) {
        valueSize = 6;
        return CompareDoubles(Real48ToDouble(a), Real48ToDouble(b));
      }
      valueSize = 8;
      return CompareDoubles(DecodeDouble(a), DecodeDouble(b));
    case kColDate: case kColAutoInc: case kColLink: case kColLongInt: case kPartLink:
      valueSize = 4;
      return Sign(static_cast<int64_t>(DecodeInt32(a)) - DecodeInt32(b));
    case kColDateTime: {
      valueSize = 8;
      int r = Sign(static_cast<int64_t>(DecodeInt32(a)) - DecodeInt32(b));
      return r != 0 ? r : Sign(static_cast<int64_t>(DecodeInt32(a + 4)) - DecodeInt32(b + 4));
    }
    default:
      throw EAssertionFailed(descending ? "Unknown fieldtype" : "Unknown field type");
  }
}

}  // namespace

namespace {

// The key order of the string compare a key comparison's user data names
// (StrCmpIDef where it names none): its transitive form (KeyOrderOf), so
// that a tree search finds every key the tree holds and a sort is a sort.
TStrCompare StringCompareOf(void* strCompare) {
  if (strCompare != nullptr && *static_cast<TStrCompare*>(strCompare) != nullptr)
    return KeyOrderOf(*static_cast<TStrCompare*>(strCompare));
  return StrCmpIDefKeys;
}

// The part types whose value is a 4-byte integer.
bool IsInt32Part(uint8_t type) {
  return type == kColDate || type == kColAutoInc || type == kColLink || type == kColLongInt ||
         type == kPartLink;
}

// IndexLess without the heartbeat: for the build's sort, which sends it
// every so many comparisons instead.
bool KeyLess(const void* a, const void* b, void* defp, void* strCompare) {
  const uint8_t* ka = static_cast<const uint8_t*>(a);
  const uint8_t* kb = static_cast<const uint8_t*>(b);
  const uint8_t* def = static_cast<const uint8_t*>(defp);
  const TStrCompare cmp = StringCompareOf(strCompare);
  uint32_t pos = 4;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    uint16_t len = PartLength(def, i);
    if (pos + len > kKeyRecordSize) break;
    uint8_t type = PartType(def, i);
    const uint8_t* pa = ka + pos;
    const uint8_t* pb = kb + pos;
    bool descending = col != kPartComputed && (static_cast<uint16_t>(col) & kPartDescending) != 0;
    if (type == kColString) {
      size_t cap = len > 0 ? len - 1u : 0;
      std::string_view sa(reinterpret_cast<const char*>(pa + 1), std::min<size_t>(pa[0], cap));
      std::string_view sb(reinterpret_cast<const char*>(pb + 1), std::min<size_t>(pb[0], cap));
      int r = len > 0 ? cmp(sa, sb) : 0;
      if (r != 0) return descending ? r > 0 : r < 0;
      pos += len;
      continue;
    }
    // A 4-byte integer (the most common key part: record ids, dates, long
    // integers, links) is told apart by its value without the general path.
    if (len >= 4 && IsInt32Part(type)) {
      const int32_t va = DecodeInt32(pa), vb = DecodeInt32(pb);
      if (va != vb) return descending ? va > vb : va < vb;
    }
    if (std::memcmp(pa, pb, len) == 0) {
      pos += len;
      continue;
    }
    uint32_t valueSize = 0;
    int r = CompareValues(type, pa, pb, len, descending, valueSize);
    if (r != 0) return descending ? r > 0 : r < 0;
    // Equal values, different bytes: the defined byte after the value
    // decides (descending parts other than floats and time stamps invert
    // it); bytes beyond it keep the order total.
    if (valueSize < len && pa[valueSize] != pb[valueSize]) {
      bool less = pa[valueSize] < pb[valueSize];
      bool invert = descending && type != kColFloat && type != kColDateTime;
      return invert ? !less : less;
    }
    return std::memcmp(pa, pb, len) < 0;
  }
  Distinct = false;
  return DecodeInt32(ka) < DecodeInt32(kb);
}

// The abbreviation of a key for the build's sort (TKeyAbbrev): the image of
// its first part, when that part is an integer of 1, 2 or 4 bytes (with or
// without the defined byte after it) or a text in StrCmpIDef's key order
// (StrCmpIDefKeys). An integer's image is its value with the sign bit
// flipped, big-endian, then the defined byte: all exact. A text's image is
// one byte per character, the character as the collation sees it plus one,
// and 0 after the last; exact up to the first character that the collation
// does not take as it is (above 127, a '*' that may end a partial
// comparison, a zero byte). Descending parts have every image byte inverted.
TKeyAbbrev AbbreviateKey(const uint8_t* key, void* defp, void* strCompare) {
  TKeyAbbrev out;
  const uint8_t* def = static_cast<const uint8_t*>(defp);
  const int16_t col = PartColumn(def, 1);
  const uint16_t len = PartLength(def, 1);
  if (col == 0 || len == 0 || 4u + len > kKeyRecordSize) return out;
  const uint8_t type = PartType(def, 1);
  const bool descending = col != kPartComputed && (static_cast<uint16_t>(col) & kPartDescending);
  const uint8_t* p = key + 4;
  uint8_t image[16] = {};
  size_t known = 0;
  if (type == kColString) {
    if (StringCompareOf(strCompare) != StrCmpIDefKeys) return out;
    const size_t n = std::min<size_t>(p[0], len - 1u);
    for (size_t j = 0; j < sizeof image; ++j) {
      if (j == n) {
        known = j + 1;
        break;
      }
      uint8_t c = p[1 + j];
      if (c == 0 || c >= 128 || c == '*') break;
      if (c == '^') c = ' ';
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      image[j] = static_cast<uint8_t>(c + 1);
      known = j + 1;
    }
  } else {
    uint32_t valueSize = 0;
    uint32_t value = 0;
    switch (type) {
      case kColChar: case kColByte: case kColBoolean: case kColEnum:
        valueSize = 1;
        value = p[0];
        break;
      case kColSmallInt: case kColTime:
        valueSize = 2;
        value = DecodeFixed16(p) ^ 0x8000u;
        break;
      case kColDate: case kColAutoInc: case kColLink: case kColLongInt: case kPartLink:
        valueSize = 4;
        value = static_cast<uint32_t>(DecodeInt32(p)) ^ 0x80000000u;
        break;
      default:
        return out;
    }
    if (len != valueSize && len != valueSize + 1) return out;
    for (uint32_t j = 0; j < valueSize; ++j)
      image[j] = static_cast<uint8_t>(value >> (8 * (valueSize - 1 - j)));
    if (len > valueSize) image[valueSize] = p[valueSize];
    known = len;
  }
  if (descending)
    for (size_t j = 0; j < known; ++j) image[j] = static_cast<uint8_t>(~image[j]);
  // A key of one part whose image is whole ends in its record number, the
  // tie-breaker of keys with equal parts.
  const bool whole = type == kColString ? known > 0 && image[known - 1] == (descending ? 0xFF : 0)
                                        : known == len;
  if (whole && PartColumn(def, 2) == 0 && known + 4 <= sizeof image) {
    const uint32_t recNo = static_cast<uint32_t>(DecodeInt32(key)) ^ 0x80000000u;
    out.Tie = static_cast<uint8_t>(known);
    for (uint32_t j = 0; j < 4; ++j) image[known + j] = static_cast<uint8_t>(recNo >> (24 - 8 * j));
    known += 4;
  }
  for (size_t j = 0; j < 8; ++j) {
    out.Hi = out.Hi << 8 | image[j];
    out.Lo = out.Lo << 8 | image[8 + j];
  }
  out.Known = static_cast<uint8_t>(known);
  return out;
}

}  // namespace

namespace {

// The one-part layout of a key description: its part's column (0 when the
// description has more parts than one, or none), length and type.
struct OnePart {
  int16_t Col = 0;
  uint16_t Len = 0;
  uint8_t Type = 0;
  bool Descending = false;
  // The part is a 4-byte integer, with (Len 5) or without its defined byte.
  bool Int32() const { return (Len == 4 || Len == 5) && IsInt32Part(Type); }
  // The part is a text (a length byte and at most Len - 1 characters).
  bool Text() const { return Type == kColString && Len > 0 && 4u + Len <= kKeyRecordSize; }
};

OnePart OnePartOf(const uint8_t* def) {
  OnePart p;
  if (PartColumn(def, 2) != 0) return p;
  p.Col = PartColumn(def, 1);
  p.Len = PartLength(def, 1);
  p.Type = PartType(def, 1);
  p.Descending =
      p.Col != kPartComputed && (static_cast<uint16_t>(p.Col) & kPartDescending) != 0;
  return p;
}

// KeyLess of two keys of one 4-byte integer part (p.Int32()).
inline bool Int32KeyLess(const uint8_t* ka, const uint8_t* kb, const OnePart& p) {
  const int32_t va = DecodeInt32(ka + 4), vb = DecodeInt32(kb + 4);
  if (va != vb) return p.Descending ? va > vb : va < vb;
  if (p.Len == 5 && ka[8] != kb[8]) return p.Descending ? ka[8] > kb[8] : ka[8] < kb[8];
  Distinct = false;
  return DecodeInt32(ka) < DecodeInt32(kb);
}

// KeyLess of two keys of one text part (p.Text()), cmp the table's string
// compare.
inline bool TextKeyLess(const uint8_t* ka, const uint8_t* kb, const OnePart& p, TStrCompare cmp) {
  const size_t cap = p.Len - 1u;
  const std::string_view sa(reinterpret_cast<const char*>(ka + 5), std::min<size_t>(ka[4], cap));
  const std::string_view sb(reinterpret_cast<const char*>(kb + 5), std::min<size_t>(kb[4], cap));
  const int r = cmp(sa, sb);
  if (r != 0) return p.Descending ? r > 0 : r < 0;
  Distinct = false;
  return DecodeInt32(ka) < DecodeInt32(kb);
}

// KeyLess for the commonest layouts, one part that is a text or a 4-byte
// integer (record ids, dates, long integers, links) with or without its
// defined byte, without the walk over the parts: the value (for an integer
// then the defined byte), inverted by a descending part, then the record
// number. Any other layout goes to KeyLess, whose order this is exactly (the
// layout is read from the description on every call, so a description read
// again from the file is followed at once).
bool KeyLessOnePart(const void* a, const void* b, void* defp, void* strCompare) {
  const OnePart p = OnePartOf(static_cast<const uint8_t*>(defp));
  if (p.Col == 0) return KeyLess(a, b, defp, strCompare);
  const uint8_t* ka = static_cast<const uint8_t*>(a);
  const uint8_t* kb = static_cast<const uint8_t*>(b);
  if (p.Text()) return TextKeyLess(ka, kb, p, StringCompareOf(strCompare));
  if (p.Int32()) return Int32KeyLess(ka, kb, p);
  return KeyLess(a, b, defp, strCompare);
}

// SearchSortedKeys for keys of one 4-byte integer part, in fewer probes of
// the page: entry i is before key up to a boundary b (the first entry not
// before key, n + 1 when none is), and the keys of a page spread their values
// evenly enough that b lies near where key's value falls between the first
// and the last entry's. The search starts there and widens in doubling
// steps until it holds b between two entries it compared, then halves that
// range. A binary search over the whole page makes about log2(n)
// comparisons whose outcomes go either way, and the processor guesses half
// of them wrong; here the key mostly lies within an entry or two of where
// the search starts, so that it makes a few comparisons next to each other
// whose outcomes mostly repeat.
// The outcome equals SearchSortedKeys's for a page in order: both give b,
// Found from key's comparison with entry b, and both compare entries b - 1
// and b, so that the distinct flag (cleared by a comparison that reaches the
// record numbers) is cleared by both or neither: the entries whose parts
// equal key's lie next to each other, and b lies among them or next to them.
template <class At>
TKeySearch SearchInt32Keys(uint32_t n, At at, const uint8_t* k, const OnePart& p) {
  const auto entryBefore = [&](uint32_t i) { return Int32KeyLess(at(i), k, p); };
  const auto keyBefore = [&](uint32_t i) { return Int32KeyLess(k, at(i), p); };
  constexpr uint32_t kInterpolateFrom = 8;
  if (n < kInterpolateFrom) return SearchSortedKeys(n, entryBefore, keyBefore);
  const auto valueOf = [&p](const uint8_t* e) {
    const int64_t v = DecodeInt32(e + 4);
    return p.Descending ? -v : v;
  };
  const int64_t first = valueOf(at(1)), last = valueOf(at(n)), wanted = valueOf(k);
  // A page of one value (or out of order) gives no place to start from.
  if (last <= first) return SearchSortedKeys(n, entryBefore, keyBefore);
  uint32_t guess = 1;
  if (wanted >= last) {
    guess = n;
  } else if (wanted > first) {
    const int64_t spread = (wanted - first) * static_cast<int64_t>(n - 1);
    guess = 1 + static_cast<uint32_t>(spread / (last - first));
  }
  // below: the last entry known to be before key (0: none); notBelow: the
  // first known not to be (n + 1: none).
  uint32_t below = 0, notBelow = n + 1;
  if (entryBefore(guess)) {
    below = guess;
    for (uint32_t step = 1; below < n; step *= 2) {
      const uint32_t probe = std::min(n, below + step);
      if (!entryBefore(probe)) {
        notBelow = probe;
        break;
      }
      below = probe;
    }
  } else {
    notBelow = guess;
    for (uint32_t step = 1; notBelow > 1; step *= 2) {
      const uint32_t probe = notBelow > step ? notBelow - step : 1;
      if (entryBefore(probe)) {
        below = probe;
        break;
      }
      notBelow = probe;
    }
  }
  while (notBelow - below > 1) {
    const uint32_t mid = below + (notBelow - below) / 2;
    if (entryBefore(mid)) below = mid;
    else notBelow = mid;
  }
  TKeySearch out;
  if (notBelow > n) {
    out.Pos = static_cast<uint16_t>(n);
    return out;
  }
  out.Found = !keyBefore(notBelow);
  out.Pos = static_cast<uint16_t>(out.Found ? notBelow : notBelow - 1);
  return out;
}

// The index trees' page search (TTree::SearchKeys) for keys of one part
// that is a 4-byte integer (record ids, dates, long integers, links) or a
// text: IndexLess's comparisons, Distinct included, with the layout and the
// string compare read once per page instead of once per comparison, and the
// heartbeat's count taken once per page (a page holds a few dozen keys at
// most, a few comparisons' worth of time).
bool IndexSearchKeys(const uint8_t* keys, size_t stride, uint32_t n, const void* key,
                     void* description, void* strCompare, TKeySearch& out) {
  const OnePart p = OnePartOf(static_cast<const uint8_t*>(description));
  if (p.Col == 0 || (!p.Int32() && !p.Text())) return false;
  KeepAlive();
  const uint8_t* k = static_cast<const uint8_t*>(key);
  auto at = [keys, stride](uint32_t i) { return keys + (i - 1) * stride; };
  if (p.Int32()) {
    out = SearchInt32Keys(n, at, k, p);
  } else {
    const TStrCompare cmp = StringCompareOf(strCompare);
    out = SearchSortedKeys(
        n, [&](uint32_t i) { return TextKeyLess(at(i), k, p, cmp); },
        [&](uint32_t i) { return TextKeyLess(k, at(i), p, cmp); });
  }
  return true;
}

}  // namespace

bool IndexLess(const void* a, const void* b, void* defp, void* strCompare) {
  KeepAlive();
  return KeyLessOnePart(a, b, defp, strCompare);
}

bool Gleicher_Index(const Index& a, const Index& b, const uint8_t* def, TStrCompare strCompare) {
  // Texts are equal as the tree orders them (the key order of the table's
  // comparison): a search finds every key equal to the one it looks for
  // next to each other, so the unique test, a link's walk and a look-up
  // answer alike whatever the order the keys were added in.
  strCompare = StringCompareOf(&strCompare);
  uint32_t pos = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    if (PartColumn(def, i) == 0) break;
    uint16_t len = PartLength(def, i);
    if (pos + len > kMaxKeyBytes) break;
    const uint8_t* pa = a.Key.data() + pos;
    const uint8_t* pb = b.Key.data() + pos;
    if (PartType(def, i) == kColString) {
      size_t cap = len > 0 ? len - 1u : 0;
      std::string_view sa(reinterpret_cast<const char*>(pa + 1), std::min<size_t>(pa[0], cap));
      std::string_view sb(reinterpret_cast<const char*>(pb + 1), std::min<size_t>(pb[0], cap));
      if (len > 0 && strCompare(sa, sb) != 0) return false;
    } else if (std::memcmp(pa, pb, len) != 0) {
      return false;
    }
    pos += len;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Keys and texts.

void IndString(FNr fileNo, uint8_t indexNo, std::string& s) {
  s.clear();
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  if (indexNo == 0) {
    if (rel->LastIndex == 0) return;
    indexNo = 1;
  }
  if (!CheckIndexOpen(fileNo, indexNo, true)) return;
  IndexDescriptor& d = *rel->Indexes[indexNo];
  const uint8_t* def = d.Def();
  NewDat(fileNo);
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    if (col == kPartComputed) {
      Index key;
      MachIndex(fileNo, static_cast<uint16_t>(indexNo | 0x8000), rel->RecordBuffer, def, 0, key);
      std::string text;
      if (PartType(def, i) == kColString) {
        size_t cap = PartLength(def, i) > 0 ? PartLength(def, i) - 1u : 0;
        text.assign(reinterpret_cast<const char*>(key.Key.data() + 1),
                    std::min<size_t>(key.Key[0], cap));
        KeyTextToAnsi(*rel, text);
      } else {
        text = FixedText(DecodeDouble(key.Key.data()), 4);
      }
      s = text;
      break;
    }
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    if ((c & kPartVariable) != 0 || c < 1 || c > rel->Columns.size()) continue;
    std::string text;
    CopyRecToString(fileNo, c, rel->RecordBuffer, text, Cols(*rel));
    size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    if (PartType(def, i) == kColString) {
      size_t cap = PartLength(def, i) > 0 ? PartLength(def, i) - 1u : 0;
      if (text.size() > cap) text.resize(cap);
    }
    if (!s.empty() && s.size() <= 235) s += ", ";
    s += text;
    if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  }
}

namespace {

// The largest value of a part type as text, for empty later parts of upper
// range bounds.
std::string LargestValueText(uint8_t type) {
  switch (type) {
    case kColChar: case kColString: case kColEnum: return std::string(1, static_cast<char>(254));
    case kColSmallInt: return "32767";
    case kColFloat: return "9999999999999999";
    case kColByte: return "255";
    case kColBoolean: return "J";
    case kColDate: case kColDateTime: return "1.1.3000";
    case kColAutoInc: case kColLink: case kColLongInt: return "2147483647";
    case kColTime: return "23:59";
    default: return std::string();
  }
}

bool IsIntegerText(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!Digit(s[i])) return false;
  return true;
}

// The key of a one-part index over an integer column whose value is the
// plain integer text s (an optional '-' and up to 9 digits), built straight
// from the number: the bytes that storing the text in a record and building
// the key from that record give (the value's low bytes, little-endian, then
// the null byte of a nullable column, which says "a value"). False for any
// other index, column or text, which take the way through a record.
bool IntegerTextToIndex(const TVdbRelation& rel, const uint8_t* def, const std::string& s,
                        int32_t recNo, Index& key) {
  const int16_t col = PartColumn(def, 1);
  if (col < 1 || static_cast<size_t>(col) > rel.Columns.size() || PartColumn(def, 2) != 0)
    return false;
  const TColumnDefinition& cd = rel.Columns[col - 1];
  const uint8_t type = PartType(def, 1);
  if (type != cd.DataType || cd.Width == 0 || PartLength(def, 1) != cd.Size + 1u) return false;
  if (type != kColSmallInt && type != kColByte && type != kColAutoInc && type != kColLongInt)
    return false;
  const size_t digits = s.size() - (!s.empty() && s[0] == '-' ? 1 : 0);
  if (digits < 1 || digits > 9) return false;
  int32_t v = 0;
  for (size_t i = s.size() - digits; i < s.size(); ++i) {
    if (!Digit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  uint8_t bytes[4];
  EncodeInt32(bytes, v);
  const bool nullable = HasUndefFlag(cd);
  const uint32_t valueBytes = cd.Size + 1u - (nullable ? 1u : 0u);
  if (valueBytes > sizeof bytes) return false;
  std::memcpy(key.Key.data(), bytes, valueBytes);
  if (nullable) key.Key[valueBytes] = 1;
  key.RecNo = recNo;
  return true;
}

}  // namespace

void StringToIndex(FNr fileNo, uint8_t indexNo, const std::string& s, int32_t recNo, Index& key) {
  key = Index{};
  TVdbRelation* relp = Table(fileNo);
  if (relp == nullptr) return;
  TVdbRelation& rel = *relp;
  if (indexNo == 0 && !rel.HasAutoInc) return;
  if (!CheckIndexOpen(fileNo, indexNo, true)) return;
  const uint8_t* def = rel.Indexes[indexNo]->Def();
  if (PartColumn(def, 1) == kPartComputed) {
    uint16_t len = PartLength(def, 1);
    if (PartType(def, 1) == kColString) {
      std::string text = s;
      KeyTextFromAnsi(rel, text);
      size_t keep = len > 0 ? std::min<size_t>(text.size(), std::min<size_t>(len - 1u, 255)) : 0;
      key.Key[0] = static_cast<uint8_t>(keep);
      std::memcpy(key.Key.data() + 1, text.data(), keep);
    } else {
      uint8_t work[kValueBufferSize + 8] = {};
      int16_t err = 0;
      IndexWert(fileNo, s, work, err, true);
      if (rel.Level < 2 && PartType(def, 1) == kColFloat)
        std::memcpy(key.Key.data(), work, std::min<uint16_t>(len, kMaxKeyBytes));
      else
        PutTypedNumber(key.Key.data(), work, std::min<uint16_t>(len, 8));
    }
    key.RecNo = recNo;
    return;
  }
  NewDat(fileNo);
  if (IntegerTextToIndex(rel, def, s, recNo, key)) return;
  Push(rel.RecordBuffer, rel.RecordSize);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  size_t p = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    if (i >= 2)
      while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    std::string value;
    if (p < s.size() && s[p] == '(') {
      ++p;
      while (p < s.size() && s[p] == ' ') ++p;
      const size_t close = std::min(s.find(')', p), s.size());
      value.append(s, p, close - p);
      p = close;
      if (p < s.size()) ++p;
      while (p < s.size() && s[p] == ' ') ++p;
    }
    const size_t comma = std::min(s.find(',', p), s.size());
    value.append(s, p, comma - p);
    p = comma;
    if (p < s.size()) ++p;
    while (!value.empty() && value.back() == ' ') value.pop_back();
    uint8_t type = PartType(def, i);
    bool descending = (static_cast<uint16_t>(col) & kPartDescending) != 0 && col != kPartComputed;
    if (value.empty() && i >= 2 &&
        ((recNo == kMaxInt && !descending) || (recNo == 1 && descending)))
      value = LargestValueText(type);
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    if (col == kPartComputed || (c & kPartVariable) != 0 || c < 1 || c > rel.Columns.size())
      continue;
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.DataType == kColLink && !value.empty() && !IsIntegerText(value)) {
      FNr lt = cd.LinkTable;
      TVdbRelation* linked = Table(lt);
      if (linked != nullptr) {
        PushFile(lt);
        Index k;
        StringToIndex(lt, 1, value, 0, k);
        linked->CurrentKey = k;
        suche_Index(lt, 1);
        IndexDescriptor* ld = linked->Indexes[1];
        if (IndexResult == 0 && ld != nullptr &&
            Gleicher_Index(k, linked->CurrentKey, ld->Def(), linked->StringCompare)) {
          GetRec(lt, linked->CurrentKey.RecNo);
          if (linked->AutoIncColumn >= 1 && linked->RecordBuffer != nullptr) {
            uint8_t v[kValueBufferSize] = {};
            bool isNull = false;
            CopyRecTemp(linked->AutoIncColumn, linked->RecordBuffer, v, isNull, Cols(*linked),
                        linked->Level);
            value = std::to_string(DecodeInt32(v));
          }
        }
        PopFile(lt);
      }
    }
    CopyStringToRec(fileNo, c, rel.RecordBuffer, value, Cols(rel));
  }
  MachIndex(fileNo, static_cast<uint16_t>(indexNo | 0x8000), rel.RecordBuffer, def, recNo, key);
  Pop(rel.RecordBuffer, rel.RecordSize);
}

// ---------------------------------------------------------------------------
// Index operations.

namespace {

enum class TOp { Navigate, Insert, Delete, Change };

using TTreeOp = TreeResult (*)(TTree&, void*);

TreeResult TreeInsertOp(TTree& t, void* k) { return TreeInsert(t, k); }
TreeResult TreeDeleteOp(TTree& t, void* k) { return TreeDelete(t, k); }

// The key bytes of the stored form up to a tree's key length (the record
// number and the parts): keyLength - 4 of them.
inline size_t StoredKeyBytes(uint16_t keyLength) {
  return std::clamp<size_t>(keyLength, 4, kKeyRecordSize) - 4;
}

// The stored form of key up to a tree's key length into bytes
// (kKeyRecordSize bytes): the record number, then the key bytes.
inline void EncodeStoredKey(const Index& key, uint16_t keyLength, uint8_t* bytes) {
  EncodeInt32(bytes, key.RecNo);
  CopyKeyBytes(bytes + 4, key.Key.data(), StoredKeyBytes(keyLength));
}

// Whether an operation on a table's index holds the table's write lock: a
// change does (not while InsertLock is off: an index built under the read
// lock); a navigation holds the read lock.
inline bool UnderWriteLock(TOp op) { return op != TOp::Navigate && InsertLock; }

// A tree result as the index layer gives it, with engine error 90 (a failed
// move) or 91 (a failed change) recorded for a failure, under the lock.
[[gnu::noinline, gnu::cold]] IndexOutcome FailedOp(TreeResult r, TOp op) {
  DoError(op == TOp::Navigate ? 90 : 91);
  return IndexOutcome{r.Status, r.Error};
}
inline IndexOutcome OutcomeOf(TreeResult r, TOp op) {
  if (r.Status == kTreeFailed) [[unlikely]] return FailedOp(r, op);
  return IndexOutcome{r.Status, 0};
}

// The index's stored key count follows an insertion or deletion done. The
// damaged mark (INT32_MIN, or INT32_MAX from an older build) is no count:
// it stays, and the index is built again when next opened.
inline void FollowCount(IndexDescriptor& d, TOp op, IndexOutcome outcome) {
  if (outcome.Error != 0 || outcome.Result != kTreeDone) return;
  const int32_t count = d.RecordCount();
  if (count == INT32_MIN || count == INT32_MAX) [[unlikely]]
    return;
  if (op == TOp::Insert) d.SetRecordCount(count + 1);
  if (op == TOp::Delete) d.SetRecordCount(count - 1);
}

// One tree operation on index i (descriptor d, as Desc(t, i) gives it) of
// table t, under the table's read lock (a navigation) or write lock (a
// change while InsertLock is on), with key in its stored form; a navigation
// puts the key it ended on into *back (key itself, for MoveInIndex). Only
// the tree's key length of the stored form is passed (the record number and
// the parts): the tree reads and writes no byte past it, so the rest of the
// 256 key bytes stays as it was.
template <typename TreeOp>
IndexOutcome RunIndexOp(FNr t, uint8_t i, IndexDescriptor* d, TOp op, TreeOp fn,
                        const Index& key, Index* back = nullptr) {
  if (d != nullptr && !d->Open && !d->Failed) (void)OpenIndexFile(t, i, false);
  if (d == nullptr || !d->Open || d->Tree == nullptr ||
      (op != TOp::Insert && d->Tree->Header.Height == 0)) {
    return IndexOutcome{kTreeNoKey, 1};
  }
  IndexOutcome outcome;
  {
    // The tree operation may raise (the file layer's descriptor budget);
    // the lock is given back either way.
    const ScopedTableLock lock(t, UnderWriteLock(op));
    // Taking the lock takes in what other stations changed: an index that
    // could not be read again then is closed, and the operation fails.
    if (!d->Open || d->Tree == nullptr) [[unlikely]]
      return FailedOp(TreeResult{kTreeFailed, kIoReadError}, op);
    TTree& tree = *d->Tree;
    uint8_t bytes[kKeyRecordSize];
    EncodeStoredKey(key, tree.Header.KeyLength, bytes);
    const TreeResult r = fn(tree, bytes);
    if (back != nullptr) {
      back->RecNo = DecodeInt32(bytes);
      CopyKeyBytes(back->Key.data(), bytes + 4, StoredKeyBytes(tree.Header.KeyLength));
    }
    outcome = OutcomeOf(r, op);
  }
  FollowCount(*d, op, outcome);
  return outcome;
}

// Stores an outcome where the index layer's callers read it.
void Publish(IndexOutcome outcome) {
  IndexResult = outcome.Result;
  IndexError = outcome.Error;
}

// Runs an operation on table f's current key and stores its outcome; a
// table that is not open has no index.
template <typename Op>
void OnCurrentKey(FNr f, Op op) {
  TVdbRelation* rel = Table(f);
  Publish(rel != nullptr ? op(rel->CurrentKey) : IndexOutcome{kTreeNoKey, 1});
}

}  // namespace

IndexOutcome MoveInIndex(FNr fileNo, uint8_t indexNo, TIndexMove move, Index& key) {
  // A find and a forward step leave where they ended in the index's
  // descriptor; the next forward step starts from there while the tree is
  // unchanged and that position still holds its key (TreeNextAt checks).
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d != nullptr && (move == TIndexMove::Find || move == TIndexMove::Next)) {
    TTreePosition& at = d->Step;
    if (move == TIndexMove::Find)
      return RunIndexOp(fileNo, indexNo, d, TOp::Navigate,
                        [&at](TTree& t, void* k) { return TreeFindAt(t, k, at); }, key, &key);
    return RunIndexOp(fileNo, indexNo, d, TOp::Navigate,
                      [&at](TTree& t, void* k) { return TreeNextAt(t, k, at); }, key, &key);
  }
  TTreeOp fn = TreeFind;
  switch (move) {
    case TIndexMove::First: fn = TreeFirst; break;
    case TIndexMove::Last: fn = TreeLast; break;
    case TIndexMove::Next: fn = TreeNext; break;
    case TIndexMove::Prev: fn = TreePrev; break;
    case TIndexMove::Find: fn = TreeFind; break;
  }
  return RunIndexOp(fileNo, indexNo, d, TOp::Navigate, fn, key, &key);
}

bool FindRecordId(FNr fileNo, int32_t id, int32_t& recNo) {
  IndexDescriptor* d = Desc(fileNo, 0);
  // The stored form of the probe (record number 0, then id and zeros) is
  // built here for a tree whose keys are short, as every record-id index's
  // are; others, and an index not open, go the general way.
  constexpr uint16_t kShortKey = 16;
  if (d == nullptr || !d->Open || d->Tree == nullptr || d->Tree->Header.KeyLength < 8 ||
      d->Tree->Header.KeyLength > kShortKey) {
    Index key;
    EncodeInt32(key.Key.data(), id);
    if (MoveInIndex(fileNo, 0, TIndexMove::Find, key).Result != 0 ||
        DecodeInt32(key.Key.data()) != id)
      return false;
    recNo = key.RecNo;
    return true;
  }
  TTree& tree = *d->Tree;
  if (tree.Header.Height == 0) return false;
  const ScopedReadLock lock(fileNo);
  uint8_t bytes[kShortKey] = {};
  EncodeInt32(bytes + 4, id);
  if (OutcomeOf(TreeFindAt(tree, bytes, d->Step), TOp::Navigate).Result != kTreeDone ||
      DecodeInt32(bytes + 4) != id)
    return false;
  recNo = DecodeInt32(bytes);
  return true;
}

IndexOutcome InsertIntoIndex(FNr fileNo, uint8_t indexNo, const Index& key) {
  return RunIndexOp(fileNo, indexNo, Desc(fileNo, indexNo), TOp::Insert, TreeInsertOp, key);
}

IndexOutcome DeleteFromIndex(FNr fileNo, uint8_t indexNo, const Index& key) {
  // A key that the last find or step on this index ended on is deleted from
  // where that left the tree's path (TreeDeleteAt checks that it still holds).
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d == nullptr) return RunIndexOp(fileNo, indexNo, d, TOp::Delete, TreeDeleteOp, key);
  const TTreePosition& at = d->Step;
  return RunIndexOp(fileNo, indexNo, d, TOp::Delete,
                    [&at](TTree& t, void* bytes) { return TreeDeleteAt(t, bytes, at); }, key);
}

IndexOutcome RekeyInIndex(FNr fileNo, uint8_t indexNo, const Index& from, const Index& to) {
  // A refusal leaves where from lies in the index's descriptor: the deletion
  // of from that takes the change's place starts there (DeleteFromIndex).
  IndexDescriptor* d = Desc(fileNo, indexNo);
  TTreePosition unused;
  TTreePosition& at = d != nullptr ? d->Step : unused;
  return RunIndexOp(
      fileNo, indexNo, d, TOp::Change,
      [&to, &at](TTree& t, void* fromBytes) {
        // The stored form of to up to the tree's key length, as of from.
        uint8_t toBytes[kKeyRecordSize];
        EncodeStoredKey(to, t.Header.KeyLength, toBytes);
        return TreeRekeyFrom(t, fromBytes, toBytes, at);
      },
      from);
}

namespace {

// True when index d holds a position taken at its tree's present change
// count (a refused change's: where its own search ended), which it keeps
// rather than taking one along another index's path.
bool HoldsOwnPosition(const IndexDescriptor& d) {
  return d.Step.Tree == d.Tree && d.Step.Changes == d.Tree->Changes && d.Step.Page != 0;
}

// The walk of a twin's path reads one page after the other, each naming the
// next: where their loads wait for memory, they are all asked for first,
// along a's path as it stands.
void PrefetchTwinPath(IndexDescriptor& b, const IndexDescriptor& a) {
  if (TreePrefetchPays(*b.Tree)) TreePrefetchTwinPath(*b.Tree, *a.Tree);
}

// Places index b's tree on key (its stored form) along the path of the last
// search in a's tree, unless b holds its own position. Under the caller's
// lock; both trees are open.
void PlaceTwin(IndexDescriptor& b, const IndexDescriptor& a, const uint8_t* bytes) {
  if (HoldsOwnPosition(b)) return;
  PrefetchTwinPath(b, a);
  b.Step = TreeTwinPosition(*b.Tree, *a.Tree, a.Step, bytes);
}

// Both indexes of a pair are open on trees that hold keys, so that the
// pair's change runs as one tree operation after the other under one lock;
// else each index runs its own (which opens it, or answers for an empty tree).
bool TwinsReady(const IndexDescriptor* a, const IndexDescriptor* b) {
  return a != nullptr && b != nullptr && a->Open && b->Open && a->Tree != nullptr &&
         b->Tree != nullptr && a->Tree->Header.Height != 0 && b->Tree->Header.Height != 0;
}

bool Done(IndexOutcome o) { return o.Result == kTreeDone && o.Error == 0; }

// A key's stored form for both trees of a pair, each up to its tree's key
// length: built once where the two lengths agree. Not copyable (it points
// into itself).
class TwinKeyBytes {
 public:
  TwinKeyBytes(const Index& key, const TTree& a, const TTree& b) {
    EncodeStoredKey(key, a.Header.KeyLength, a_);
    if (b.Header.KeyLength != a.Header.KeyLength) {
      EncodeStoredKey(key, b.Header.KeyLength, b_);
      forB_ = b_;
    }
  }
  TwinKeyBytes(const TwinKeyBytes&) = delete;
  TwinKeyBytes& operator=(const TwinKeyBytes&) = delete;
  const uint8_t* ForA() const { return a_; }
  const uint8_t* ForB() const { return forB_; }

 private:
  uint8_t a_[kKeyRecordSize];
  uint8_t b_[kKeyRecordSize];
  const uint8_t* forB_ = a_;
};

}  // namespace

void TakeTwinPosition(FNr fileNo, uint8_t indexNo, uint8_t like, const Index& key) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  const IndexDescriptor* l = Desc(fileNo, like);
  if (d == nullptr || l == nullptr || !d->Open || !l->Open || d->Tree == nullptr ||
      l->Tree == nullptr)
    return;
  // The stored form up to the tree's key length, as RunIndexOp passes it.
  uint8_t bytes[kKeyRecordSize];
  EncodeStoredKey(key, d->Tree->Header.KeyLength, bytes);
  const ScopedReadLock lock(fileNo);
  PlaceTwin(*d, *l, bytes);
}

TwinOutcome DeleteFromTwins(FNr fileNo, uint8_t first, uint8_t second, const Index& key) {
  IndexDescriptor* a = Desc(fileNo, first);
  IndexDescriptor* b = Desc(fileNo, second);
  TwinOutcome out;
  if (!TwinsReady(a, b)) {
    TakeTwinPosition(fileNo, second, first, key);
    out.First = DeleteFromIndex(fileNo, first, key);
    if (Done(out.First)) {
      out.Second = DeleteFromIndex(fileNo, second, key);
      out.SecondRan = true;
    }
    return out;
  }
  {
    const ScopedTableLock lock(fileNo, UnderWriteLock(TOp::Change));
    TTree& ta = *a->Tree;
    TTree& tb = *b->Tree;
    const TwinKeyBytes bytes(key, ta, tb);
    // A deletion from a leaf leaves the path it took in a's path slots: b
    // walks that path after it (TreeDeleteTwin), unless b holds its own
    // position.
    const bool own = HoldsOwnPosition(*b);
    if (!own) PrefetchTwinPath(*b, *a);
    out.First = OutcomeOf(TreeDeleteAt(ta, bytes.ForA(), a->Step), TOp::Delete);
    if (Done(out.First)) {
      out.Second = OutcomeOf(own ? TreeDeleteAt(tb, bytes.ForB(), b->Step)
                                 : TreeDeleteTwin(tb, ta, a->Step, bytes.ForB()),
                             TOp::Delete);
      out.SecondRan = true;
    }
  }
  FollowCount(*a, TOp::Delete, out.First);
  if (out.SecondRan) FollowCount(*b, TOp::Delete, out.Second);
  return out;
}

TwinOutcome RekeyInTwins(FNr fileNo, uint8_t first, uint8_t second, const Index& from,
                         const Index& to) {
  IndexDescriptor* a = Desc(fileNo, first);
  IndexDescriptor* b = Desc(fileNo, second);
  TwinOutcome out;
  if (!TwinsReady(a, b)) {
    out.First = RekeyInIndex(fileNo, first, from, to);
    if (out.First.Result != kTreeFailed) {
      TakeTwinPosition(fileNo, second, first, from);
      out.Second = RekeyInIndex(fileNo, second, from, to);
      out.SecondRan = true;
    }
    return out;
  }
  const ScopedTableLock lock(fileNo, UnderWriteLock(TOp::Change));
  TTree& ta = *a->Tree;
  TTree& tb = *b->Tree;
  const TwinKeyBytes fromBytes(from, ta, tb), toBytes(to, ta, tb);
  out.First =
      OutcomeOf(TreeRekeyFrom(ta, fromBytes.ForA(), toBytes.ForA(), a->Step), TOp::Change);
  if (out.First.Result == kTreeFailed) return out;
  // a's change left its path (in place, or where it refused) for b to
  // follow, unless b holds its own position.
  if (HoldsOwnPosition(*b)) {
    out.Second =
        OutcomeOf(TreeRekeyFrom(tb, fromBytes.ForB(), toBytes.ForB(), b->Step), TOp::Change);
  } else {
    PrefetchTwinPath(*b, *a);
    out.Second = OutcomeOf(TreeRekeyTwin(tb, ta, a->Step, Done(out.First), fromBytes.ForB(),
                                         toBytes.ForB(), b->Step),
                           TOp::Change);
  }
  out.SecondRan = true;
  return out;
}

void erster_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return MoveInIndex(f, i, TIndexMove::First, k); });
}
void letzter_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return MoveInIndex(f, i, TIndexMove::Last, k); });
}
void naechster_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return MoveInIndex(f, i, TIndexMove::Next, k); });
}
void vorheriger_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return MoveInIndex(f, i, TIndexMove::Prev, k); });
}
void suche_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return MoveInIndex(f, i, TIndexMove::Find, k); });
}
void add_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return InsertIntoIndex(f, i, k); });
}
void loesche_Index(FNr f, uint8_t i) {
  OnCurrentKey(f, [&](Index& k) { return DeleteFromIndex(f, i, k); });
}

bool doppelt(FNr fileNo, uint8_t indexNo, const Index& key) {
  TVdbRelation* rel = Table(fileNo);
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (rel == nullptr || d == nullptr) return false;
  Index found = key;
  found.RecNo = 0;
  const IndexOutcome search = MoveInIndex(fileNo, indexNo, TIndexMove::Find, found);
  Publish(search);
  // Only a key that was found counts: without one the key still holds the
  // probe, which would always look equal.
  return search.Result == 0 && Gleicher_Index(key, found, d->Def(), rel->StringCompare);
}

void AddRecordToIndex(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  NewDat(fileNo);
  IndexError = 0;
  // The key of the record buffer in index i.
  auto keyIn = [&](unsigned i) {
    Index key{};
    MachIndex(fileNo, static_cast<uint16_t>(i), rel->RecordBuffer, rel->Indexes[i]->Def(),
              rel->RecordCount, key);
    return key;
  };
  const uint8_t first = FirstIndex(*rel);
  // The key of the index inserted last: an index with the same key (SameKeys)
  // takes it as it stands instead of building it again.
  Index key{};
  int built = -1;
  for (unsigned i = first; i <= rel->LastIndex && i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel->Indexes[i];
    if (d == nullptr) continue;
    if (built < 0 || !SameKeys(*rel, static_cast<unsigned>(built), i)) key = keyIn(i);
    built = static_cast<int>(i);
    Distinct = d->Distinct() != 0;
    const IndexOutcome added = InsertIntoIndex(fileNo, static_cast<uint8_t>(i), key);
    d->SetDistinct(Distinct ? 1 : 0);
    Publish(added);
    if (added.Result != 0) {
      if (HeapError) SetLastError(99, d->FileName);
      SetLastError(4, d->FileName);
      for (unsigned j = first; j < i; ++j) {
        if (rel->Indexes[j] == nullptr) continue;
        (void)DeleteFromIndex(fileNo, static_cast<uint8_t>(j), keyIn(j));
      }
      Publish(IndexOutcome{kTreeFailed, added.Error});
      break;
    }
  }
}

namespace {

// Keys built by MachIndex (zero-filled past their parts) with the same bytes.
bool SameKeyBytes(const Index& a, const Index& b) { return a.Key == b.Key; }

// Whether MachIndex builds the same key bytes from records a and b for the
// index definition def without building them: true when every part is read
// from a column's bytes in the record (its value and flag byte, Size + 1
// bytes at its offset) and the two records hold the same bytes there. A
// link, computed or variable part reads more than the record: false.
bool KeyPartsUnchanged(const TVdbRelation& rel, const uint8_t* def, const uint8_t* a,
                       const uint8_t* b) {
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t col = PartColumn(def, i);
    if (col == 0) break;
    if (PartType(def, i) == kPartLink || col == kPartComputed) return false;
    const uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    if ((c & kPartVariable) != 0) return false;
    // A column outside the record, or one without bytes, gives a part that
    // does not depend on the record.
    if (c < 1 || c > rel.Columns.size()) continue;
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.Width == 0) continue;
    const uint32_t off = ColumnOffset(Cols(rel), c);
    if (std::memcmp(a + off, b + off, static_cast<size_t>(cd.Size) + 1) != 0) return false;
  }
  return true;
}

}  // namespace

int16_t ReplaceKeys(FNr fileNo, const uint8_t* oldRec, int32_t recNo, bool& currentChanged) {
  currentChanged = false;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 0;
  NewDat(fileNo);
  // Puts key k into (add) or out of index i, keeping the descriptor's
  // distinct flag.
  auto apply = [&](unsigned i, const Index& k, bool add) {
    const uint8_t n = static_cast<uint8_t>(i);
    if (!add) return DeleteFromIndex(fileNo, n, k);
    IndexDescriptor* d = rel->Indexes[i];
    Distinct = d->Distinct() != 0;
    const IndexOutcome added = InsertIntoIndex(fileNo, n, k);
    d->SetDistinct(Distinct ? 1 : 0);
    return added;
  };
  const unsigned first = FirstIndex(*rel);
  int16_t failure = 0;
  bool changed = false;  // some key changed: last tells the outcome
  IndexOutcome last;
  for (unsigned i = first; i <= rel->LastIndex && i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel->Indexes[i];
    if (d == nullptr) continue;
    // Most replaces change no key part of most indexes: their keys are not built.
    if (CheckIndexOpen(fileNo, static_cast<uint8_t>(i), false) &&
        KeyPartsUnchanged(*rel, d->Def(), rel->RecordBuffer, oldRec))
      continue;
    Index newKey, oldKey;
    MachIndex(fileNo, static_cast<uint16_t>(i), rel->RecordBuffer, d->Def(), recNo, newKey);
    MachIndex(fileNo, static_cast<uint16_t>(i), oldRec, d->Def(), recNo, oldKey);
    // A key whose bytes change is rewritten even when it sorts as before (a
    // change of letter case only): the index holds the record's key as the
    // record has it. Only a key that sorts elsewhere moves the current one.
    if (SameKeyBytes(newKey, oldKey)) continue;
    if (i == rel->CurrentIndex && !Gleicher_Index(newKey, oldKey, d->Def(), rel->StringCompare))
      currentChanged = true;
    changed = true;
    bool removed = false;
    last = apply(i, oldKey, false);
    if (last.Result != 0) {
      SetLastError(5, d->FileName);
      if (last.Result == kTreeFailed) failure = 5;
    } else {
      removed = true;
      last = apply(i, newKey, true);
      if (last.Result != 0) {
        SetLastError(4, d->FileName);
        if (last.Result == kTreeFailed) failure = 4;
      }
    }
    if (rel->Shared) FlushInd(fileNo, static_cast<uint8_t>(i));
    if (failure == 0) continue;
    // A failed write leaves every index as it was: the old key goes back
    // into this one (a key still there is refused harmlessly) and the
    // indexes before it get their old keys back.
    last = IndexOutcome{kTreeFailed, last.Error};
    if (removed) (void)apply(i, newKey, false);
    (void)apply(i, oldKey, true);
    for (unsigned j = first; j < i; ++j) {
      IndexDescriptor* e = rel->Indexes[j];
      if (e == nullptr) continue;
      MachIndex(fileNo, static_cast<uint16_t>(j), rel->RecordBuffer, e->Def(), recNo, newKey);
      MachIndex(fileNo, static_cast<uint16_t>(j), oldRec, e->Def(), recNo, oldKey);
      if (SameKeyBytes(newKey, oldKey)) continue;
      (void)apply(j, newKey, false);
      (void)apply(j, oldKey, true);
      if (rel->Shared) FlushInd(fileNo, static_cast<uint8_t>(j));
    }
    break;
  }
  if (changed) Publish(last);
  return failure;
}

bool ReplaceRecordToIndex(FNr fileNo, const uint8_t* oldRec, int32_t recNo) {
  bool currentChanged = false;
  ReplaceKeys(fileNo, oldRec, recNo, currentChanged);
  return currentChanged;
}

TVdbRelation* HoldingBase(FNr t) {
  TVdbRelation* base = Table(NetBaseTable(t));
  return base != nullptr && base->HoldingWrites ? base : nullptr;
}

bool HoldsWritesBack(FNr t) { return HoldingBase(t) != nullptr; }

bool FlushInd(FNr fileNo, uint8_t indexNo) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d == nullptr || !d->Open || d->Tree == nullptr || HoldsWritesBack(fileNo)) return true;
  int32_t count = HeaderRecordCount(fileNo);
  if (count >= 0) d->SetRecordCount(count);
  // The key count of an index that no other process opens (none can cut or
  // replace the file meanwhile) is written through a mapping of the file's
  // header and description, where the file layer makes one.
  if (const TVdbRelation* rel = Table(fileNo); rel != nullptr && !rel->Shared)
    (void)MapWritableHead(d->Tree->File, kTreeHeaderSize + kIndexDescriptionSize);
  FlushTree(d->Tree, d->Description.data(), kIndexDescriptionSize, 50);
  if (TreeError == 0) return true;
  SetLastError(2, d->FileName);
  return false;
}

void FlushIV(FNr fileNo, uint8_t indexNo) {
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (d == nullptr || !d->Open || d->Tree == nullptr) return;
  d->SetRecordCount(HeaderRecordCount(fileNo));
  FlushTree(d->Tree, d->Description.data(), kIndexDescriptionSize, 0);
  if (TreeError != 0) SetLastError(2, d->FileName);
}

// ---------------------------------------------------------------------------
// Finding an index by its definition.

int16_t IndexNummer(FNr fileNo, const uint8_t* def, bool exact, bool create) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return -1;
  for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i) {
    if (!CheckIndexOpen(fileNo, static_cast<uint8_t>(i), true)) continue;
    const uint8_t* ex = rel->Indexes[i]->Def();
    bool match = true;
    for (int p = 1; p <= kKeyParts; ++p) {
      bool more = exact ? (PartColumn(def, p) != 0 || PartColumn(ex, p) != 0)
                        : PartColumn(def, p) != 0;
      if (!more) break;
      if (PartColumn(def, p) != PartColumn(ex, p) || PartLength(def, p) != PartLength(ex, p)) {
        match = false;
        break;
      }
    }
    if (match && PartColumn(ex, 1) == kPartComputed)
      match = GleicheFormel(fileNo, ComputedKeyText(def), ComputedKeyText(ex));
    if (match) return static_cast<int16_t>(i);
  }
  if (!create || rel->RecordCount < 0 || rel->RecordCount > 1000 || rel->LastIndex >= 15)
    return -1;
  uint8_t n = static_cast<uint8_t>(rel->LastIndex + 1);
  bool implicit = rel->Owner != 0;
  std::string ext = ".$$$";
  if (!implicit) {
    // The first digit from 1 + the number of temporary indexes on that no
    // index of the table uses yet.
    int temps = 0;
    for (unsigned j = 0; j < kMaxIndexes; ++j)
      if (rel->Indexes[j] != nullptr && IsTempIndexName(rel->Indexes[j]->FileName)) ++temps;
    for (int digit = temps + 1; digit <= 15; ++digit) {
      ext[3] = static_cast<char>('0' + digit);
      bool used = false;
      for (unsigned j = 0; j < kMaxIndexes; ++j)
        if (rel->Indexes[j] != nullptr &&
            EqualNoCase(LastExtension(rel->Indexes[j]->FileName), ext))
          used = true;
      if (!used) break;
    }
  }
  int16_t err = 0;
  NewInd(*rel, n, rel->FileName, ext, err);
  if (err != 0) {
    SetLastError(99, rel->FileName);
    return -1;
  }
  IndexDescriptor& d = *rel->Indexes[n];
  std::memcpy(d.Def(), def, kIndexDefinitionSize);
  d.Unique = false;
  if (PartType(d.Def(), kKeyParts) == kUniqueMarkType && PartColumn(d.Def(), kKeyParts) == 0)
    SetPart(d.Def(), kKeyParts, 0, 0, 0);
  ErzeugeIndexFile(fileNo, n, false, SilentProgress, 0, 0);
  if (TreeError != 0) {
    if (HeapError) SetLastError(99, d.FileName);
    std::string path;
    uint8_t mode = 0;
    GetIndPath(fileNo, n, path, mode);
    if (d.Tree != nullptr) CloseTree(d.Tree, d.Description.data(), kIndexDescriptionSize, false);
    delete rel->Indexes[n];
    rel->Indexes[n] = nullptr;
    if (!path.empty()) ::unlink(path.c_str());
    return -1;
  }
  LockWrite(fileNo);
  rel->LastIndex = n;
  if (!implicit) WriteIndNames(fileNo);
  UnlockWrite(fileNo);
  return static_cast<int16_t>(n);
}

// ---------------------------------------------------------------------------
// The index-name block.

namespace {

constexpr uint32_t kNameEntry2 = 45;  // string[44]
constexpr uint32_t kNameEntry1 = 13;  // string[12]
constexpr uint32_t kCinSize = 130;    // 10 entries of string[12]

std::string CinPath(const TVdbRelation& rel) {
  std::string base = rel.FileName;
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  return rel.Directory + base + ".cin";
}

void PutName(uint8_t* entry, const std::string& name, uint32_t capacity) {
  size_t len = std::min<size_t>(name.size(), capacity);
  entry[0] = static_cast<uint8_t>(len);
  std::memcpy(entry + 1, name.data(), len);
}

std::string GetName(const uint8_t* entry, uint32_t capacity) {
  size_t len = std::min<size_t>(entry[0], capacity);
  return std::string(reinterpret_cast<const char*>(entry + 1), len);
}

}  // namespace

void WriteIndNames(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr) return;
  LockWrite(fileNo);
  // A write lock refused (the control file failed) writes nothing: another
  // station may be reading the block. That is the write's failure.
  if (WriteLockRefused(fileNo)) {
    IndexError = NetError != 0 ? NetError : kIoReadError;
    UnlockWrite(fileNo);
    return;
  }
  uint16_t count = std::min<uint16_t>(rel->LastIndex, 15);
  auto nameOf = [&](unsigned i) {
    return rel->Indexes[i] != nullptr ? rel->Indexes[i]->FileName : std::string();
  };
  if (rel->Level >= 2) {
    std::vector<uint8_t> block(DatIndexBlockSize(rel->Level), 0);
    EncodeFixed16(block.data(), count);
    for (unsigned i = 1; i <= count; ++i)
      PutName(block.data() + 2 + (i - 1) * kNameEntry2, nameOf(i), 44);
    TestNBytes(*rel->DataFile, GetFilePosIndexNames(fileNo), static_cast<uint16_t>(block.size()),
               block.data());
    IndexError = IO_Error;
  } else {
    std::vector<uint8_t> block(DatIndexBlockSize(1), 0);
    EncodeFixed16(block.data(), count);
    for (unsigned i = 1; i <= std::min<unsigned>(count, 5); ++i) {
      std::string n = nameOf(i).substr(0, 12);
      ConvertToOemL(n);
      PutName(block.data() + 2 + (i - 1) * kNameEntry1, n, 12);
    }
    TestNBytes(*rel->DataFile, GetFilePosIndexNames(fileNo), static_cast<uint16_t>(block.size()),
               block.data());
    IndexError = IO_Error;
    if (IndexError == 0 && count > 5) {
      uint8_t cin[kCinSize] = {};
      for (unsigned i = 6; i <= count; ++i) {
        std::string n = nameOf(i).substr(0, 12);
        ConvertToOemL(n);
        PutName(cin + (i - 6) * kNameEntry1, n, 12);
      }
      LowFile f;
      RewriteLowFile(f, CinPath(*rel), kModeReadWrite, kTableFileRights);
      if (IO_Error == 0) WriteNBytes(f, 0, kCinSize, cin, 0);
      int16_t err = IO_Error;
      CloseLowFile(f);
      IndexError = err != 0 ? err : IO_Error;
    }
  }
  FlushChangeState(fileNo);
  UnlockWrite(fileNo);
}

bool ListedIndexFiles(const std::string& dataPath, std::vector<std::string>& names) {
  names.clear();
  TDatHeader h;
  {
    LowFile f;
    if (!OpenExisting(f, dataPath, kModeReadOnly).Ok()) return false;
    const int16_t err = ReadDatHeader(f, h);
    (void)CloseFile(f);
    if (err != 0 || h.IndexNames.size() < 2) return false;
  }
  const std::vector<uint8_t>& block = h.IndexNames;
  const unsigned count = DecodeFixed16(block.data()) & 0x0F;
  uint8_t cin[kCinSize] = {};
  unsigned listed = count;
  if (h.Level < 2 && count > 5) {
    std::string dir, base, ext;
    FSplit(dataPath, dir, base, ext);
    LowFile f;
    listed = OpenExisting(f, dir + base + CinExt, kModeReadOnly).Ok() &&
                     ReadAt(f, 0, kCinSize, cin, 0).Ok()
                 ? count
                 : 5;
    (void)CloseFile(f);
  }
  for (unsigned i = 1; i <= listed; ++i) {
    std::string name;
    if (h.Level >= 2) {
      if (2 + i * kNameEntry2 > block.size()) break;
      name = GetName(block.data() + 2 + (i - 1) * kNameEntry2, 44);
    } else {
      if (i <= 5 && 2 + i * kNameEntry1 > block.size()) break;
      name = i <= 5 ? GetName(block.data() + 2 + (i - 1) * kNameEntry1, 12)
                    : GetName(cin + (i - 6) * kNameEntry1, 12);
      ConvertToAnsiL(name);
    }
    if (IsUsableIndexFileName(name)) names.push_back(name);
  }
  return true;
}

std::string StagedIndexPrefix(const std::string& dataFileName) { return "~" + dataFileName + "."; }

std::string StagedIndexPath(const TVdbRelation& rel, const std::string& fileName) {
  return rel.Directory + StagedIndexPrefix(rel.FileName) + fileName;
}

uint16_t ReadIndNames(FNr fileNo, uint16_t firstNew, bool open) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr) return 0;
  LockRead(fileNo);
  uint32_t size = DatIndexBlockSize(rel->Level);
  std::vector<uint8_t> block(size, 0);
  ReadNBytes(*rel->DataFile, GetFilePosIndexNames(fileNo), static_cast<uint16_t>(size),
             block.data(), 0);
  if (IO_Error != 0) {
    IndexError = IO_Error;
    UnlockRead(fileNo);
    return 0;
  }
  uint16_t count = DecodeFixed16(block.data()) & 0x0F;
  uint8_t cin[kCinSize] = {};
  if (rel->Level < 2 && count > 5) {
    LowFile f;
    ResetLowFile(f, CinPath(*rel), kModeReadOnly);
    if (IO_Error == 0) ReadNBytes(f, 0, kCinSize, cin, 0);
    if (IO_Error != 0) count = 5;
    CloseLowFile(f);
  }
  int16_t err = 0;
  for (unsigned i = firstNew + 1u; i <= count; ++i) {
    NewInd(*rel, static_cast<uint8_t>(i), std::string(), std::string(), err);
    if (err != 0) {
      count = static_cast<uint16_t>(i - 1);
      break;
    }
  }
  for (unsigned i = 1; i <= count; ++i) {
    IndexDescriptor* d = rel->Indexes[i];
    if (d == nullptr) continue;
    std::string name;
    if (rel->Level >= 2) {
      name = GetName(block.data() + 2 + (i - 1) * kNameEntry2, 44);
    } else {
      name = i <= 5 ? GetName(block.data() + 2 + (i - 1) * kNameEntry1, 12)
                    : GetName(cin + (i - 6) * kNameEntry1, 12);
      ConvertToAnsiL(name);
    }
    d->FileName = name;
    if (!IsUsableIndexFileName(name)) {
      d->Failed = true;
      FatalIndexError(fileNo, static_cast<uint8_t>(i));
    }
  }
  rel->LastIndex = std::max<uint16_t>(count, static_cast<uint16_t>(std::min<uint16_t>(firstNew, 15)));
  if (open)
    for (unsigned i = firstNew + 1u; i <= count; ++i)
      if (!CheckIndexOpen(fileNo, static_cast<uint8_t>(i), true)) break;
  IndexError = 0;
  UnlockRead(fileNo);
  return static_cast<uint16_t>(size);
}

void UpdateIndex(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel->Indexes[i];
    if (d == nullptr || !d->Open || d->Tree == nullptr) continue;
    UpdateTree(d->Tree, d->Description.data(), kIndexDescriptionSize, 50);
    if (TreeError != 0) SetLastError(2, d->FileName);
  }
}

int16_t DelInd(FNr fileNo, uint8_t indexNo) {
  TVdbRelation* rel = Table(fileNo);
  IndexDescriptor* d = Desc(fileNo, indexNo);
  if (rel == nullptr || d == nullptr) return 34;
  if (HostHoldsTable(fileNo)) return kErrBulkCallRuns;
  std::string name = d->FileName;
  if (LastExtension(name).empty()) name += ".ind";
  std::string path = rel->Directory + name;
  int16_t result = 0;
  if (!EqualNoCase(LastExtension(name), ".ind") || !IsUsableIndexFileName(d->FileName)) {
    result = 34;
  } else if (!LockWriteSole(fileNo)) {
    result = 103;
  } else {
    if ((rel->OpenMode & kOpenModeIndexRights) == 0) {
      result = 34;
    } else {
      // Whole or not at all: the file goes under its staging name first
      // (cut off there, the next opening of the index, still named, puts
      // it back), then the header stops naming it, then the file goes (cut
      // off before, the next creation of the index writes over it).
      Schliesse_Index(fileNo, indexNo, false);
      if (TreeError != 0) result = 3;
      const std::string staged = StagedIndexPath(*rel, d->FileName);
      DelFile(staged);
      const int16_t moved = RenameFile(path, staged, false);
      if (moved != 0 && moved != ENOENT) {
        result = 5;
      } else if (CallTransferFailed()) {
        // A transfer that failed before the header stops naming the index
        // is the call's answer: the index stays.
        if (moved == 0) RenameFile(staged, path, false);
        result = 5;
      } else {
        IndexDescriptor* const kept = rel->Indexes[indexNo];
        rel->Indexes[indexNo] = nullptr;
        RemoveDescriptor(*rel, indexNo);
        WriteIndNames(fileNo);
        const bool written = IndexError == 0;
        // A transfer that failed on the way (telling the other stations of
        // the header) is the call's answer: the index is named again.
        if (!written || CallTransferFailed()) {
          // Still named: the descriptor and the file go back. A header that
          // cannot be written with the index again leaves the deletion
          // whole instead, and the failure stays the call's answer.
          for (unsigned j = kMaxIndexes - 1; j > indexNo; --j)
            rel->Indexes[j] = rel->Indexes[j - 1];
          rel->Indexes[indexNo] = kept;
          ++rel->LastIndex;
          bool named = !written;
          if (written) {
            WriteIndNames(fileNo);
            named = IndexError == 0;
          }
          if (named) {
            if (moved == 0) RenameFile(staged, path, false);
          } else {
            rel->Indexes[indexNo] = nullptr;
            RemoveDescriptor(*rel, indexNo);
            delete kept;
            DelFile(staged);
          }
          result = 5;
        } else {
          NoteChangeCommitted();
          delete kept;
          DelFile(staged);
        }
      }
    }
    UnlockWrite(fileNo);
  }
  if (result != 0) {
    Missed = path;
    DoError(static_cast<uint16_t>(result));
  }
  return result;
}

// ---------------------------------------------------------------------------
// Building.

int32_t lMin(int32_t x) { return std::max<int32_t>(x / 100, 1); }

void CheckMem(int32_t) {}

namespace {

// The progress of one index build: one step for each record read and one for
// each key loaded into the tree.
struct TBuildProgress {
  FNr t;
  TProgress progress;
  int64_t done = 0;
  int32_t total = 0, step = 1;

  void Tick() {
    ++done;
    if (done % step == 0) {
      // The caller's routine may use the tables; the build's duplicate flag
      // and the table's state stay as they are.
      const bool distinct = Distinct;
      {
        ScopedFile state(t);
        CallProgress(progress, static_cast<int32_t>(std::min<int64_t>(done, INT32_MAX)), total);
      }
      Distinct = distinct;
    }
  }
};

// The key source of the tree load: the gathered keys in order, one progress
// step each.
struct TLoadSource {
  TKeyRuns& keys;
  TBuildProgress& progress;

  static int16_t Next(void* self, const uint8_t*& key) {
    TLoadSource& s = *static_cast<TLoadSource*>(self);
    s.progress.Tick();
    return s.keys.Next(key);
  }
};

// Reads every record of table t, makes its key of index d (number i) and
// gathers the keys. False after a failed read (engine error 2) or spill write
// (engine error 4), both recorded.
bool GatherKeys(FNr t, uint8_t i, IndexDescriptor& d, TKeyRuns& keys, TBuildProgress& progress) {
  TVdbRelation& rel = *Table(t);
  const int32_t count = HeaderRecordCount(t);
  keys.Expect(static_cast<size_t>(std::max<int32_t>(count, 0)));
  const size_t keySize = std::clamp<size_t>(d.Tree->Header.KeyLength, 4, kKeyRecordSize);
  uint8_t bytes[kKeyRecordSize] = {};
  // The records are read a block at a time: records blockFirst ..
  // blockFirst + blockCount - 1 lie in `block`.
  uint8_t block[kRecordBlockBytes];
  int32_t blockFirst = 1, blockCount = 0;
  for (int32_t r = 1; r <= count; ++r) {
    if (r >= blockFirst + blockCount) {
      blockFirst = r;
      blockCount = ReadRecordBlock(rel, r, std::min(RecordsPerBlock(rel), count - r + 1), block);
      if (blockCount <= 0) {
        SetLastError(2, rel.FileName);
        return false;
      }
    }
    std::memcpy(rel.RecordBuffer, block + static_cast<size_t>(r - blockFirst) * rel.RecordSize,
                rel.RecordSize);
    // A computed key may run code that compares keys of its own.
    const bool distinct = Distinct;
    MachIndex(t, static_cast<uint16_t>(i | 0x8000), rel.RecordBuffer, d.Def(), r,
              rel.CurrentKey);
    Distinct = distinct;
    progress.Tick();
    // The stored form of the key's first keySize bytes (KeyToBytes would
    // copy all 256 key bytes).
    EncodeInt32(bytes, rel.CurrentKey.RecNo);
    std::memcpy(bytes + 4, rel.CurrentKey.Key.data(), keySize - 4);
    if (keys.Add(bytes) != 0) {
      SetLastError(4, d.FileName);
      return false;
    }
    KeepAlive();
  }
  return true;
}

}  // namespace

void ErzeugeIndexFile(FNr fileNo, uint8_t indexNo, bool rebuild, TProgress progress,
                      uint16_t linkCol, uint16_t extra, size_t sortBytes) {
  TreeError = 0;
  TVdbRelation* relp = Table(fileNo);
  IndexDescriptor* dp = Desc(fileNo, indexNo);
  if (relp == nullptr || dp == nullptr) {
    TreeError = kTreeDamaged;
    return;
  }
  TVdbRelation& rel = *relp;
  IndexDescriptor& d = *dp;
  if (progress == nullptr) progress = SilentProgress;
  if (rebuild && !CheckIndexOpen(fileNo, indexNo, false)) {
    TreeError = kTreeDamaged;
    return;
  }
  // A build never starts another of the same index from inside itself: the
  // reopening at its end finds the index stale again only when the table's
  // count cannot be kept in it, and building once more would repeat that
  // without end. (Opening a half-built index above may build it first.)
  if (d.Building) {
    SetLastError(4, d.FileName);
    TreeError = kTreeDamaged;
    return;
  }
  d.Building = true;
  ScopedExit building([&d] { d.Building = false; });
  if (!DefinitionMatches(rel, d)) {
    Missed = d.FileName;
    DoError(28);
    TreeError = kTreeDamaged;
    return;
  }
  uint16_t size = 0;
  CalcIndSize(d.Def(), size);
  d.SetKeySize(size);
  // Until the build has written the new tree, the description on disk holds
  // a key count that marks the index damaged: a build cut off (a killed
  // process, a failed write) is made again when the index is next opened
  // instead of being read half made.
  if (linkCol > 0) {
    Schliesse_Index(fileNo, indexNo, true);
    SetPart(d.Def(), 2, static_cast<int16_t>(linkCol), 4, kPartLink);
    d.SetKeySize(12);
    if (extra > 0) {
      SetPart(d.Def(), 3, kPartComputed, 2, kColSmallInt);
      d.SetKeySize(14);
    }
    Erzeuge_Index(fileNo, indexNo);
  } else if (rebuild) {
    d.SetRecordCount(INT32_MIN);
    FlushTree(d.Tree, d.Description.data(), kIndexDescriptionSize, 0);
    if (TreeError == 0) ClearTree(d.Tree);
  } else {
    Erzeuge_Index(fileNo, indexNo);
  }
  if (TreeError == 0 && d.Tree != nullptr && (linkCol > 0 || !rebuild)) {
    d.SetRecordCount(INT32_MIN);
    FlushTree(d.Tree, d.Description.data(), kIndexDescriptionSize, 0);
  }
  if (TreeError != 0 || d.Tree == nullptr) {
    SetLastError(4, d.FileName);
    if (TreeError == 0) TreeError = kTreeDamaged;
    // Marked damaged (in memory at least) and neither emptied nor filled
    // for sure: the index holds no keys it could count from. It is closed
    // with its mark and built when it is next opened.
    if (d.Tree != nullptr && d.RecordCount() == INT32_MIN && d.Open) {
      const int16_t failed = TreeError;
      CloseTree(d.Tree, d.Description.data(), kIndexDescriptionSize, false);
      d.SetRecordCount(INT32_MIN);
      d.Open = false;
      TreeError = failed;
    }
    return;
  }

  NewDat(fileNo);
  Push(rel.RecordBuffer, rel.RecordSize);
  ScopedExit restoreRecord([&rel] { Pop(rel.RecordBuffer, rel.RecordSize); });
  ScopedSave<Index> keepKey(rel.CurrentKey);
  d.Open = true;

  TBuildProgress b{fileNo, progress};
  // Two steps a record (gathering and loading), held within the progress
  // routine's range for a table of more than half its count.
  b.total = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{rel.RecordCount}, INT32_MAX));
  b.step = lMin(b.total);
  bool built = false;
  int16_t deviceError = 0;  // a failure of the file layer that stopped the build
  // A build left by an exception (the progress routine's, a computed
  // key's) is closed as one cut off: its description keeps the damaged
  // mark, and it is built again when it is next opened.
  const int uncaught = std::uncaught_exceptions();
  ScopedExit cutOff([&] {
    if (std::uncaught_exceptions() <= uncaught || !d.Open) return;
    CloseTree(d.Tree, d.Description.data(), kIndexDescriptionSize, true);
    d.Open = false;
  });
  {
    if (rebuild) {
      LockWrite(fileNo);
    } else {
      LockRead(fileNo);
      InsertLock = false;
    }
    ScopedExit unlock([&] {
      if (rebuild) {
        UnlockWrite(fileNo);
      } else {
        UnlockRead(fileNo);
        InsertLock = true;
      }
    });
    CallProgress(progress, 0, b.total);
    // The keys are sorted (in runs merged from a spill file when they need
    // more memory than sortBytes) and the tree is built from its leaves up,
    // each page written once. Every key pair that ends up side by side is
    // compared on the way, so Distinct tells whether two keys share their
    // parts.
    // Spilled runs go to the private directory, or beside the table when
    // there is none.
    std::string spillDirectory = PrivateDirectory();
    if (spillDirectory.empty()) spillDirectory = rel.Directory;
    TKeyRuns keys(d.Tree->Header.KeyLength, KeyLess, AbbreviateKey, d.Tree->Description,
                  d.Tree->UserData, KeepAlive, sortBytes, spillDirectory);
    Distinct = true;
    if (GatherKeys(fileNo, indexNo, d, keys, b)) {
      const int16_t sorted = keys.Finish();
      TLoadSource source{keys, b};
      const int16_t loaded =
          sorted != 0 ? sorted : TreeLoadFrom(*d.Tree, keys.Count(), TLoadSource::Next, &source);
      if (loaded == 0) {
        d.SetDistinct(Distinct && !keys.SawTie() ? 1 : 0);
        built = true;
      } else {
        SetLastError(loaded == kTreeNoMemory ? 99 : 4, d.FileName);
        if (DeviceFailure(loaded)) deviceError = loaded;
      }
    }
  }
  if (built) {
    Schliesse_Index(fileNo, indexNo, true);
    if (TreeError != 0) {
      // The tree could not be closed whole (its header may still carry the
      // damaged mark the build gave it): it counts as damaged here and is
      // built again at its next opening. Opening it now would start that
      // build from inside this one, which gives the index up.
      built = false;
      if (DeviceFailure(TreeError)) deviceError = TreeError;
      d.SetRecordCount(INT32_MIN);
    }
  } else {
    // The description keeps the damaged mark.
    CloseTree(d.Tree, d.Description.data(), kIndexDescriptionSize, true);
    if (deviceError == 0 && DeviceFailure(TreeError)) deviceError = TreeError;
    d.Open = false;
  }
  CallProgress(progress, b.total, b.total);
  if (built) {
    d.Failed = false;
    CheckIndexOpen(fileNo, indexNo, false);
    if (!d.Open && TreeError == 0) TreeError = kTreeDamaged;
  } else {
    // The device's failure stays the outcome: the index is tried again.
    TreeError = deviceError != 0 ? deviceError : kTreeDamaged;
  }
}

void RebuildIndex(FNr fileNo, uint8_t indexNo, TProgress progress) {
  IndexError = 0;
  if (Table(fileNo) != nullptr && HostHoldsTable(fileNo)) {
    IndexError = kErrBulkCallRuns;
    return;
  }
  // As for every index (RebuildIndexes): one whose opening failed before is
  // tried again.
  if (IndexDescriptor* d = Desc(fileNo, indexNo)) d->Failed = false;
  ErzeugeIndexFile(fileNo, indexNo, true, progress, 0, 0);
}

void RegenIndex(FNr fileNo, TProgress progress) {
  IndexError = 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || (rel->OpenMode & kOpenModeIndexRights) == 0) return;
  if (HostHoldsTable(fileNo)) {
    IndexError = kErrBulkCallRuns;
    return;
  }
  RebuildIndexes(fileNo, progress);
}

int16_t RebuildIndexes(FNr fileNo, TProgress progress) {
  IndexError = 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 0;
  int16_t failed = 0;
  for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i) {
    if (rel->Indexes[i] == nullptr) continue;
    // An index whose opening failed before (its file left unreadable or
    // cut short by a failing device) is tried again: it is made anew here.
    rel->Indexes[i]->Failed = false;
    ErzeugeIndexFile(fileNo, static_cast<uint8_t>(i), true, progress, 0, 0);
    if (TreeError != 0 && failed == 0) failed = TreeError;
    if (IndexError != 0) break;
  }
  return failed;
}

void LadeIndex(FNr fileNo, int16_t& err) {
  err = 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  rel->IdIndex = 0;
  if (rel->LastIndex > 15) rel->LastIndex = 0;
  if (!OpenLate) {
    bool dropped = false;
    for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes;) {
      if (rel->Indexes[i] == nullptr || CheckIndexOpen(fileNo, static_cast<uint8_t>(i), false)) {
        ++i;
        continue;
      }
      SetLastError(12, rel->Indexes[i]->FileName);
      if (TreeError == kTreeNoMemory) {
        SetLastError(99, rel->Indexes[i]->FileName);
        while (rel->LastIndex >= i && rel->LastIndex > 0) RemoveDescriptor(*rel, rel->LastIndex);
        return;
      }
      if (i > rel->LastAutoIndex) {
        RemoveDescriptor(*rel, i);
        dropped = true;
        continue;
      }
      rel->Indexes[i]->Failed = false;
      ErzeugeIndexFile(fileNo, static_cast<uint8_t>(i), false, SilentProgress, 0, 0);
      if (TreeError != 0) {
        while (rel->LastIndex >= i && rel->LastIndex > 0) RemoveDescriptor(*rel, rel->LastIndex);
        err = 1;
        break;
      }
      ++i;
    }
    if (dropped) WriteIndNames(fileNo);
  }
  if (rel->HasAutoInc && rel->LastIndex >= 1) rel->IdIndex = 1;
}

void EntladeIndex(FNr fileNo, bool noClose) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  if (!noClose)
    for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i)
      Schliesse_Index(fileNo, static_cast<uint8_t>(i), false);
  for (IndexDescriptor*& d : rel->Indexes) {
    if (d != nullptr && d->Tree != nullptr)
      CloseTree(d->Tree, d->Description.data(), kIndexDescriptionSize, false);
    delete d;
    d = nullptr;
  }
  // Texts taken from these indexes go with them; the table number may be
  // reused by another table.
  ForgetIDInfos(fileNo);
}

void IndexToDat(FNr fileNo, const Index& key, uint8_t* rec) {
  TVdbRelation* relp = Table(fileNo);
  if (relp == nullptr) return;
  TVdbRelation& rel = *relp;
  uint8_t primary = rel.IdIndex;
  if (!CheckIndexOpen(fileNo, primary, true)) return;
  std::memset(rec, 0, rel.RecordSize);
  const uint8_t* def = rel.Indexes[primary]->Def();
  uint32_t pos = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0 || col == kPartComputed) break;
    uint16_t len = PartLength(def, i);
    if (pos + len > kMaxKeyBytes) break;
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    const uint8_t* part = key.Key.data() + pos;
    pos += len;
    if ((c & kPartVariable) != 0 || c < 1 || c > rel.Columns.size()) continue;
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.Width == 0) continue;
    uint8_t temp[kValueBufferSize + 8] = {};
    std::memcpy(temp, part, std::min<size_t>(len, kValueBufferSize));
    bool isNull = HasUndefFlag(cd) && cd.Size < len && part[cd.Size] == 0;
    if (rel.Level < 2 && cd.DataType == kColFloat) {
      uint32_t off = ColumnOffset(Cols(rel), c);
      std::memcpy(rec + off, part, std::min<uint32_t>(len, cd.Size + 1u));
      continue;
    }
    // The key holds the text in the table's code page, as the record does.
    const int16_t raw = std::max<int16_t>(rel.Level, 2);
    CopyTempRec(c, rec, temp, isNull, Cols(rel), raw);
    if (PartType(def, i) == kColString) {
      uint8_t back[kValueBufferSize + 8] = {};
      bool n2 = false;
      CopyRecTemp(c, rec, back, n2, Cols(rel), raw);
      std::string s(reinterpret_cast<const char*>(back + 1), back[0]);
      UnswitchString(s);
      std::memset(back, 0, sizeof back);
      back[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
      std::memcpy(back + 1, s.data(), back[0]);
      CopyTempRec(c, rec, back, false, Cols(rel), raw);
    }
  }
}

bool GetFromIndex(FNr fileNo, uint16_t col, void* value, int16_t& kind) {
  TVdbRelation* relp = Table(fileNo);
  if (relp == nullptr || fileNo != FileNo) return false;
  TVdbRelation& rel = *relp;
  if (rel.AccessMode != IndexZgr || !CheckIndexOpen(fileNo, rel.CurrentIndex, true)) return false;
  if (col < 1 || col > rel.Columns.size()) return false;
  const TColumnDefinition& cd = rel.Columns[col - 1];
  const uint8_t* def = rel.Indexes[rel.CurrentIndex]->Def();
  uint32_t pos = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t pc = PartColumn(def, i);
    if (pc == 0) break;
    uint16_t len = PartLength(def, i);
    if (pos + len > kMaxKeyBytes) break;
    const uint8_t* p = rel.CurrentKey.Key.data() + pos;
    pos += len;
    if (pc == kPartComputed || (static_cast<uint16_t>(pc) & 0x7FFF) != col) continue;
    if (len != cd.Size + 1u) return false;
    uint8_t* out = static_cast<uint8_t*>(value);
    kind = 3;
    double v = 0;
    uint32_t valueSize = 0;
    switch (PartType(def, i)) {
      case kColChar:
        kind = 1;
        out[0] = p[0] != 0 ? 1 : 0;
        out[1] = p[0];
        return true;
      case kColString: {
        kind = 1;
        std::string s(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], len - 1u));
        UnswitchString(s);
        KeyTextToAnsi(rel, s);
        out[0] = static_cast<uint8_t>(s.size());
        std::memcpy(out + 1, s.data(), s.size());
        return true;
      }
      case kColSmallInt: case kColTime:
        v = static_cast<int16_t>(DecodeFixed16(p));
        valueSize = 2;
        break;
      case kColFloat:
        if (rel.Level < 2 && len >= 6) {
          v = Real48ToDouble(p);
          valueSize = 6;
        } else {
          v = DecodeDouble(p);
          valueSize = 8;
        }
        break;
      case kColByte: case kColEnum:
        v = p[0];
        valueSize = 1;
        break;
      case kColBoolean:
        v = static_cast<int8_t>(p[0]);
        valueSize = 1;
        break;
      case kColDate:
        v = DecodeInt32(p) == 0 ? 0 : DatumInTage(DecodeInt32(p));
        valueSize = 4;
        break;
      case kColAutoInc: case kColLink: case kColLongInt:
        v = DecodeInt32(p);
        valueSize = 4;
        break;
      case kColDateTime:
        v = VdbTimeStampToVdbDateTime(TVdbTimeStamp{DecodeInt32(p), DecodeInt32(p + 4)});
        valueSize = 8;
        break;
      default:
        return false;
    }
    std::memcpy(out, &v, sizeof v);
    CheckUnDef = HasUndefFlag(cd);
    UnDef = CheckUnDef && valueSize < len && p[valueSize] == 0;
    return true;
  }
  return false;
}

namespace {

// The highest character of the default string compare: it alone folds to
// its own code 0xFE, above every other character's, and it counts as
// accented. A text of a key part's full length made of it sorts after every
// text the part holds.
constexpr char kTopChar = '\xFE';

// Writes into part (len bytes) the value of a key part of this type that
// sorts first (last false) or last (last true) in the index order, before
// or after every value and every field without a value the part can hold
// (see the key comparison: the value, then the byte after it that tells a
// value from none, inverted by a descending part but for floats and time
// stamps, then the bytes as they are). False for a type or layout without
// such a value here (a text that must sort last under another string
// compare than the default).
bool ExtremeKeyPart(uint8_t type, uint16_t len, bool descending, bool last, bool defaultCompare,
                    uint8_t* part) {
  // Which end of the value range: a descending part sorts the highest value
  // first.
  const bool high = last != descending;
  uint32_t valueSize = 0;
  auto putInt = [&](uint32_t bytes, uint64_t highBits, uint64_t lowBits) {
    const uint64_t v = high ? highBits : lowBits;
    for (uint32_t j = 0; j < bytes; ++j) part[j] = static_cast<uint8_t>(v >> (8 * j));
    valueSize = bytes;
  };
  switch (type) {
    case kColString:
      if (!defaultCompare || len == 0) return false;
      std::memset(part, 0, len);
      if (high) {
        part[0] = static_cast<uint8_t>(std::min<uint16_t>(len - 1u, 255));
        std::memset(part + 1, static_cast<uint8_t>(kTopChar), part[0]);
      }
      return true;
    case kColChar: case kColByte: case kColBoolean: case kColEnum:
      putInt(1, 0xFF, 0x00);
      break;
    case kColSmallInt: case kColTime:
      putInt(2, 0x7FFF, 0x8000);
      break;
    case kColDate: case kColAutoInc: case kColLink: case kColLongInt: case kPartLink:
      putInt(4, 0x7FFFFFFF, 0x80000000);
      break;
    case kColDateTime:
      putInt(4, 0x7FFFFFFF, 0x80000000);
      std::memcpy(part + 4, part, 4);
      valueSize = 8;
      break;
    case kColFloat:
      if (len == 6) {
        // A 6-byte float of an old table: the largest exponent and
        // mantissa, positive or negative.
        putInt(6, 0x7FFFFFFFFFFF, 0xFFFFFFFFFFFF);
      } else {
        // NaN sorts after every number, minus infinity before them.
        putInt(8, 0x7FF8000000000000, 0xFFF0000000000000);
      }
      break;
    default:
      return false;
  }
  if (valueSize > len) return false;
  if (valueSize < len) {
    const bool inverted = descending && type != kColFloat && type != kColDateTime;
    std::memset(part + valueSize, last != inverted ? 0xFF : 0x00, len - valueSize);
  }
  return true;
}

}  // namespace

bool SetOuterKeyParts(const uint8_t* def, TStrCompare strCompare, int kept, bool last,
                      Index& key) {
  const bool defaultCompare = strCompare == nullptr || strCompare == StrCmpIDef;
  size_t pos = 0;
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t col = PartColumn(def, i);
    if (col == 0) break;
    const uint16_t len = PartLength(def, i);
    if (pos + len > kMaxKeyBytes) break;
    if (i > kept) {
      const bool descending =
          col != kPartComputed && (static_cast<uint16_t>(col) & kPartDescending) != 0;
      if (!ExtremeKeyPart(PartType(def, i), len, descending, last, defaultCompare,
                          key.Key.data() + pos))
        return false;
    }
    pos += len;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Access paths and key ranges.

void SetAccess(FNr fileNo, const std::string& name) {
  TVdbRelation* rel = Table(fileNo);
  if (fileNo == 0 || rel == nullptr) return;
  NoteOtherChanges(fileNo);
  ClrFilter(fileNo);
  if (StrCmpIAnsi(name, "Markierung") == 0) {
    rel->AccessMode = MarkZgr;
  } else if (StrCmpIAnsi(name, "Nummer") == 0) {
    rel->AccessMode = NummerZgr;
  } else {
    for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i) {
      IndexDescriptor* d = rel->Indexes[i];
      if (d != nullptr && StrCmpIAnsi(d->FileName, name) == 0) {
        rel->AccessMode = IndexZgr;
        rel->CurrentIndex = static_cast<uint8_t>(i);
        break;
      }
    }
  }
}

namespace {

void SetBound(FNr fileNo, const std::string& text, bool upper) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  // The text is a key's text: the record field that gives that key is the
  // text turned back around its '^' (the key builder turns it again).
  std::string copy = text;
  UnswitchString(copy);
  std::unique_ptr<Index>& bound = upper ? rel->RangeHigh : rel->RangeLow;
  if (!bound) bound = std::make_unique<Index>();
  if (rel->AccessMode == IndexZgr) {
    StringToIndex(fileNo, rel->CurrentIndex, copy, upper ? kMaxInt : 1, *bound);
  } else {
    // Record-number order: the text is a record number; anything else reads
    // as 0.
    int32_t n = 0;
    try {
      size_t used = 0;
      long long v = std::stoll(copy, &used);
      if (used == copy.size() && v >= INT32_MIN && v <= INT32_MAX) n = static_cast<int32_t>(v);
    } catch (...) {
      n = 0;
    }
    bound->RecNo = n;
  }
}

}  // namespace

void SetFirstInd(FNr fileNo, const std::string& s) {
  BoundText = s;
  SetBound(fileNo, s, false);
}

void SetLastInd(FNr fileNo, const std::string& s) {
  BoundText = s;
  SetBound(fileNo, s, true);
}

void SetEqualInd(FNr fileNo, const std::string& s) {
  SetFirstInd(fileNo, s);
  TVdbRelation* rel = Table(fileNo);
  const IndexDescriptor* d =
      rel != nullptr && rel->AccessMode == IndexZgr && rel->CurrentIndex < kMaxIndexes
          ? rel->Indexes[rel->CurrentIndex]
          : nullptr;
  // The record number is all that tells the two bounds of a one-part key
  // apart: only a later part may read an empty text as its largest value.
  if (d == nullptr || !rel->RangeLow || PartColumn(d->Def(), 1) == kPartComputed ||
      PartColumn(d->Def(), 2) != 0) {
    SetLastInd(fileNo, s);
    return;
  }
  rel->RangeHigh = std::make_unique<Index>(*rel->RangeLow);
  rel->RangeHigh->RecNo = kMaxInt;
}

void AppendFirstInd(const std::string& s) {
  std::string t = BoundText + "," + s;
  if (t.size() > kShortStringMax) t.resize(kShortStringMax);
  SetBound(FileNo, t, false);
}

void AppendLastInd(const std::string& s) {
  std::string t = BoundText + "," + s;
  if (t.size() > kShortStringMax) t.resize(kShortStringMax);
  SetLastInd(FileNo, t);
  SetBound(FileNo, t, true);
}

std::string IndDefStr(FNr fileNo, uint8_t indexNo, bool withLengths, bool byNumber) {
  std::string s;
  if (!CheckIndexOpen(fileNo, indexNo, true)) return s;
  const uint8_t* def = DF[fileNo]->Indexes[indexNo]->Def();
  auto lengthText = [&](int i) {
    uint16_t len = PartLength(def, i);
    if (PartType(def, i) == kColString) len = static_cast<uint16_t>(len - 1);
    std::string text(1, ':');
    text += std::to_string(len & 0xFF);
    return text;
  };
  if (PartColumn(def, 1) == kPartComputed) {
    s = "(";
    s += ComputedKeyText(def);
    s += ")";
    if (withLengths) s += lengthText(1);
    return s;
  }
  for (int i = 1; i <= kKeyParts; ++i) {
    int16_t col = PartColumn(def, i);
    if (col == 0) break;
    if (!s.empty() && s.size() <= 253) s += ", ";
    uint16_t c = static_cast<uint16_t>(col) & 0x7FFF;
    if ((static_cast<uint16_t>(col) & kPartDescending) != 0) s += "-";
    if (byNumber) {
      s += '$';
      s += std::to_string(VRecNr(fileNo, c)).substr(0, 4);
    } else if (c >= 1 && c <= DF[fileNo]->Columns.size()) {
      s += LabelString(fileNo, c, false);
    }
    if (withLengths) s += lengthText(i);
    if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  }
  return s;
}

namespace {

// The navigation state PushFile saves beside the record: one entry on the
// save stack (this runs for every scoped save of a table, so the few
// fields travel together rather than one entry each).
struct TSavedNavigation {
  int32_t CurrentRecord;
  ZugriffsArt AccessMode;
  uint8_t CurrentIndex;
  uint8_t LinkSearchIndex;
  uint8_t LinkParent;
  Index CurrentKey;
};

}  // namespace

void PushFile(FNr fileNo) {
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  NewDat(fileNo);
  Push(rel.RecordBuffer, rel.RecordSize);
  PushValue(TSavedNavigation{rel.CurrentRecord, rel.AccessMode, rel.CurrentIndex,
                             rel.LinkSearchIndex, rel.LinkParent, rel.CurrentKey});
}

void PopFile(FNr fileNo) {
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  NewDat(fileNo);
  TSavedNavigation saved;
  PopValue(saved);
  Pop(rel.RecordBuffer, rel.RecordSize);
  rel.CurrentKey = saved.CurrentKey;
  rel.LinkParent = saved.LinkParent;
  rel.LinkSearchIndex = saved.LinkSearchIndex;
  rel.CurrentIndex = saved.CurrentIndex;
  rel.AccessMode = saved.AccessMode;
  rel.CurrentRecord = saved.CurrentRecord;
}

// ---------------------------------------------------------------------------
// Link display texts.

void IdLinkString(FNr fileNo, int32_t linkValue, std::string& text) {
  text.clear();
  TVdbRelation* rel = Table(fileNo);
  if (fileNo == 0 || linkValue == 0 || rel == nullptr) return;
  if (!rel->HasAutoInc) {
    SetLastError(98, rel->FileName);
    return;
  }
  TLinkTextCache& cache = LinkTexts[fileNo];
  for (int k = 0; k < kLinkTextCacheSize; ++k) {
    if (cache.Value[k] == linkValue && cache.Text[k].has_value()) {
      text = *cache.Text[k];
      return;
    }
  }
  if (int32_t found = 0; FindRecordId(fileNo, linkValue, found)) {
    NewDat(fileNo);
    Push(rel->RecordBuffer, rel->RecordSize);
    ZugriffsArt mode = rel->AccessMode;
    rel->AccessMode = NummerZgr;
    GetRec(fileNo, found);
    rel->AccessMode = mode;
    IndString(fileNo, rel->IdIndex, text);
    Pop(rel->RecordBuffer, rel->RecordSize);
  }
  cache.Value[cache.Next] = linkValue;
  cache.Text[cache.Next] = text;
  cache.Filled = true;
  cache.Next = (cache.Next + 1) % kLinkTextCacheSize;
}

// ---------------------------------------------------------------------------
// Settings of the declarations used here.

namespace {

// Temporary indexes of a table that is not shared lie in the private
// directory; none can be had when it is missing or unsafe.
std::string PrivateDirectory() {
  std::string dir;
  return GetPrivateDir(dir) ? dir : std::string();
}
int32_t IndexPageSizeSetting() { return DefIndPageSize; }
void NoteFileName(const std::string& name) { GFName = name; }

}  // namespace

}  // namespace vdb
