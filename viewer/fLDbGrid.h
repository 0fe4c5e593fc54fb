// TfLDbGrid: the viewer's grid. On top of the data grid it gives
//  - column widths suited to link and relation columns (SetupColumns, which
//    the main window calls after every opening);
//  - pick lists for Boolean and enumeration columns, built each time the
//    columns are (their cell editor is a combo box offering the list);
//  - field windows opened by a double click on a cell: a memo window for a
//    memo field, a picture window for a blob field. The grid owns them (they
//    are its Qt children); a second double click on the same field shows the
//    window it already has. CloseFieldWindows frees them all; the main
//    window calls it before the data set closes, so no window outlives the
//    fields it shows.
// Column widths are in characters (the field's DisplayWidth) and become
// pixels by the width of the digit '0' in the grid's font.
#pragma once

#include <string>
#include <vector>

#include "design/windows/DataGrid.h"

namespace vdb {

class Field;
class TBlobForm;
class TMemoForm;

class TfLDbGrid : public TDataGrid {
 public:
  TfLDbGrid(QWidget* parent, DialogService& dialogs);
  ~TfLDbGrid() override;

  // Link columns get the display width 40, relation columns wider than 40
  // are narrowed to 40; the view's columns follow the display widths.
  void SetupColumns();
  // The double-click handler: opens or shows the field window of the
  // selected column's field (memo and blob fields only).
  void ShowFieldWindow();
  // Closes and frees every field window, the newest first.
  void CloseFieldWindows();

  // Grid columns (the visible fields, in order).
  int ColumnCount();
  Field* ColumnField(int column);
  // The pick list of a column: empty for a column without one.
  const std::vector<std::string>& PickList(int column) const;
  // The field windows the grid owns, oldest first.
  std::vector<TMemoForm*> MemoWindows() const;
  std::vector<TBlobForm*> BlobWindows() const;

 protected:
  void ColumnsBuilt() override;

 private:
  class PickListDelegate;
  // The view's column widths from the fields' display widths.
  void ApplyColumnWidths();
  // The caption of a field window: "<table without extension>.<field>" for a
  // field of a table, the field name otherwise.
  static std::string FieldWindowCaption(const Field& field);

  std::vector<std::vector<std::string>> pickLists_;
};

}  // namespace vdb
