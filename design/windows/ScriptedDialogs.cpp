/*
 * Implements the test dialog service: each call appends one Asked entry to log and then takes its
 * answer from the front of the matching queue. Yes/no and OK/cancel questions share answers
 * through Answer, input boxes use inputs, and the three choosers share paths through Pick. Each
 * form pops one driver. An empty queue gives the negative answer, so a test scripts only what it
 * expects.
 */
#include "design/windows/ScriptedDialogs.h"

#include "design/windows/Form.h"
#include "design/windows/WidgetText.h"

namespace vdb {

std::vector<std::string> ScriptedDialogs::Texts(const std::string& what) const {
  std::vector<std::string> texts;
  for (const Asked& a : log)
    if (a.what == what) texts.push_back(a.text);
  return texts;
}

void ScriptedDialogs::Clear() {
  log.clear();
  answers.clear();
  choices.clear();
  inputs.clear();
  paths.clear();
  forms.clear();
}

bool ScriptedDialogs::Answer() {
  if (answers.empty()) return false;
  const bool a = answers.front();
  answers.pop_front();
  return a;
}

bool ScriptedDialogs::Pick(std::deque<std::optional<std::string>>& script, std::string& value) {
  if (script.empty()) return false;
  std::optional<std::string> v = std::move(script.front());
  script.pop_front();
  // A scripted nullopt is consumed like any entry but reads as a cancel, leaving value untouched.
  // Example: the script {nullopt, "a.txt"} cancels the first chooser and answers the second.
  if (!v) return false;
  value = std::move(*v);
  return true;
}

void ScriptedDialogs::ShowMessage(QWidget*, const std::string& text, BoxKind kind) {
  log.push_back({"message", text, kind});
}

void ScriptedDialogs::ShowError(QWidget*, const std::string& text) {
  log.push_back({"error", text, BoxKind::Error});
}

bool ScriptedDialogs::AskYesNo(QWidget*, const std::string& text, BoxKind kind,
                               PresetAnswer preset) {
  log.push_back({"yesno", text, kind, preset});
  return Answer();
}

bool ScriptedDialogs::AskOkCancel(QWidget*, const std::string& text, BoxKind kind,
                                  PresetAnswer preset) {
  log.push_back({"okcancel", text, kind, preset});
  return Answer();
}

ModalResult ScriptedDialogs::AskYesNoCancel(QWidget*, const std::string& text, BoxKind kind) {
  log.push_back({"yesnocancel", text, kind});
  if (choices.empty()) return ModalResult::Cancel;
  const ModalResult choice = choices.front();
  choices.pop_front();
  return choice;
}

bool ScriptedDialogs::InputBox(QWidget*, const std::string&, const std::string& prompt,
                               std::string& value) {
  // Only the prompt is logged for an input box; the caption is dropped.
  log.push_back({"input", prompt});
  return Pick(inputs, value);
}

bool ScriptedDialogs::ChooseOpenFile(QWidget*, const std::string& caption, const std::string&,
                                     std::string& path) {
  log.push_back({"open", caption});
  return Pick(paths, path);
}

bool ScriptedDialogs::ChooseSaveFile(QWidget*, const std::string& caption, const std::string&,
                                     std::string& path) {
  log.push_back({"save", caption});
  return Pick(paths, path);
}

bool ScriptedDialogs::ChooseDirectory(QWidget*, const std::string& caption, std::string& path) {
  log.push_back({"directory", caption});
  return Pick(paths, path);
}

ModalResult ScriptedDialogs::RunModal(Form& form) {
  log.push_back({"form", FromQt(form.objectName())});
  if (forms.empty()) return ModalResult::Cancel;
  // Popped before the driver runs, so a driver that opens a nested form hands it the next scripted
  // driver.
  std::function<ModalResult(Form&)> driver = std::move(forms.front());
  forms.pop_front();
  const ModalResult result = driver(form);
  // Hidden after its driver returns, so a form the driver showed but did not close leaves the
  // screen.
  form.hide();
  return result;
}

}  // namespace vdb
