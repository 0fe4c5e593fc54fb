// TTablePropertyEditor: the editor of the table designer's "Table" sheet. It
// shows a TVdbTableProperties record (bound, not owned) and writes each value
// back when the focus leaves its control; a refused value is shown in the
// error box, the control keeps its text and the record its previous value.
#pragma once

#include <QWidget>

#include "design/windows/FocusCommits.h"

class QComboBox;
class QLineEdit;

namespace vdb {

class DialogService;
class TVdbTableProperties;

class TTablePropertyEditor : public QWidget {
 public:
  // `parent` is the sheet the editor fills.
  TTablePropertyEditor(QWidget* parent, DialogService& dialogs);
  TTablePropertyEditor(const TTablePropertyEditor&) = delete;
  TTablePropertyEditor& operator=(const TTablePropertyEditor&) = delete;

  // Binds the record (it must outlive the binding) and fills the controls.
  void SetTableProperties(TVdbTableProperties* properties);

 private:
  void PasswordExit();
  void KeyExit();
  void TableLevelExit();
  void LangDriverExit();
  void EnableLangDriver(int level);

  DialogService& dialogs_;
  FocusCommits* commits_;  // Qt child
  TVdbTableProperties* properties_ = nullptr;
  QLineEdit* pathEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* keyEdit_;
  QComboBox* tableLevelComboBox_;
  QLineEdit* langDriverEdit_;
};

}  // namespace vdb
