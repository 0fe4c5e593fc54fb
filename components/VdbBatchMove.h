// TVdbBatchMove: moves records into or out of a table component.
//
// With a file (FileName) the whole job is one engine call: import from a
// dBase file, a separated text file or another table file, or export to a
// dBase file, a separated text file, a table file or an XML data packet.
// Filter (an engine search condition) selects the records; for imports
// Mappings relate the table's columns to the file's columns by number, one
// line per target column: "Target=$n" (n 1-based; target columns not named
// stay empty). Without mapping lines every column that is no auto-increment
// column takes the file column of the same number.
//
// With a source data set (DataSet, which wins over FileName) the component
// moves the records itself, one by one through the data sets, in one of the
// five modes; Mappings then name columns on both sides: "Target=Source".
// The filter is evaluated on each prepared target record: the record is
// posted when the condition holds, else cancelled. tbmCopy recreates the
// target table from the source's (or the mapped) field definitions first.
//
// Progress: while Execute runs the component is the process-wide progress
// target (one batch move at a time per process); OnProgress receives the
// percentage done and may set Stop, which ends the move without error with
// the count so far. Without an OnProgress at the start of a file move the
// engine is given no progress routine, and a transfer runs no handler
// guard for a record moved while none is set: no code runs there.
//
// Every failure raises DatabaseError (EVireoDBError for an engine result);
// MovedCount() is the number of records moved by the last Execute. A file
// import that the engine ended early on an error (a write that failed)
// raises it as well; the records moved before it stay and are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/Component.h"
#include "components/StringList.h"
#include "components/VdbDataSet.h"
#include "engine/api/VdbTypes.h"

namespace vdb {

class DataSet;
class TVdbTable;

enum TBatchMoveDirection : uint8_t { bmdImport = 0, bmdExport = 1 };

class TVdbBatchMove : public Component {
 public:
  explicit TVdbBatchMove(Component* owner = nullptr);
  ~TVdbBatchMove() override;

  // The table: target of an import or transfer, source of an export (not
  // owned; cleared when it is destroyed).
  TVdbTable* VdbTable() const { return vdbTable_; }
  void SetVdbTable(TVdbTable* table);
  // The other side when it is a file.
  std::string FileName;
  TTableFormat FileType = tffDBase;
  // Character set of dBase and text files.
  TVdbCharSet CharSet = tcsAnsi;
  // Text files: quote character (#0: none) and separator character. A text
  // file move with separator #0 is refused.
  char Quote = '\0';
  char Separator = '\0';
  TBatchMoveDirection Direction = bmdImport;
  // Text files: the first line holds the column names.
  bool ColumnNames = false;
  // Search condition selecting the records to move (empty: all).
  std::string Filter;
  // The column mapping; the setter copies the lines.
  StringList& Mappings() { return mappings_; }
  const StringList& Mappings() const { return mappings_; }
  void SetMappings(const StringList& value) { mappings_.Assign(value); }
  // What to do with each record (transfers; file imports pass it to the
  // engine).
  TVdbBatchMode Mode = tbmAppend;
  // The other side when it is a data set (not owned; cleared when it is
  // destroyed).
  vdb::DataSet* GetDataSet() const { return dataSet_; }
  void SetDataSet(vdb::DataSet* dataSet);
  // Progress in percent; setting Stop ends the move.
  TVdbProgressEvent OnProgress;

  // Runs the move. DatabaseError "No table defined for batch move %s." without
  // VdbTable; "%s: Either FileName or DataSet must be set for batch move."
  // without FileName and DataSet.
  void Execute();
  // Records moved by the last Execute.
  int32_t MovedCount() const { return movedCount_; }
  // What the last file import met beside the records it moved (all zero
  // after any other move).
  const TVdbImportReport& ImportReport() const { return importReport_; }

  // The engine's progress routine while a batch move executes: (done,
  // total) become a percentage rounded to the nearest integer for the
  // target's OnProgress; 1 asks the engine to stop.
  static int16_t ProgressCallback(int32_t done, int32_t total);

 protected:
  void Notification(Component* component, Operation operation) override;

 private:
  void ExecuteImportExport();
  void ExecuteImport();
  void ExecuteExport();
  void ExecuteTransfer();
  // Refuses a text file move whose separator is still #0.
  void CheckSeparator() const;
  // The progress routine of an engine call: ProgressCallback, none while no
  // OnProgress is set.
  decltype(&ProgressCallback) EngineProgress() const;
  // Calls OnProgress; true when it asked to stop.
  bool Progress(int percent);

  TVdbTable* vdbTable_ = nullptr;
  vdb::DataSet* dataSet_ = nullptr;
  StringList mappings_;
  int32_t movedCount_ = 0;
  // The engine's count of records that did not convert in a file import
  // (importReport_ holds it too).
  int32_t badCount_ = 0;
  TVdbImportReport importReport_;
};

// The lines that tell the user what an import from a file of format met
// (report) and kept (`kept` records; a run that ended early says whether
// the records before its end stayed, and the system's reason when it gave
// one); none when it met nothing worth a word.
std::vector<std::string> ImportReportLines(const TVdbImportReport& report, TTableFormat format,
                                           int32_t kept);

}  // namespace vdb
