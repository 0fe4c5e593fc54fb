/*
 * Provides the helpers behind the viewer's window tests. It builds the sample table and adds its
 * indexes through the engine API, creates the viewer once on the scripted dialogs and the test's
 * settings file, looks up actions and menus by object name, and queues a script for the SQL
 * dialog.
 */
#include "tests/viewer/ViewerTestUtil.h"

#include "design/windows/WidgetText.h"
#include "viewer/EditSQLFrm.h"

namespace vdb::test {

void ViewerTest::TearDown() {
  // The hook is cleared before the viewer is destroyed, so a message box shown while it closes
  // calls no test lambda.
  dialogs.onMessage = nullptr;
  viewer_.reset();
  VdbTablesTest::TearDown();
}

std::string ViewerTest::SampleTable(int rows) {
  const std::string path = People(rows);
  AddSampleIndexes(path);
  return path;
}

void ViewerTest::AddSampleIndexes(const std::string& path) {
  // A positive result is the relation's handle; it is narrowed to the int8_t the index calls take.
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  EXPECT_GT(rltn, 0);
  const auto r = static_cast<int8_t>(rltn);
  EXPECT_EQ(VdbRltnCreateIndex(r, "ByName.ind", "$Name", false, nullptr), 0);
  EXPECT_EQ(VdbRltnCreateIndex(r, "ByNumName.ind", "-$Num,$Name", false, nullptr), 0);
  EXPECT_EQ(VdbRltnCreateIndex(r, "ByUpper.ind", "(Upper(Name))", false, nullptr), 0);
  VdbRltnClose(r);
}

TDBViewerFrm& ViewerTest::Viewer() {
  if (!viewer_) viewer_ = std::make_unique<TDBViewerFrm>(nullptr, dialogs, SettingsFile());
  return *viewer_;
}

TDBViewerFrm& ViewerTest::ViewerOn(const std::string& path) {
  TDBViewerFrm& v = Viewer();
  v.OpenFromCommandLine({path});
  return v;
}

QAction* ViewerTest::Action(const char* name) {
  auto* a = Viewer().findChild<QAction*>(QString::fromLatin1(name));
  EXPECT_NE(a, nullptr) << "no action " << name;
  return a;
}

QMenu* ViewerTest::Menu(const char* name) {
  auto* m = Viewer().findChild<QMenu*>(QString::fromLatin1(name));
  EXPECT_NE(m, nullptr) << "no menu " << name;
  return m;
}

std::vector<std::string> ViewerTest::MenuTexts(const char* name) {
  std::vector<std::string> texts;
  // A missing menu records a failure and yields an empty list.
  if (QMenu* m = Menu(name))
    for (QAction* a : m->actions())
      if (!a->isSeparator()) texts.push_back(FromQt(a->text()));
  return texts;
}

void ViewerTest::ScriptQuery(const std::string& sql) {
  dialogs.forms.push_back([this, sql](Form& form) {
    auto* d = dynamic_cast<TEditSQLFrm*>(&form);
    // A form that is not the SQL dialog is cancelled.
    if (!d) return ModalResult::Cancel;
    d->SetDirectory(dir.Path());
    d->SetSql(sql);
    return ModalResult::Ok;
  });
}

}  // namespace vdb::test
