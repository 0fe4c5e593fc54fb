// Types that the engine API, the components and the storage engine exchange:
// the enumerations of the exchange and batch vocabulary. The column
// description record TFieldSpec is one of the API's records
// (engine/api/VdbEng.h); the value-stack entry and the member attributes of
// the object model are declared with their modules
// (engine/language/EasyExec.h, engine/language/VdbClass.h).
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>

namespace vdb {

// The column description record of the engine API; defined with the API's
// other records in engine/api/VdbEng.h.
struct TFieldSpec;

// Character set of a text or dBase file.
enum TVdbCharSet : uint8_t { tcsAnsi = 0, tcsOem = 1 };

// Formats of the external tables.
enum TTableFormat : uint8_t { tffDBase = 0, tffSDF = 1, tffMyBase = 2, tffVdb = 3 };

// What a batch move does with each record.
enum TVdbBatchMode : uint8_t {
  tbmAppend = 0,
  tbmUpdate = 1,
  tbmAppendUpdate = 2,
  tbmCopy = 3,
  tbmDelete = 4,
};

// What an import from a file met beside the records it counted. A row is
// named by its place in the file: for a separated-text file the line at
// which the row begins (1 for the first line, a heading line included), for
// any other file its position among the rows (1 for the first); 0 while
// none was met.
struct TVdbImportReport {
  // Rows holding a value that did not convert; the values after it in
  // such a row were left empty.
  int32_t BadCount = 0;
  int64_t FirstBadRow = 0;
  // Rows of a separated-text file that ran over more than one line: a
  // quoted value held a line end, or its closing quote was missing and the
  // value took in the lines that followed.
  int32_t JoinedCount = 0;
  int64_t FirstJoinedRow = 0;
  // The engine error that ended the run before the source's end (0: the
  // run read it all), and the row whose write it was (0: no row's, such as
  // a source that could not be read or the commit). The records counted
  // before it stay unless the result says that nothing did.
  int16_t StopError = 0;
  int64_t StopRow = 0;
  // The operating system's error number of the failed write that ended the
  // run (ENOSPC for a full device), 0 when the system named none.
  int32_t StopSystemError = 0;
  // Values of the source that the table holds otherwise, counted one by
  // one with the row of the first, in the rows the table took (BadCount
  // too): zeroed ones (a number or Boolean column holds 0 for a value that
  // did not convert, or that was not read after one in its row), emptied
  // ones (any other column holds nothing for such a value, an enumeration
  // column for a name not in its list), and texts cut to their column's
  // width (beyond it more than blanks).
  int32_t ZeroedCount = 0;
  int64_t FirstZeroedRow = 0;
  int32_t EmptiedCount = 0;
  int64_t FirstEmptiedRow = 0;
  int32_t CutCount = 0;
  int64_t FirstCutRow = 0;
};

}  // namespace vdb
