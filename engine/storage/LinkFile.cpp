#include "engine/storage/LinkFile.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

int16_t LinkError = 0;
namespace {
TableSet ShowFiles = 0;
}  // namespace

TableSet LastRelationTables() { return ShowFiles; }

void DefaultChangeFile(FNr t) { FileNo = t; }
TDoChangeFileProc DoChangeFile = DefaultChangeFile;

namespace {

// The static links in order of addition; the removable ones are the newest.
std::vector<std::unique_ptr<StaticLink>> links;
uint16_t removable = 0;      // links added from a relation text
uint16_t removalFloor = 0;   // ReleaseLinks keeps this many removable links
FNr virtualFloor = 0;        // ClearFiles keeps the tables up to this number

// The sets of a graph build.
TableSet candidates = 0;  // open tables not reached yet
TableSet reached = 0;     // tables reached, the primary one included
TableSet deferred = 0;    // virtual tables, reachable only in the later passes

constexpr uint8_t kLinkKeyType = kColLink;  // key part type of a record-id key
constexpr uint16_t kLinkKeyLength = 4;

bool Occupied(unsigned t) { return OpenTable(t) != nullptr; }
bool In(TableSet s, unsigned t) { return t <= kMaxTables && InSet(s, static_cast<int8_t>(t)); }
void Add(TableSet& s, unsigned t) { Include(s, static_cast<int8_t>(t)); }
void Drop(TableSet& s, unsigned t) { Exclude(s, static_cast<int8_t>(t)); }

std::string Trim(const std::string& s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// A key definition of one part.
void OnePart(std::array<uint8_t, 50>& key, int16_t column) {
  key.fill(0);
  SetPart(key.data(), 1, column, kLinkKeyLength, kLinkKeyType);
}

// Records how table t is reached and takes it out of the candidates.
void Reach(FNr t, FNr parent, uint8_t searchIndex, const std::array<uint8_t, 50>& key,
           bool byEquality = false) {
  TVdbRelation& rel = *DF[t];
  rel.LinkParent = parent;
  rel.LinkByEquality = byEquality;
  rel.LinkSearchIndex = searchIndex;
  rel.LinkKey = key;
  Drop(candidates, t);
  Add(reached, t);
}

// The relation columns of t: the relation table and the linked table become
// reached when both are candidates; the linked table goes onto work.
void WalkRelationColumns(FNr t, std::vector<FNr>& work) {
  TVdbRelation& rel = *DF[t];
  if (!rel.HasLinks) return;
  for (const TColumnDefinition& cd : rel.Columns) {
    if (candidates == 0) return;
    if (cd.DataType != kColRelation) continue;
    const FNr r = cd.LinkTable;
    const FNr l = cd.RelatedTable;
    if (r == 0 || l == 0 || !In(candidates, r) || !In(candidates, l)) continue;
    const uint8_t k = cd.LinkIndex == 1 ? 2 : 1;  // R's column that refers to L
    std::array<uint8_t, 50> key{};
    OnePart(key, k);
    Reach(l, r, 0, key);
    OnePart(key, static_cast<int16_t>(rel.AutoIncColumn));
    Reach(r, t, static_cast<uint8_t>(3 - k), key);
    work.push_back(l);
  }
}

// The link columns of t: each candidate it links to becomes reached through
// its record-id index and goes onto work.
void WalkLinkColumns(FNr t, std::vector<FNr>& work) {
  TVdbRelation& rel = *DF[t];
  if (!rel.HasLinks) return;
  for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
    if (candidates == 0) return;
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.DataType != kColLink || cd.Width == 0) continue;
    const FNr l = cd.LinkTable;
    if (l == 0 || !In(candidates, l)) continue;
    std::array<uint8_t, 50> key{};
    OnePart(key, static_cast<int16_t>(c));
    Reach(l, t, 0, key);
    work.push_back(l);
  }
}

// Walks t's columns in the given order, then the tables reached, the last
// reached first, each with its relation columns and then its link columns.
void Walk(FNr t, bool relationsFirst) {
  std::vector<FNr> work;
  if (relationsFirst) {
    WalkRelationColumns(t, work);
    WalkLinkColumns(t, work);
  } else {
    WalkLinkColumns(t, work);
    WalkRelationColumns(t, work);
  }
  while (!work.empty() && candidates != 0) {
    const FNr next = work.back();
    work.pop_back();
    WalkRelationColumns(next, work);
    WalkLinkColumns(next, work);
  }
}

// Candidates whose indexed link column points to the primary table (first
// pass) or to any reached table (second pass) are reached through that
// column's index and walked at once.
void WalkBackLinks(FNr primary, bool anyReached) {
  for (unsigned d = 1; d <= FilesOffen && d <= kMaxTables && candidates != 0; ++d) {
    if (!In(candidates, d) || !Occupied(d)) continue;
    TVdbRelation& rel = *DF[d];
    if (!rel.HasLinks || rel.Owner != 0 || rel.Columns.empty()) continue;
    for (const TColumnDefinition& cd : rel.Columns) {
      if (rel.LinkParent != 0) break;
      if (cd.DataType != kColLink || (cd.ColumnFlags & kFlagByType) != 0 || cd.LinkIndex == 0)
        continue;
      const FNr m = cd.LinkTable;
      const bool fits = anyReached ? (m != 0 && In(reached, m)) : (m != 0 && m == primary);
      if (!fits || !Occupied(m)) continue;
      std::array<uint8_t, 50> key{};
      OnePart(key, static_cast<int16_t>(DF[m]->AutoIncColumn));
      Reach(static_cast<FNr>(d), m, cd.LinkIndex, key);
      Walk(static_cast<FNr>(d), true);
    }
  }
}

// Tries a static link with n as the new table (definition kn) and k as the
// known one (definition kk). False when the link does not fit this way.
bool TryStaticLink(FNr n, const IndexDefinition& kn, FNr k, const IndexDefinition& kk,
                   bool byEquality, bool& applied) {
  if (!Occupied(n) || !Occupied(k) || !In(candidates, n) || !In(reached, k)) return false;
  // An index of exactly the link's parts, else one that begins with them.
  int16_t index = IndexNummer(n, kn.data(), true, false);
  if (index < 0) index = IndexNummer(n, kn.data(), false, false);
  if (index >= 0) {
    Reach(n, k, static_cast<uint8_t>(index), kk, byEquality);
    applied = true;
  }
  return true;
}

void ApplyStaticLinks() {
  for (unsigned pass = 0; pass < FilesOffen; ++pass) {
    bool applied = false;
    for (size_t i = links.size(); i-- > 0;) {
      StaticLink& s = *links[i];
      if (s.Pending == 0 || In(deferred, s.LeftTable) || In(deferred, s.RightTable)) continue;
      if (TryStaticLink(s.LeftTable, s.LeftKey, s.RightTable, s.RightKey, s.ByEquality, applied) ||
          TryStaticLink(s.RightTable, s.RightKey, s.LeftTable, s.LeftKey, s.ByEquality, applied))
        s.Pending = 0;
    }
    if (!applied) break;
  }
}

// Makes a virtual table named name over the open table base.
void MakeVirtualTable(const std::string& name, FNr base) {
  TVdbRelation& b = *DF[base];
  std::string dir, baseName, ext;
  FSplit(b.FileName, dir, baseName, ext);
  if (!MemFree(static_cast<int32_t>(b.RecordSize) + 4)) {
    LinkError = 99;
    return;
  }
  if (FileNumber(name + ext) != 0 || FileNumber(name) != 0) {
    LinkError = 17;
    return;
  }
  if (FilesOffen >= kMaxTables) {
    LinkError = 94;
    return;
  }
  const FNr t = static_cast<FNr>(FilesOffen + 1);
  std::unique_ptr<TVdbRelation> copy = TVdbRelation::CreateCopy(b, b.Level);
  copy->RecordBuffer = nullptr;
  copy->CacheBuffer = nullptr;
  copy->CacheReady = false;
  copy->RangeLow.reset();
  copy->RangeHigh.reset();
  if (copy->AccessMode == MarkZgr) copy->AccessMode = NummerZgr;
  copy->FileName = name + ext;
  copy->Owner = base;
  copy->CurrentRecord = 0;
  copy->LinkParent = 0;
  DF[t] = copy.release();
  FilesOffen = t;
  NewDat(t);
  InitCache(t);
}

// The walks of a graph build from the primary table over the static links
// and the link and relation columns, after the start CheckLinkFiles made.
// Out of line: the build of a graph without links stays small.
[[gnu::noinline]] void WalkLinks(FNr primary) {
  ApplyStaticLinks();
  if (LinkError == 0 && DF[primary]->Owner == 0) {
    Walk(primary, !DF[primary]->IsRelTable);
    candidates |= deferred;
    deferred = 0;
    ApplyStaticLinks();
    WalkBackLinks(primary, false);
    WalkBackLinks(primary, true);
    ApplyStaticLinks();
    for (unsigned t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      if (t == primary || !In(reached, t) || !Occupied(t)) continue;
      DF[t]->AccessMode = IndexZgr;
      DF[t]->CurrentIndex = DF[t]->LinkSearchIndex;
    }
  }
}

void FreeNewestLink() {
  links.pop_back();
  if (removable > 0) --removable;
}

}  // namespace

// ---------------------------------------------------------------------------
// The graph.

void CheckLinkFiles() {
  const FNr primary = FileNo;
  if (primary == 0 || FilesOffen == 0 || !Occupied(primary)) {
    reached = 0;
    AktivFiles = 0;
    return;
  }
  // One walk over the open tables also notes whether one of them has link
  // or relation columns. It gathers the sets in locals and stores them once:
  // each table's byte written in the walk could otherwise be taken for a
  // change of the sets or the bound, read again on every step.
  TableSet legal = 0;
  TableSet open = 0;      // the candidates
  TableSet virtuals = 0;  // the deferred tables
  bool linkColumns = false;
  const unsigned last = std::min<unsigned>(FilesOffen, kMaxTables);
  for (unsigned t = 1; t <= last; ++t) {
    TVdbRelation* rel = DF[t];
    if (rel == nullptr) continue;
    rel->LinkParent = 0;
    linkColumns = linkColumns || rel->HasLinks;
    Add(legal, t);
    if (t == primary) continue;
    if (rel->Owner != 0)
      Add(virtuals, t);
    else
      Add(open, t);
  }
  for (auto& s : links) s->Pending = 1;
  LegalFiles = legal;
  candidates = open;
  deferred = virtuals;
  reached = 0;
  Add(reached, primary);
  LinkError = 0;
  // Without a static link and a link column nothing is reached but the
  // primary table: the walks below would find nothing (each row read of a
  // cursor rebuilds the graph, so this case is kept cheap).
  if (links.empty() && deferred == 0 && !linkColumns) {
    AktivFiles = reached;
    return;
  }
  WalkLinks(primary);
  AktivFiles = reached;
}

void ChangeFile(FNr fileNo) {
  SetPrimFile(fileNo);
  CheckLinkFiles();
  if (LinkError != 0) SetLastError(16, std::string());
}

void ClearFiles(bool recheck) {
  while (FilesOffen > virtualFloor && FilesOffen <= kMaxTables && DF[FilesOffen] != nullptr &&
         DF[FilesOffen]->Owner != 0) {
    // Closing a virtual table frees its own buffers, cache and temporary
    // indexes and leaves its base's files and index descriptors alone. One
    // that host code is kept from stays, and the ones below it with it.
    if (SchliesseDatei(FilesOffen) != 0) break;
    FilesOffen = static_cast<FNr>(FilesOffen - 1);
  }
  RemoveLinks();
  TestRelRec();
  if (FileNo > FilesOffen) FileNo = FilesOffen;
  if (recheck) CheckLinkFiles();
}

// ---------------------------------------------------------------------------
// Static links.

bool SplitLink(uint16_t part, const std::string& spec, FNr& fileNo, uint8_t* def) {
  const size_t eq = spec.find('=');
  if (eq == std::string::npos) {
    LinkError = 54;
    return false;
  }
  std::string side = Trim(part == 1 ? spec.substr(0, eq) : spec.substr(eq + 1));
  if (!side.empty()) side.erase(0, 1);  // the marker character
  const size_t split = side.find_first_of("[.");
  if (split == std::string::npos) {
    LinkError = 58;
    return false;
  }
  const std::string tableName = Trim(side.substr(0, split));
  fileNo = tableName.empty() ? 0 : FileNumber(tableName);
  if (fileNo == 0) {
    LinkError = 58;
    return false;
  }
  std::string description;
  if (side[split] == '[') {
    // The closing bracket is the side's last character.
    size_t end = side.size();
    if (end > split + 1 && side[end - 1] == ']') --end;
    description = side.substr(split + 1, end - split - 1);
  } else {
    description = side;
  }
  std::fill(def, def + kIndexDefinitionSize, 0);
  if (!CheckIVHook(fileNo, description, def)) {
    LinkError = 98;
    return false;
  }
  LinkError = 0;
  return true;
}

void SetStatLink(const std::string& spec, bool testOnly, bool byEquality) {
  if (links.size() >= static_cast<size_t>(kMaxStaticLinks)) {
    LinkError = 99;
    return;
  }
  auto s = std::make_unique<StaticLink>();
  s->ByEquality = byEquality;
  if (SplitLink(1, spec, s->LeftTable, s->LeftKey.data()) &&
      SplitLink(2, spec, s->RightTable, s->RightKey.data()) && !testOnly)
    links.push_back(std::move(s));
}

void RemoveLinks() {
  while (removable > removalFloor && !links.empty()) FreeNewestLink();
}

void ClearStatLinks() {
  RemoveLinks();
  links.clear();
  removable = 0;
}

void TestLinks() {
  for (size_t i = 0; i < links.size();) {
    const StaticLink& s = *links[i];
    if (Occupied(s.LeftTable) && Occupied(s.RightTable)) {
      ++i;
      continue;
    }
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
    if (removable > 0) --removable;
  }
}

uint16_t MarkLinks() { return removable; }

void ReleaseLinks(uint16_t floor) {
  removalFloor = floor;
  RemoveLinks();
  removalFloor = 0;
}

void MarkVirtualFiles() { virtualFloor = FilesOffen; }
void ReleaseVirtualFiles() { virtualFloor = 0; }

int StaticLinkCount() { return static_cast<int>(links.size()); }
const StaticLink& GetStaticLink(int i) { return *links.at(static_cast<size_t>(i)); }

// ---------------------------------------------------------------------------
// Relation texts.

void InitRelation(std::string& text, bool build) {
  ClearFiles(build);
  ShowFiles = 0;
  LinkError = 0;
  const size_t len = text.size();
  size_t pos = 1;  // 1-based
  auto skipBlanks = [&]() {
    while (pos <= len && text[pos - 1] == ' ') ++pos;
  };
  bool first = true;
  while (LinkError == 0) {
    skipBlanks();
    if (pos > len) {
      if (!first) LinkError = 41;  // a comma with nothing after it
      break;
    }
    first = false;
    const size_t start = pos;
    if (text[pos - 1] == '$') {
      // Up to the next comma; bracketed groups and quoted texts are skipped
      // as a unit.
      while (pos <= len && text[pos - 1] != ',') {
        uint16_t p = static_cast<uint16_t>(pos);
        if (SkipForm(text, p) != 0) {
          LinkError = 41;
          break;
        }
        pos = p;
      }
      if (LinkError != 0) break;
      SetStatLink(text.substr(start - 1, pos - start), false);
      if (LinkError != 0) break;
      ++removable;
      if (!build) FreeNewestLink();
    } else {
      std::string name;
      uint16_t p = static_cast<uint16_t>(pos);
      NextWord(text, p, name);
      pos = p;
      if (name.empty()) {
        LinkError = 41;
        break;
      }
      skipBlanks();
      if (pos <= len && text[pos - 1] == '=') {
        ++pos;
        std::string tableName;
        p = static_cast<uint16_t>(pos);
        NextWord(text, p, tableName);
        pos = p;
        const FNr base = tableName.empty() ? 0 : FileNumber(tableName);
        if (base == 0) {
          LinkError = 58;
          break;
        }
        MakeVirtualTable(name, base);
      } else {
        const FNr t = FileNumber(name);
        if (t == 0) {
          LinkError = 58;
          break;
        }
        Add(ShowFiles, t);
      }
    }
    if (LinkError != 0) break;
    skipBlanks();
    if (pos > len) break;
    if (text[pos - 1] != ',') {
      LinkError = 41;
      break;
    }
    ++pos;
  }
  if (LinkError != 0) {
    SetLastError(static_cast<uint16_t>(LinkError), std::string());
    ErrorPos = static_cast<uint16_t>(pos > 65535 ? 65535 : pos);
    return;
  }
  if (!build) return;
  CheckLinkFiles();
  for (bool grown = true; grown;) {
    grown = false;
    for (unsigned t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      if (!In(ShowFiles, t) || !Occupied(t)) continue;
      const FNr parent = DF[t]->LinkParent;
      if (parent != 0 && !In(ShowFiles, parent)) {
        Add(ShowFiles, parent);
        grown = true;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Module start.

void StartLinkFile() {
  links.clear();
  removable = 0;
  removalFloor = 0;
  virtualFloor = 0;
  candidates = reached = deferred = 0;
  LinkError = 0;
  ShowFiles = 0;
  LegalFiles = 0;
  DoChangeFile = ChangeFile;
}

}  // namespace vdb
