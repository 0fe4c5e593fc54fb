// TIndexManagerFrm: lists the indexes of a table and lets the user create,
// edit, delete and rebuild them. Indexes whose name holds ".ind" (in any
// letter case) are the user's; the others are the table's automatic
// indexes, which only a restructure changes. Editing an index deletes it
// under the table's total lock and creates it anew; an unchanged definition
// is left alone. Every failure is shown in a message box.
#pragma once

#include <string>

#include "design/windows/Form.h"

class QLabel;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace vdb {

class TIndexDefinition;
class TIndexTable;

class TIndexManagerFrm : public Form {
 public:
  TIndexManagerFrm(QWidget* parent, DialogService& dialogs);

  void SetTable(TIndexTable* table);
  void ReadIndexDefinitions();
  void RepairIndex(QTreeWidgetItem* item);
  void UpdateStatusBar();
  void SetProgress(int percent, bool& cancel);

  void NewClick();
  void EditClick();
  void DeleteClick();
  void RepairClick();
  void RepairAllClick();
  void HelpClick();

  // Whether an index of that name is the user's (not automatic).
  static bool IsUserIndex(const std::string& name);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Creates the index the dialog defines, reporting a failure; the list is
  // re-read afterwards in any case.
  void CreateIndex(TIndexDefinition& dialog, const std::string& name);
  std::string FocusedName() const;

  TIndexTable* table_ = nullptr;
  QTreeWidget* indexListView_;
  QLabel* statusPanel_;
  QProgressBar* indexProgressBar_;
};

}  // namespace vdb
