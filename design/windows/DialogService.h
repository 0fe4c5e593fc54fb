// DialogService: every modal box a window opens goes through one of these,
// so that a test can answer them from a script instead of blocking on them.
// QtDialogService (QtDialogService.h) shows real Qt boxes and choosers;
// ScriptedDialogs (ScriptedDialogs.h) answers from a script and records what
// was asked.
//
// Texts are engine text (Windows-1252); paths are the file system's bytes
// (see WidgetText.h). Modal forms of our own are shown through RunModal, so
// a test can drive a form that another form opens.
#pragma once

#include <string>

class QWidget;

namespace vdb {

class Form;

// The result with which a modal form or box closed.
enum class ModalResult { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// The look of a message or question box.
enum class BoxKind { Information, Warning, Error, Confirmation };

// The button of a question that Enter presses (Yes stands for OK, No for
// Cancel). A question whose Yes destroys data (emptying or deleting a table,
// deleting a record, overwriting a file) presets No, so that a stray Enter
// keeps the data.
enum class PresetAnswer { Yes, No };

class DialogService {
 public:
  virtual ~DialogService() = default;

  // A message box with an OK button.
  virtual void ShowMessage(QWidget* parent, const std::string& text,
                           BoxKind kind = BoxKind::Information) = 0;
  // The application's error box: how a refused operation or an exception
  // that reached a window is shown.
  virtual void ShowError(QWidget* parent, const std::string& text) = 0;
  // Questions; true for Yes respectively OK.
  virtual bool AskYesNo(QWidget* parent, const std::string& text,
                        BoxKind kind = BoxKind::Confirmation,
                        PresetAnswer preset = PresetAnswer::Yes) = 0;
  virtual bool AskOkCancel(QWidget* parent, const std::string& text,
                           BoxKind kind = BoxKind::Confirmation,
                           PresetAnswer preset = PresetAnswer::Yes) = 0;
  // A question with Yes, No and Cancel (the preset button: Yes); the
  // result is ModalResult::Yes, No or Cancel (also for a box closed
  // otherwise). A service without such a box asks Yes or No.
  virtual ModalResult AskYesNoCancel(QWidget* parent, const std::string& text,
                                     BoxKind kind = BoxKind::Confirmation) {
    return AskYesNo(parent, text, kind) ? ModalResult::Yes : ModalResult::No;
  }
  // An input box with `value` as the initial text; on OK `value` holds the
  // entered text and the result is true, otherwise `value` is unchanged.
  virtual bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                        std::string& value) = 0;
  // File and directory choosers. `filter` is a Qt name filter
  // ("Tables (*.dat);;All files (*)"); on OK `path` holds the choice.
  virtual bool ChooseOpenFile(QWidget* parent, const std::string& caption,
                              const std::string& filter, std::string& path) = 0;
  virtual bool ChooseSaveFile(QWidget* parent, const std::string& caption,
                              const std::string& filter, std::string& path) = 0;
  virtual bool ChooseDirectory(QWidget* parent, const std::string& caption,
                               std::string& path) = 0;
  // Shows one of our forms modally and returns how it closed.
  virtual ModalResult RunModal(Form& form) = 0;
};

}  // namespace vdb
