/*
 * Scripted dialogs for the design host tests: each call appends its kind, text, file options and
 * incoming path to `log`, then takes the next scripted reply from its own queue. Yes/no and
 * OK/cancel questions share `answers`, input boxes use `inputs`, the file and folder choosers use
 * `paths`, and modal forms use `forms`. When a queue is empty, or its entry is empty, the call
 * declines and leaves the caller's value unchanged. The file also holds a data source with a
 * single object property, and helpers that create registered components, read string properties
 * and save screenshots.
 */
#include "tests/design_host/HostTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

namespace vdb::design::test {

// Keeps the log's order, so a test can compare every question of one kind in the sequence it was
// asked.
std::vector<std::string> ScriptedHostDialogs::Texts(const std::string& what) const {
  std::vector<std::string> texts;
  for (const Asked& asked : log)
    if (asked.what == what) texts.push_back(asked.text);
  return texts;
}

// One queue serves both AskYesNo and AskOkCancel; with answers {true, false}, a yes/no question
// followed by an OK/cancel question gets true and then false, and any later question gets false.
bool ScriptedHostDialogs::Answer() {
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

// An empty entry stands for a cancelled chooser: it is used up and returns false without touching
// `path`. With paths {"/a", nullopt}, the first chooser sets "/a" and the second returns false.
bool ScriptedHostDialogs::Pick(std::string& path) {
  if (paths.empty()) return false;
  std::optional<std::string> pick = std::move(paths.front());
  paths.pop_front();
  if (!pick) return false;
  path = *pick;
  return true;
}

void ScriptedHostDialogs::ShowMessage(const std::string& text) { log.push_back({"message", text, {}, {}}); }
void ScriptedHostDialogs::ShowError(const std::string& text) { log.push_back({"error", text, {}, {}}); }
bool ScriptedHostDialogs::AskYesNo(const std::string& text) {
  log.push_back({"yesno", text, {}, {}});
  return Answer();
}
bool ScriptedHostDialogs::AskOkCancel(const std::string& text) {
  log.push_back({"okcancel", text, {}, {}});
  return Answer();
}
// The prompt is not logged; only the caption is. An empty entry is used up like an answered box,
// but `value` keeps its text.
bool ScriptedHostDialogs::InputBox(const std::string& caption, const std::string&,
                                   std::string& value) {
  log.push_back({"input", caption, {}, {}});
  if (inputs.empty() || !inputs.front()) {
    if (!inputs.empty()) inputs.pop_front();
    return false;
  }
  value = *inputs.front();
  inputs.pop_front();
  return true;
}
bool ScriptedHostDialogs::ChooseOpenFile(const FileDialogOptions& options, std::string& path) {
  // The path is logged before Pick overwrites it, so the log holds the path the caller offered.
  log.push_back({"open", options.caption, options, path});
  return Pick(path);
}
bool ScriptedHostDialogs::ChooseSaveFile(const FileDialogOptions& options, std::string& path) {
  log.push_back({"save", options.caption, options, path});
  return Pick(path);
}
bool ScriptedHostDialogs::ChooseDirectory(const std::string& caption, const std::string& root,
                                          std::string& path) {
  FileDialogOptions options;
  options.caption = caption;
  options.initialDir = root;
  log.push_back({"directory", caption, options, path});
  return Pick(path);
}
// Logs the form under its object name. Without a driver it returns 2 and the form is never shown.
int ScriptedHostDialogs::RunModal(QWidget& form) {
  log.push_back({"form", form.objectName().toStdString(), {}, {}});
  if (forms.empty()) return 2;
  std::function<int(QWidget&)> driver = std::move(forms.front());
  forms.pop_front();
  const int result = driver(form);
  // Hides the form after its driver runs, whatever result the driver returned.
  form.hide();
  return result;
}

bool HostDataSource::GetObjectProp(const std::string& prop, DesignObject*& value) const {
  // Any other property name is refused, and `value` is left unchanged.
  if (prop != "DataSet") return false;
  value = dataSet_;
  return true;
}
bool HostDataSource::SetObjectProp(const std::string& prop, DesignObject* value) {
  if (prop != "DataSet") return false;
  dataSet_ = value;
  return true;
}

std::unique_ptr<DesignObject> Create(const Registry& registry, const std::string& className) {
  std::unique_ptr<DesignObject> object(registry.CreateComponent(className));
  // On failure the returned pointer is empty and the test is marked failed, but it goes on
  // running.
  EXPECT_NE(object, nullptr) << className << " is not registered";
  return object;
}

std::string Prop(const DesignObject& object, const std::string& prop) {
  std::string value;
  // A missing property yields "" and a failed expectation that names the class.
  EXPECT_TRUE(object.GetStrProp(prop, value)) << object.ClassName() << " has no " << prop;
  return value;
}

void SaveScreenshot(QWidget& widget, const std::string& name) {
  QDir().mkpath(QStringLiteral(VDB_SCREENSHOT_DIR));
  widget.grab().save(QStringLiteral(VDB_SCREENSHOT_DIR "/") + QString::fromStdString(name) +
                     QStringLiteral(".png"));
}

}  // namespace vdb::design::test
