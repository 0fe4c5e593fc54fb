// HostDialogService: the dialog service of the package's forms. Every box,
// chooser and modal form they open is shown by the host's dialogs, so the
// host's object inspector and menus, not the package, own the screen.
#pragma once

#include "design/host/DesignIntf.h"
#include "design/windows/DialogService.h"

namespace vdb {

class HostDialogService : public DialogService {
 public:
  explicit HostDialogService(design::DesignDialogs& host) : host_(host) {}
  design::DesignDialogs& Host() const { return host_; }

  void ShowMessage(QWidget* parent, const std::string& text, BoxKind kind) override;
  void ShowError(QWidget* parent, const std::string& text) override;
  bool AskYesNo(QWidget* parent, const std::string& text, BoxKind kind,
                PresetAnswer preset = PresetAnswer::Yes) override;
  bool AskOkCancel(QWidget* parent, const std::string& text, BoxKind kind,
                   PresetAnswer preset = PresetAnswer::Yes) override;
  bool InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                std::string& value) override;
  // A Qt name filter ("Tables (*.dat);;All files (*)") is handed on in the
  // host's form ("Tables (*.dat)|*.dat|All files (*)|*").
  bool ChooseOpenFile(QWidget* parent, const std::string& caption, const std::string& filter,
                      std::string& path) override;
  bool ChooseSaveFile(QWidget* parent, const std::string& caption, const std::string& filter,
                      std::string& path) override;
  bool ChooseDirectory(QWidget* parent, const std::string& caption, std::string& path) override;
  ModalResult RunModal(Form& form) override;

 private:
  design::DesignDialogs& host_;
};

}  // namespace vdb
