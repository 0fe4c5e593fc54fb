// TMemoForm: the grid's memo window. A data-aware memo (DBMemo) fills the
// window and shows one field of the active record of a data source; its
// context menu opens a text file into the memo, saves the memo's text to a
// file, offers the clipboard and selection commands and keeps the window on
// top. Files are read and written through the engine's file layer as text
// lines in the engine's code page.
#pragma once

#include <string>

#include "viewer/FieldWindow.h"

namespace vdb {

class DataSource;
class TDataMemo;

class TMemoForm : public TFieldWindow {
 public:
  TMemoForm(QWidget* owner, DialogService& dialogs);
  ~TMemoForm() override;

  void SetDataSource(DataSource* source);
  DataSource* GetDataSource() const;
  void SetDataField(const std::string& name);
  const std::string& DataField() const;
  TDataMemo* Memo() const { return memo_; }

  // "&Open...": replaces the memo's text by the lines of a chosen file (the
  // data set enters Edit; posting is left to the user).
  void FileOpenExecute();
  // "&Save...": writes the memo's text to a chosen file as lines.
  void FileSaveExecute();

 private:
  // Puts the data set into Edit before a change of the text; false when it
  // cannot be edited.
  bool StartChange();
  bool CanChange() const;

  TDataMemo* memo_;
};

}  // namespace vdb
