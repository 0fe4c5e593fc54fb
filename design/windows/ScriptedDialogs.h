// ScriptedDialogs: the dialog service of the window tests. It records every
// box, question, chooser and form that a window opens, in order, and answers
// from the script the test set up beforehand. An unscripted question is
// answered No / Cancel, an unscripted input box or chooser is cancelled, an
// unscripted form closes with Cancel without being shown, so no test can
// block on a modal box.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design/windows/DialogService.h"

namespace vdb {

class ScriptedDialogs : public DialogService {
 public:
  // One thing the windows asked: what ("message", "error", "yesno",
  // "okcancel", "yesnocancel", "input", "open", "save", "directory", "form"), its text (the
  // message, question, prompt or caption; the form's object name) and the
  // box kind where there is one, and the preset answer of a question.
  struct Asked {
    std::string what;
    std::string text;
    BoxKind kind = BoxKind::Information;
    PresetAnswer preset = PresetAnswer::Yes;
  };

  std::vector<Asked> log;
  // Answers to the next yes/no and OK/cancel questions (true: Yes / OK).
  std::deque<bool> answers;
  // Answers to the next yes/no/cancel questions ("yesnocancel"; unscripted:
  // Cancel).
  std::deque<ModalResult> choices;
  // Texts for the next input boxes and paths for the next choosers
  // (nullopt: the user cancels).
  std::deque<std::optional<std::string>> inputs;
  std::deque<std::optional<std::string>> paths;
  // Drivers of the next modal forms: each gets the form (created, not yet
  // shown), may show and operate it, and returns how it closed.
  std::deque<std::function<ModalResult(Form&)>> forms;

  // The texts of the logged entries of one kind, in order.
  std::vector<std::string> Texts(const std::string& what) const;
  void Clear();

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

 private:
  bool Answer();
  bool Pick(std::deque<std::optional<std::string>>& script, std::string& value);
};

}  // namespace vdb
