// What the host tests share: the host's scripted dialogs (every box,
// chooser and form recorded in order and answered from a script), the
// form's data source as the host's own class library would give it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/host/DesignIntf.h"
#include "design/host/PackageHost.h"
#include "design/host/Registry.h"
#include "tests/common/TestUtil.h"

class QWidget;

namespace vdb::design::test {

using vdb::test::TempDir;

class ScriptedHostDialogs : public DesignDialogs {
 public:
  // One thing the package asked: what ("message", "error", "yesno",
  // "okcancel", "input", "open", "save", "directory", "form") and its text
  // (the message, question or caption; the form's object name).
  struct Asked {
    std::string what;
    std::string text;
    FileDialogOptions options;  // file choosers
    std::string proposed;       // the path proposed to a chooser
  };
  std::vector<Asked> log;
  std::deque<bool> answers;                          // yes/no, OK/cancel
  std::deque<std::optional<std::string>> inputs;     // input boxes
  std::deque<std::optional<std::string>> paths;      // choosers (nullopt: cancel)
  std::deque<std::function<int(QWidget&)>> forms;    // modal forms

  std::vector<std::string> Texts(const std::string& what) const;

  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  bool InputBox(const std::string& caption, const std::string& prompt,
                std::string& value) override;
  bool ChooseOpenFile(const FileDialogOptions& options, std::string& path) override;
  bool ChooseSaveFile(const FileDialogOptions& options, std::string& path) override;
  bool ChooseDirectory(const std::string& caption, const std::string& root,
                       std::string& path) override;
  int RunModal(QWidget& form) override;

 private:
  bool Answer();
  bool Pick(std::string& path);
};

// The designed form's data source (the host's class library's): one
// class-typed property, DataSet.
class HostDataSource : public DesignObject {
 public:
  std::string ClassName() const override { return "TDataSource"; }
  std::string Name() const override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  bool GetObjectProp(const std::string& prop, DesignObject*& value) const override;
  bool SetObjectProp(const std::string& prop, DesignObject* value) override;

 private:
  std::string name_;
  DesignObject* dataSet_ = nullptr;
};

// The package file the build made.
inline const char* PackageFile() { return VDB_PACKAGE_FILE; }

// Owns the instance a registered class created.
std::unique_ptr<DesignObject> Create(const Registry& registry, const std::string& className);

// The text of a string property (fails the test when there is none).
std::string Prop(const DesignObject& object, const std::string& prop);

// Saves `widget` as <name>.png under the build tree's screenshot folder.
void SaveScreenshot(QWidget& widget, const std::string& name);

}  // namespace vdb::design::test
