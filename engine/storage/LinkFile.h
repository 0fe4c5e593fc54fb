// Links between tables: the link graph.
//
// Several open tables are read together: the primary table (FileNo) and the
// tables that its link columns, relation columns and static (master-detail)
// links lead to. CheckLinkFiles builds this graph whenever the primary table
// changes: for every other open table it decides whether and how the table
// is reached from the primary one and records in the reached table's
// descriptor its parent (LinkParent), the index to search in it
// (LinkSearchIndex) and the key definition over the parent's columns that
// gives the search value (LinkKey); reached tables are switched to access by
// that index, and the set of reached tables (the primary one included)
// becomes AktivFiles, from which the record layer's multi-table read reads
// the linked records.
//
// The unit also keeps the list of static links (parsed once, when added, into
// index definitions), the virtual tables (second views of an open table under
// another name, made from a relation text) and ChangeFile, which the
// language and the engine API call to make a table primary.
//
// Link and relation columns are followed through their resolution
// (CheckFiles, Vdb01State.h). A column whose table is not open (or no longer
// open) is passed over. The unit owns the static link records and the
// descriptors of the virtual tables it made. All state is process-global and
// used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"

namespace vdb {

// A static link between two open tables: the left side's key definition over
// the left table's columns and the right side's over the right table's.
// When one side's table is reached and the other is not, the other is reached
// through its index whose definition equals its side's key, searched with
// the reached side's key.
struct StaticLink {
  uint8_t Pending = 0;  // 1 while it waits to be applied during a build
  FNr LeftTable = 0;
  FNr RightTable = 0;
  IndexDefinition LeftKey{};
  IndexDefinition RightKey{};
  // A join of a query: a text link reaches the records whose texts its
  // parts' equality calls equal (LinkByEquality), not those of equal keys.
  bool ByEquality = false;
};
constexpr int kMaxStaticLinks = 62;

// 0, or the engine error number of the last failed link operation: 17 a
// virtual table's name is taken, 41 an incomplete relation text, 54 "="
// missing, 58 no such table, 94 too many tables, 98 an invalid index
// description, 99 no room for another static link.
extern int16_t LinkError;
// The tables named in the last relation text, with their parents.
TableSet LastRelationTables();

// Makes table t the primary table: the hook that the language and the
// engine API call. The default only makes t the current table (FileNo := t);
// the module start installs ChangeFile.
using TDoChangeFileProc = void (*)(FNr t);
extern TDoChangeFileProc DoChangeFile;
void DefaultChangeFile(FNr t);

// Makes the table primary and rebuilds the graph; a LinkError becomes
// engine error 16 ("Invalid table link").
void ChangeFile(FNr fileNo);
// Rebuilds the graph from the primary table.
void CheckLinkFiles();
// Closes the virtual tables above the virtual-table floor, drops the
// removable static links, ends a multi-table read whose tables are gone,
// and rebuilds the graph when recheck.
void ClearFiles(bool recheck);

// Parses one side of a link text "$Left[desc] = $Right.col" (part
// 1 the left side, any other the right): a marker character (dropped), a
// table name, then an index description in square brackets or a point and
// the rest. False with LinkError 54, 58 or 98; LinkError 0 on success.
bool SplitLink(uint16_t part, const std::string& spec, FNr& fileNo, uint8_t* def);
// Adds a static link (or, with testOnly, only checks the text); byEquality
// makes it a query's join (StaticLink::ByEquality). LinkError as
// SplitLink, 99 when 62 links exist.
void SetStatLink(const std::string& spec, bool testOnly, bool byEquality = false);
// Drops the removable links above the floor / every static link.
void RemoveLinks();
void ClearStatLinks();
// Drops the static links that name a table that is no longer open.
void TestLinks();
// The number of removable links; ReleaseLinks drops those above floor.
uint16_t MarkLinks();
void ReleaseLinks(uint16_t floor);
// Virtual-table floor := the number of open tables / 0.
void MarkVirtualFiles();
void ReleaseVirtualFiles();

// Reads a relation text: a comma-separated list of static links (items that
// begin with "$"), virtual tables ("name = table") and shown tables (a bare
// table name). With build the graph is rebuilt and ShowFiles completed with
// the parents of its members; without, the static links are only checked.
// On failure LinkError tells, and it is recorded as the last engine error
// with ErrorPos at the place in text where reading stopped.
void InitRelation(std::string& text, bool build);

// The static links in order of addition (for inspection).
int StaticLinkCount();
const StaticLink& GetStaticLink(int i);

// Module start: no static links, the counts and floors 0, LegalFiles empty,
// DoChangeFile := ChangeFile.
void StartLinkFile();

}  // namespace vdb
