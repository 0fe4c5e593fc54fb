/*
 * Builds the confirmation dialog: a caption label, a read-only memo that takes the dialog's spare
 * height, and a right-aligned OK/Cancel row whose buttons set the modal result. ClearChanges and
 * AddChange are the only writers of the memo. They keep count_ equal to the AddChange calls since
 * the last clear, so ChangeCount tells the caller whether there is anything to confirm.
 */
#include "design/TableStructureDifference.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/windows/WidgetText.h"

namespace vdb {

TTableStructureDifferenceDlg::TTableStructureDifferenceDlg(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "TableStructureDifferenceDlg") {
  SetCaption("Modifications of Table Structure");
  resize(460, 300);
  auto* label = new QLabel(ToQt("The following changes will be applied to the table"), this);
  changesMemo_ = new QPlainTextEdit(this);
  changesMemo_->setObjectName(QStringLiteral("ChangesMemo"));
  changesMemo_->setReadOnly(true);
  changesMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With wrapping off and both scroll bars always shown, each change stays on one line, so the
  // tab-separated columns stay aligned.
  changesMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  changesMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tabs separate the position, the column name and the change.
  changesMemo_->setTabStopDistance(changesMemo_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  QPushButton* ok = MakeButton("OkBtn", "OK", ModalResult::Ok);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton("CancelBtn", "Cancel", ModalResult::Cancel);

  QHBoxLayout* buttons = RightAlignedRow({ok, cancel});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  // Stretch factor 1 gives the memo all the extra height when the dialog is enlarged.
  layout->addWidget(changesMemo_, 1);
  layout->addLayout(buttons);
}

void TTableStructureDifferenceDlg::ClearChanges() {
  changesMemo_->clear();
  count_ = 0;
}

void TTableStructureDifferenceDlg::AddChange(const std::string& line) {
  changesMemo_->appendPlainText(ToQt(line));
  ++count_;
}

}  // namespace vdb
