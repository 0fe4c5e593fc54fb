/*
 * Shows a TVdbTableProperties record in a form of edits and writes each field back through its
 * setter when the handler registered with commits_ for that widget runs. SetTableProperties fills
 * the widgets from the record; the exit handlers work the other way, and a setter that refuses a
 * value throws while the record keeps its previous one. The language driver edit is enabled only
 * at level 3.
 */
#include "design/TablePropertyEditor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "components/Exceptions.h"
#include "design/TableProperties.h"
#include "design/windows/DialogService.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

TTablePropertyEditor::TTablePropertyEditor(QWidget* parent, DialogService& dialogs)
    : QWidget(parent), dialogs_(dialogs), commits_(new FocusCommits(this, dialogs)) {
  setObjectName(QStringLiteral("TablePropertyEditor"));
  pathEdit_ = MakeEdit(this, "PathEdit");
  pathEdit_->setReadOnly(true);
  passwordEdit_ = MakeEdit(this, "PasswordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  // The edit accepts up to 255 characters; SetPassword refuses more than 10 with its own message.
  passwordEdit_->setMaxLength(255);
  keyEdit_ = MakeEdit(this, "KeyEdit");
  tableLevelComboBox_ = new QComboBox(this);
  tableLevelComboBox_->setObjectName(QStringLiteral("TableLevelComboBox"));
  tableLevelComboBox_->setEditable(true);
  // Typed text is not added as an item; TableLevelExit compares it against the three items.
  tableLevelComboBox_->setInsertPolicy(QComboBox::NoInsert);
  tableLevelComboBox_->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  langDriverEdit_ = MakeEdit(this, "LangDriverEdit");

  auto* layout = new QFormLayout(this);
  layout->addRow(ToQt("Path"), pathEdit_);
  layout->addRow(ToQt("Password"), passwordEdit_);
  layout->addRow(ToQt("Key"), keyEdit_);
  layout->addRow(ToQt("Table Level"), tableLevelComboBox_);
  layout->addRow(ToQt("Language Driver"), langDriverEdit_);

  commits_->Add(passwordEdit_, [this] { PasswordExit(); });
  commits_->Add(keyEdit_, [this] { KeyExit(); });
  commits_->Add(tableLevelComboBox_, [this] { TableLevelExit(); });
  commits_->Add(langDriverEdit_, [this] { LangDriverExit(); });
}

void TTablePropertyEditor::SetTableProperties(TVdbTableProperties* properties) {
  properties_ = properties;
  if (!properties_) return;
  pathEdit_->setText(PathToQt(properties_->Path()));
  passwordEdit_->setText(ToQt(properties_->Password()));
  keyEdit_->setText(QString::number(properties_->Key()));
  // Levels 1 to 3 map to items 0 to 2.
  tableLevelComboBox_->setCurrentIndex(properties_->TableLevel() - 1);
  EnableLangDriver(properties_->TableLevel());
  // Below level 3 the edit has just been emptied by EnableLangDriver and stays empty.
  if (properties_->TableLevel() > 2) langDriverEdit_->setText(ToQt(properties_->LangDriver()));
}

void TTablePropertyEditor::EnableLangDriver(int level) {
  langDriverEdit_->setEnabled(level > 2);
  // Clears only the widget, not the record's language driver.
  if (level <= 2) langDriverEdit_->clear();
}

void TTablePropertyEditor::PasswordExit() {
  if (properties_) properties_->SetPassword(FromQt(passwordEdit_->text()));
}

void TTablePropertyEditor::KeyExit() {
  // An empty key edit leaves the record's key as it was.
  if (!properties_ || keyEdit_->text().isEmpty()) return;
  int64_t key = 0;
  try {
    key = ParseKeyText(FromQt(keyEdit_->text()));
  } catch (const ConvertError& e) {
    // Not a number at all: a message, not a refusal of the value.
    dialogs_.ShowMessage(window(), e.what(), BoxKind::Error);
    return;
  }
  // A number outside the key's range reaches SetKey, which refuses it with the range message.
  properties_->SetKey(key);
}

void TTablePropertyEditor::TableLevelExit() {
  if (!properties_) return;
  // A typed text that is none of the items counts as no selection.
  const int index = tableLevelComboBox_->findText(tableLevelComboBox_->currentText(),
                                                  Qt::MatchExactly);
  // A text that matches no item gives -1 and so level 0, which SetTableLevel refuses: typing 4
  // keeps the previous level.
  properties_->SetTableLevel(index + 1);
  // The level is read back from the record to enable or clear the driver edit.
  EnableLangDriver(properties_->TableLevel());
}

void TTablePropertyEditor::LangDriverExit() {
  if (properties_) properties_->SetLangDriver(FromQt(langDriverEdit_->text()));
}

}  // namespace vdb
