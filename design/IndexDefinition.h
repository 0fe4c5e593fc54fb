// TIndexDefinition: the dialog in which one index is defined, either as a
// list of columns (each ascending or descending, optionally with a key
// length) or as an expression. In edit mode (ModifyIndex) it shows an
// existing index, whose name cannot be changed, and remembers it, so that
// CheckIndexDefinitionModified tells whether the index must be rebuilt.
// OK is enabled only for a complete definition whose index file does not
// exist yet (outside edit mode).
#pragma once

#include <string>
#include <vector>

#include "components/IndexDefs.h"
#include "design/windows/Form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace vdb {

class TIndexTable;

// One column of a column-list index.
struct IndexDescription {
  std::string name;
  int length = 0;  // 0: the whole column
  bool ascending = true;
};

// The column names of an index's field list: split at ';' (at ',' when
// there is none), each trimmed and without a leading '-'.
std::vector<std::string> SplitIndexFields(const std::string& fields);

class TIndexDefinition : public Form {
 public:
  TIndexDefinition(QWidget* parent, DialogService& dialogs);

  void SetTable(TIndexTable* table);
  void ModifyIndex(const std::string& name);

  bool IsCalculatedIndex() const;
  std::string GetCalcIndexDescription() const;
  // The entries joined with ';' ("Name;City:10"); mode 1 only the
  // descending ones, mode 0 all.
  std::string GetIndexFields(int mode) const;
  bool CheckIndexDefinitionModified() const;
  // Set when OK is pressed.
  const std::string& IndexName() const { return indexName_; }
  bool Unique() const { return unique_; }

  void AddIndexEntry(const std::string& name);
  void DeleteIndexEntry(int index);
  void UpdateIndexEntry(int index, int length, bool ascending);
  std::string GetFieldName(int index) const;
  // The Size of a dtString column; 0 for other types and unknown names.
  int GetFieldLen(const std::string& columnName) const;
  void UpdateDefinitionList();
  void UpdateVisibleControls();
  const std::vector<IndexDescription>& Entries() const { return entries_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  IndexOptions DialogOptions() const;
  void TypeChanged();
  void InsertClick();
  void DeleteClick();
  void DeleteAllClick();
  void MoveClick(int delta);
  void DefinitionSelected();
  void DirectionClick();
  void RemoveAvailable(const std::string& name);
  void SelectFirstAvailable();

  TIndexTable* table_ = nullptr;
  std::vector<IndexDescription> entries_;
  bool editMode_ = false;
  IndexOptions oldOptions_ = 0;
  std::string oldExpression_;
  std::string oldFields_;
  std::string oldDescFields_;
  std::string indexName_;
  bool unique_ = false;

  QTabWidget* pages_;
  QLineEdit* indexNameEdit_;
  QLabel* doubleIndLabel_;
  QRadioButton* hirarchRBtn_;
  QRadioButton* calcRBtn_;
  QCheckBox* uniqueCheckBox_;
  QListWidget* columnsListBox_;
  QListWidget* definitionListBox_;
  QRadioButton* ascendingRBtn_;
  QRadioButton* descendingRBtn_;
  QSpinBox* lengthEdit_;
  QLabel* expressionInfoLabel_;
  QLineEdit* indexInput_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
};

}  // namespace vdb
