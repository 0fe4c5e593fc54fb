/*
 * Implements DialogService with Qt's modal boxes, input dialog and file choosers. Every message
 * and question goes through Box, which builds a QMessageBox titled with the application's display
 * name and runs it modally. The ask methods map the pressed button back to a bool or ModalResult.
 * The choosers return through Chosen, which leaves the caller's path unchanged when the user
 * cancelled. Forms run through their own exec loop.
 */
#include "design/windows/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "design/windows/Form.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

QMessageBox::Icon IconOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information: return QMessageBox::Information;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Error: return QMessageBox::Critical;
    case BoxKind::Confirmation: return QMessageBox::Question;
  }
  // Reached only for a value outside the four enum cases, since the switch has no default.
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton Box(QWidget* parent, const std::string& text, BoxKind kind,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
  QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), ToQt(text), buttons,
                  parent);
  box.setDefaultButton(defaultButton);
  // exec returns the pressed standard button as an int, so the cast gives the caller the button
  // itself.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// What a chooser returned: an empty name means the user cancelled.
bool Chosen(const QString& chosen, std::string& path) {
  if (chosen.isEmpty()) return false;
  path = PathFromQt(chosen);
  return true;
}

}  // namespace

void QtDialogService::ShowMessage(QWidget* parent, const std::string& text, BoxKind kind) {
  Box(parent, text, kind, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogService::ShowError(QWidget* parent, const std::string& text) {
  Box(parent, text, BoxKind::Error, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogService::AskYesNo(QWidget* parent, const std::string& text, BoxKind kind,
                               PresetAnswer preset) {
  // The preset only picks the default button, the one Enter presses; the answer still comes from
  // the user. Example: with preset No, pressing Enter returns false.
  const auto preselected = preset == PresetAnswer::No ? QMessageBox::No : QMessageBox::Yes;
  return Box(parent, text, kind, QMessageBox::Yes | QMessageBox::No, preselected) ==
         QMessageBox::Yes;
}

bool QtDialogService::AskOkCancel(QWidget* parent, const std::string& text, BoxKind kind,
                                  PresetAnswer preset) {
  const auto preselected = preset == PresetAnswer::No ? QMessageBox::Cancel : QMessageBox::Ok;
  return Box(parent, text, kind, QMessageBox::Ok | QMessageBox::Cancel, preselected) ==
         QMessageBox::Ok;
}

ModalResult QtDialogService::AskYesNoCancel(QWidget* parent, const std::string& text,
                                            BoxKind kind) {
  // Yes is always the default here; any result other than Yes or No, such as the box closed by
  // Escape, counts as Cancel.
  switch (Box(parent, text, kind, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
              QMessageBox::Yes)) {
    case QMessageBox::Yes: return ModalResult::Yes;
    case QMessageBox::No: return ModalResult::No;
    default: return ModalResult::Cancel;
  }
}

bool QtDialogService::InputBox(QWidget* parent, const std::string& caption,
                               const std::string& prompt, std::string& value) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, ToQt(caption), ToQt(prompt),
                                             QLineEdit::Normal, ToQt(value), &ok);
  // value is written only on OK, so a cancelled box leaves the caller's text unchanged.
  if (ok) value = FromQt(text);
  return ok;
}

bool QtDialogService::ChooseOpenFile(QWidget* parent, const std::string& caption,
                                     const std::string& filter, std::string& path) {
  // path is both the starting location and, when a file is chosen, the result in file-system
  // bytes.
  return Chosen(QFileDialog::getOpenFileName(parent, ToQt(caption), PathToQt(path), ToQt(filter)),
                path);
}

bool QtDialogService::ChooseSaveFile(QWidget* parent, const std::string& caption,
                                     const std::string& filter, std::string& path) {
  return Chosen(QFileDialog::getSaveFileName(parent, ToQt(caption), PathToQt(path), ToQt(filter)),
                path);
}

bool QtDialogService::ChooseDirectory(QWidget* parent, const std::string& caption,
                                      std::string& path) {
  return Chosen(QFileDialog::getExistingDirectory(parent, ToQt(caption), PathToQt(path)), path);
}

ModalResult QtDialogService::RunModal(Form& form) {
  form.exec();
  // exec runs the form's own loop; the result is the one done stored when the form closed.
  return form.Result();
}

}  // namespace vdb
