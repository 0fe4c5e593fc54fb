// The viewer's window tests: a fixture with a temporary directory holding
// sample tables, the viewer's main window over its own scripted dialog
// service and a settings file in that directory.
#pragma once

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/windows/ScriptedDialogs.h"
#include "tests/components/VdbTables.h"
#include "viewer/DBViewerFrm.h"

namespace vdb::test {

// The scripted dialogs of the viewer's tests, which also let a test look at
// the window while a message box is up.
class ViewerDialogs : public ScriptedDialogs {
 public:
  // Called with each message or error box after it was logged, while the
  // window that shows it waits for it.
  std::function<void(const Asked&)> onMessage;

  void ShowMessage(QWidget* parent, const std::string& text, BoxKind kind) override {
    ScriptedDialogs::ShowMessage(parent, text, kind);
    if (onMessage) onMessage(log.back());
  }
  void ShowError(QWidget* parent, const std::string& text) override {
    ScriptedDialogs::ShowError(parent, text);
    if (onMessage) onMessage(log.back());
  }
};

class ViewerTest : public VdbTablesTest {
 protected:
  void TearDown() override;

  // "People.dat" (Id, Name, Num, Note) with `rows` rows (Name "P1".., Num
  // 1..) and the indexes ByName ($Name), ByNumName (-$Num,$Name) and
  // ByUpper ((Upper(Name))). Its full path.
  std::string SampleTable(int rows = 5);
  // Adds those three indexes to the table at `path`.
  void AddSampleIndexes(const std::string& path);
  // The settings file the viewer of this test reads and writes.
  std::string SettingsFile() const { return dir.File("VireoDBViewer.ini"); }
  // The viewer (created at the first call, on SettingsFile()).
  TDBViewerFrm& Viewer();
  // Destroys the viewer (it writes its settings).
  void CloseViewer() { viewer_.reset(); }
  // The viewer showing the table at `path`.
  TDBViewerFrm& ViewerOn(const std::string& path);

  QAction* Action(const char* name);
  QMenu* Menu(const char* name);
  // The texts of a menu's items (separators left out; "&" kept).
  std::vector<std::string> MenuTexts(const char* name);
  // Scripts the next SQL dialog: the test directory and `sql`, then OK.
  void ScriptQuery(const std::string& sql);

  ViewerDialogs dialogs;

 private:
  std::unique_ptr<TDBViewerFrm> viewer_;
};

}  // namespace vdb::test
