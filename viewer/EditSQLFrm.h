// TEditSQLFrm: the viewer's SQL query dialog, in which the user enters the
// database directory (DBDir) and the SQL text (SQLData) of a query. The
// caller fills both before showing it and reads them after OK. "Build Query"
// opens the SQL builder over the tables ("*.dat" files) of that directory;
// "..." chooses the directory.
//
// OK is the default button. The caller may preset Cancel instead (for a
// statement that already ran and comes back in the dialog); a change of the
// statement or the directory makes OK the default again.
#pragma once

#include <string>
#include <vector>

#include "design/windows/Form.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vdb {

class TEditSQLFrm : public Form {
 public:
  TEditSQLFrm(QWidget* parent, DialogService& dialogs);

  QLineEdit* DBDir() const { return dbDir_; }
  QPlainTextEdit* SQLData() const { return sqlData_; }
  std::string Directory() const;
  void SetDirectory(const std::string& dir);
  std::string Sql() const;
  void SetSql(const std::string& sql);

  // Cancel (true) or OK (false) as the default button; a preset Cancel also
  // takes the focus, so that Enter on any control but the statement's text
  // presses it.
  void PresetCancel(bool cancel);
  bool CancelPreset() const { return cancelPreset_; }

  void SelectDBBtnClick();
  void BuildQueryBtnClick();

  // The directory the builder's lists come from: DBDir, or the current
  // directory when it is empty; trimmed and ending with '/'.
  std::string DatabaseDirectory() const;
  // The builder's lists: the tables of the directory by name without
  // extension (sorted), and the field names of one of them (empty when it
  // cannot be opened; no message).
  void GetTableNames(std::vector<std::string>& list) const;
  void GetFieldNames(const std::string& tableName, std::vector<std::string>& list) const;

 private:
  QLineEdit* dbDir_;
  QPlainTextEdit* sqlData_;
  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
  bool cancelPreset_ = false;
};

}  // namespace vdb
