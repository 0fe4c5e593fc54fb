// The memo control: the text of one field of the active record (a memo
// field, or any field as text), over a data source. Typing puts the data set
// into Edit (a data set that cannot be edited keeps the control read-only);
// the text is written into the field when the focus leaves the control or
// when the data set posts. What a data set raises ends in the error box.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "design/windows/FieldDataLink.h"

namespace vdb {

class DataSource;
class DialogService;

class TDataMemo : public QPlainTextEdit {
 public:
  TDataMemo(QWidget* parent, DialogService& dialogs);
  ~TDataMemo() override;
  TDataMemo(const TDataMemo&) = delete;
  TDataMemo& operator=(const TDataMemo&) = delete;

  void SetDataSource(DataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  FieldDataLink& Link() { return link_; }
  // Puts the data set into Edit before a change of the text, keeping the
  // caret and the selection (entering Edit reads the record again, which
  // reloads the text); false when the data set cannot be edited now.
  bool StartEdit();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LoadFromField();

  DialogService& dialogs_;
  FieldDataLink link_;
  bool loading_ = false;
};

}  // namespace vdb
