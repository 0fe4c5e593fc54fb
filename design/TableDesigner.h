// TVdbTableDesigner: the dialog in which the columns and the table-level
// settings of a table are edited, and which then creates the table file
// (a new table) or restructures the existing one with its data kept.
//
// Every edit goes to a working copy of the column definitions (the
// definitions of a work table that is never opened) and to a
// TVdbTableProperties record; the table component (not owned) is untouched
// until OK has shown the list of changes and the user accepted it. Then the
// component gets the new definitions and settings and CreateTable or
// AlterTable runs; when that fails the component's definitions are set back
// and the dialog stays open with the user's edits.
//
// The list rows and the work columns are kept in the same order: row i
// shows work column i (position i + 1).
//
// Closing without OK (Escape, Cancel, the window's close button) asks
// before it discards columns or settings that differ from those the dialog
// started with; the preset answer keeps the dialog open.
//
// Use: construct with the table component, SetNewTable(true) for a new
// table (the default restructures the existing one), ShowModal, free.
#pragma once

#include <memory>
#include <string>

#include "components/VdbTable.h"
#include "design/TableProperties.h"
#include "design/windows/Form.h"

class QLabel;
class QProgressBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace vdb {

class TColumnPropertyEditor;
class TTablePropertyEditor;
class TVdbFieldDef;

class TVdbTableDesigner : public Form {
 public:
  // `table` must outlive the dialog.
  TVdbTableDesigner(QWidget* parent, DialogService& dialogs, TVdbTable* table);
  ~TVdbTableDesigner() override;

  // True designs a new table: the component's and the working definitions
  // and the list are emptied and the column counter starts again.
  void SetNewTable(bool value);
  bool NewTable() const { return newTable_; }

  // The working copy of the column definitions.
  TVdbFieldDefs& WorkFieldDefs() { return work_.FieldDefsVdb(); }
  TVdbTableProperties& TableProperties() { return properties_; }

  void AddColumn(const std::string& name);
  void AddAutoIncColumn();
  void MoveColumn(int delta);
  void ExchangeColumn(int index, int newIndex);
  void RenumberColumns();
  // Rebuilds the list from the work columns.
  void AdjustListView();
  // The work column a row shows (nullptr for none).
  TVdbFieldDef* GetFieldDef(QTreeWidgetItem* item);
  void UpdateColumnDefEditor();

  // A link or relation column needs its linked table.
  static bool CheckFieldDef(TVdbFieldDef& def);
  bool CheckAutoIncColumn();
  bool CheckLinkFields();
  // "RecordId", or "RecordId1", "RecordId2", ... when taken (any case).
  std::string GetDefaultRecordIdName();
  // The first work column that is no relation, memo or blob column.
  std::string GetDefaultIndication();

  // Shows the changes from `oldDefs` to the work columns and settings;
  // true when the user accepted them.
  bool ShowDifferences(TVdbFieldDefs& oldDefs);
  void SetProgress(int percent, bool& cancel);
  // Writes the table; true when done (the dialog may close).
  bool Execute();
  // True once Execute has created or restructured the table.
  bool Written() const { return written_; }
  // True when the work columns or the table settings differ from those the
  // dialog started with (for a new table: from none).
  bool Modified() { return WorkState() != startState_; }

  void AddClick();
  void DeleteClick();
  void UpClick();
  void DownClick();
  void OkBtnClick();

 protected:
  // Escape, Cancel and the close button: asks first when Modified().
  void reject() override;

 private:
  void ColumnListViewSelectItem();
  void ColumnPropertyEditorChangeValue();
  // Switches the sheets forth and back, so the property editors commit.
  void LeaveEditors();
  void FillRow(QTreeWidgetItem* row, int index);
  QTreeWidgetItem* AppendRow(TVdbFieldDef& def);
  void SelectRow(int index);
  // Writes the settings and definitions into the component and creates or
  // restructures the table (steps that may raise).
  void WriteTable();
  // The work columns and the table settings as one text, for Modified().
  std::string WorkState();

  TVdbTable* table_;
  TVdbTable work_;  // never opened; its FieldDefsVdb are the working copy
  TVdbTableProperties properties_;
  int columnCounter_ = 0;
  bool newTable_ = false;
  bool written_ = false;
  std::string startState_;  // WorkState() when the dialog was set up

  QTreeWidget* columnListView_;
  QTabWidget* pageControl_;
  TColumnPropertyEditor* columnPropertyEditor_;
  TTablePropertyEditor* tablePropertyEditor_;
  QLabel* statusPanel_;
  QProgressBar* restructureProgressBar_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
};

}  // namespace vdb
