/*
 * Builds the memo window: a data-aware memo without line wrap fills it, and its menu actions run
 * the file and editing commands. Each command that changes the text first asks the memo to start
 * editing through StartChange. The enabled checks use CanChange and the current selection. The
 * field and source setters are passed on to the memo and its link.
 */
#include "viewer/MemoForm.h"

#include <QAction>

#include "components/StringList.h"
#include "components/Stream.h"
#include "design/windows/DataMemo.h"
#include "design/windows/WidgetText.h"

namespace vdb {

TMemoForm::TMemoForm(QWidget* owner, DialogService& dialogs)
    : TFieldWindow(owner, dialogs, "MemoForm", "MemoForm"), memo_(new TDataMemo(this, dialogs)) {
  memo_->setObjectName(QStringLiteral("DBMemo"));
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetContent(memo_);

  // Open, Cut, Paste and Delete are offered only while the link allows changes. Cut, Copy and
  // Delete also need a selection.
  const auto canChange = [this] { return CanChange(); };
  const auto hasSelection = [this] { return memo_->textCursor().hasSelection(); };
  AddMenuAction("FileOpen", "&Open...", [this] { FileOpenExecute(); }, canChange);
  AddMenuAction("FileSave", "&Save...", [this] { FileSaveExecute(); });
  AddMenuSeparator();
  AddMenuAction("EmptyItem", "", {});
  AddMenuSeparator();
  AddMenuAction(
      "EditCut", "Cu&t",
      [this] {
        if (StartChange()) memo_->cut();
      },
      [=] { return canChange() && hasSelection(); }, QKeySequence(Qt::CTRL | Qt::Key_X));
  AddMenuAction("EditCopy", "&Copy", [this] { memo_->copy(); }, hasSelection,
                QKeySequence(Qt::CTRL | Qt::Key_C));
  AddMenuAction(
      "EditPaste", "&Paste",
      [this] {
        if (StartChange()) memo_->paste();
      },
      canChange, QKeySequence(Qt::CTRL | Qt::Key_V));
  AddMenuAction(
      "EditDelete", "&Delete",
      [this] {
        if (StartChange()) memo_->textCursor().removeSelectedText();
      },
      [=] { return canChange() && hasSelection(); }, QKeySequence(Qt::Key_Delete));
  AddMenuAction("EditSelectAll", "Select &All", [this] { memo_->selectAll(); });
  AddMenuSeparator();
  // While the memo has the focus it takes its own editing keys (the same
  // commands) before the window's shortcuts see them.
  AddStayOnTop();
}

TMemoForm::~TMemoForm() = default;

void TMemoForm::SetDataSource(DataSource* source) { memo_->SetDataSource(source); }

DataSource* TMemoForm::GetDataSource() const {
  return memo_->Link().GetDataSource();
}

void TMemoForm::SetDataField(const std::string& name) { memo_->SetDataField(name); }

const std::string& TMemoForm::DataField() const { return memo_->Link().FieldName(); }

bool TMemoForm::CanChange() const { return memo_->Link().CanModify(); }

bool TMemoForm::StartChange() { return memo_->StartEdit(); }

void TMemoForm::FileOpenExecute() {
  std::string path;
  if (!Dialogs().ChooseOpenFile(this, "Open", "All files (*)", path)) return;
  MemoryStream file;
  // The file is loaded and split into lines before the data set is put into Edit. A load that
  // raises StreamError therefore leaves the record as it was. When Edit cannot start, the loaded
  // text is thrown away.
  file.LoadFromFile(path);
  StringList lines;
  file.SetPosition(0);
  lines.SetText(file.ReadRest());
  if (!StartChange()) return;
  std::string text = lines.Text();
  if (!text.empty()) text.pop_back();  // the lines, without a break after the last
  memo_->setPlainText(ToQt(text));
}

void TMemoForm::FileSaveExecute() {
  std::string path;
  if (!Dialogs().ChooseSaveFile(this, "Save As", "All files (*)", path)) return;
  StringList lines;
  // The text passes through StringList, so the file holds its Text form with one line end per
  // line. Saving does not start Edit, because the record is not changed.
  lines.SetText(FromQt(memo_->toPlainText()));
  const std::string text = lines.Text();
  MemoryStream file;
  file.Write(text.data(), static_cast<int64_t>(text.size()));
  file.SaveToFile(path);
}

}  // namespace vdb
