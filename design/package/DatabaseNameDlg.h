// TDatabaseNameDlg: the small dialog in which the database name of a data
// set is chosen at design time: an editable list of the database
// components' names (the default database is not listed) in which any text
// may be typed, and a button that browses for a directory, since a data
// set's database name may be a directory.
#pragma once

#include <string>

#include "design/windows/Form.h"

class QComboBox;

namespace vdb {

class TDatabaseNameDlg : public Form {
 public:
  TDatabaseNameDlg(QWidget* parent, DialogService& dialogs);

  // Selects `value` when it is listed (ignoring case); otherwise lists a
  // non-empty value. The combo box's text becomes `value` in either case.
  void SetDatabaseName(const std::string& value);
  // The combo box's text: a typed name as typed.
  std::string GetDatabaseName() const;
  void BrowseBtnClick();

 private:
  QComboBox* dbComboBox_;
};

}  // namespace vdb
