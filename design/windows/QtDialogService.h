// QtDialogService: the dialog service of the programs, showing Qt's message
// boxes, input box and file choosers, titled with the application's display
// name, and our forms through their own modal loop.
#pragma once

#include "design/windows/DialogService.h"

namespace vdb {

class QtDialogService : public DialogService {
 public:
  void ShowMessage(QWidget* parent, const std::string& text, BoxKind kind) override;
  void ShowError(QWidget* parent, const std::string& text) override;
  bool AskYesNo(QWidget* parent, const std::string& text, BoxKind kind,
                PresetAnswer preset = PresetAnswer::Yes) override;
  bool AskOkCancel(QWidget* parent, const std::string& text, BoxKind kind,
                   PresetAnswer preset = PresetAnswer::Yes) override;
  ModalResult AskYesNoCancel(QWidget* parent, const std::string& text, BoxKind kind) override;
  bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                std::string& value) override;
  bool ChooseOpenFile(QWidget* parent, const std::string& caption, const std::string& filter,
                      std::string& path) override;
  bool ChooseSaveFile(QWidget* parent, const std::string& caption, const std::string& filter,
                      std::string& path) override;
  bool ChooseDirectory(QWidget* parent, const std::string& caption, std::string& path) override;
  ModalResult RunModal(Form& form) override;
};

}  // namespace vdb
