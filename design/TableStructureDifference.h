// TTableStructureDifferenceDlg: the confirmation the table designer shows
// before it writes a table: the list of structural changes, one a line, in
// a read-only memo, with OK (go on) and Cancel. The designer fills the memo
// and runs the dialog modally; the dialog itself decides nothing.
#pragma once

#include <string>

#include "design/windows/Form.h"

class QPlainTextEdit;

namespace vdb {

class TTableStructureDifferenceDlg : public Form {
 public:
  TTableStructureDifferenceDlg(QWidget* parent, DialogService& dialogs);

  // The lines of ChangesMemo (engine text).
  void ClearChanges();
  void AddChange(const std::string& line);
  int ChangeCount() const { return count_; }

 private:
  QPlainTextEdit* changesMemo_;
  int count_ = 0;
};

}  // namespace vdb
