// The grid: the records of a data set in rows, its visible fields in
// columns, over a data source.
//
// The grid shows the window of records that its data link keeps in the data
// set's record-buffer ring (as many as fit the view), not the whole table:
// the model's rows are the window's records, and the grid never moves the
// data set to paint (the link selects a buffered record for reading only).
// Moving in the grid moves the data set: clicking a row, Up and Down (past
// the window's edge the window scrolls), Page Up / Page Down, the wheel and
// the scroll bar (positioned by record number when the data set knows
// numbers), Ctrl+Home and Ctrl+End (the data set's first and last record).
// A data set that opens is shown from its first column, whatever was shown
// before. Insert inserts a record; after any insertion (Insert, the
// navigator's "+") the grid has the focus on the new row's first editable
// cell. Typing into a cell puts the data set into Edit; the field is
// written from the text when the editor closes or the record is posted; the
// record is posted when the data set moves on (or by the navigator, which
// posts the text being typed); a typed text that its field refuses stops
// that post after the error box, and the record stays in edit state with
// the field's old value, as Enter leaves it. A move out of the row (a key,
// a click on another row) whose leaving of the cell had its text refused
// is such a post: the row stays current. Escape in the editor drops the
// text, and the edit too when that typing began it. Everything a data set
// raises ends in the error box.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

#include "components/DataLink.h"

class QScrollBar;
class QTableView;

namespace vdb {

class DataSource;
class DialogService;
class Field;
class TDataGrid;

// The table model over the grid link's window.
class TDataGridModel : public QAbstractTableModel {
 public:
  explicit TDataGridModel(TDataGrid& grid);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The visible field shown in a column (nullptr when there is none).
  Field* ColumnField(int column) const;
  // The cells of the column take typing.
  bool ColumnEditable(int column) const;
  // The whole model changed (records, fields or state).
  void Reset();
  // One record of the window changed.
  void RowChanged(int row);
  // Whether setData could not write a text into its field (the error box
  // said why) since the last ClearRefused.
  bool Refused() const { return refused_; }
  void ClearRefused() { refused_ = false; }

 private:
  friend class TDataGrid;
  void RebuildColumns();

  TDataGrid& grid_;
  std::vector<Field*> columns_;
  bool refused_ = false;
};

class TDataGrid : public QWidget {
 public:
  TDataGrid(QWidget* parent, DialogService& dialogs);
  ~TDataGrid() override;
  TDataGrid(const TDataGrid&) = delete;
  TDataGrid& operator=(const TDataGrid&) = delete;

  void SetDataSource(DataSource* source);
  DataSource* GetDataSource() const;
  QTableView* View() const { return view_; }
  QScrollBar* ScrollBar() const { return scroll_; }
  TDataGridModel& Model() { return *model_; }
  DialogService& Dialogs() const { return dialogs_; }
  // The link's window: records shown and the active record's row.
  int VisibleRecords() const;
  int ActiveRow() const;
  // The active record is in edit or insert state.
  bool Editing() const;
  // A cell editor is open on the current cell: what it holds is not in the
  // record yet (a refresh of the data set would close it).
  bool CellEditorOpen() const;
  // The user typed into the open cell editor: a text that is not in the
  // record yet.
  bool TypingPending() const;
  // The user typed into a cell editor: the active record goes into edit
  // state (a refusal ends in the error box). True when this put it there.
  bool StartEditing();
  // The typing that put the record into edit state was dropped (Escape):
  // the edit is cancelled unless a field of the record was changed.
  void CancelUnchangedEdit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Called after the columns were rebuilt from the data set's fields (when
  // the data source, the data set's activity or its field layout changed);
  // a grid that adds to its columns (widths, pick lists) does it here.
  virtual void ColumnsBuilt() {}

 private:
  class Link;
  friend class TDataGridModel;
  friend class Link;

  // Runs `handler` in the error guard.
  bool Guarded(const std::function<void()>& handler);
  // The data set went into insert state: the new row's first editable cell
  // becomes the current cell and the grid takes the focus, so that what
  // the user types next goes into the new record.
  void NewRowInserted();
  // The data set opened: the current cell and the view go to the first
  // column, whatever was shown before.
  void DataSetOpened();
  // Moves the data set by `distance` records.
  void MoveBy(int distance);
  void RowSelected(int row);
  // A move the user asked for did not happen: the current cell and the
  // selection go back to the data set's record.
  void MoveStopped();
  // Follows the data set: current row, scroll bar.
  void SyncToDataSet();
  void UpdateBufferCount();

  DialogService& dialogs_;
  std::unique_ptr<Link> link_;
  TDataGridModel* model_;  // Qt child
  QTableView* view_;
  QScrollBar* scroll_;
  bool syncing_ = false;
  // StartEditing is putting the record into edit state.
  bool startingEdit_ = false;
  // The column of the current cell; the row is always the active record's.
  int currentColumn_ = 0;
};

}  // namespace vdb
