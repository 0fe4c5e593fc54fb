// The About box: caption, title and version for the running application,
// and a click on the home page that only shows a text.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "design/About.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

TEST(AboutBox, ShowsTheApplicationTitleAndEngineVersion) {
  ScriptedDialogs dialogs;
  TAboutFrm about(nullptr, dialogs);
  test::ShowActive(about);
  EXPECT_EQ(FromQt(about.windowTitle()), "About VireoDB Viewer");
  EXPECT_EQ(test::Find<QLabel>(about, "TitleLabel")->text(), "VireoDB Viewer");
  EXPECT_EQ(test::Find<QLabel>(about, "VersionLabel")->text(), "Engine Version: 3.5.55");
  EXPECT_EQ(about.size(), QSize(304, 209));
  test::SaveScreenshot(about, "about");

  // The home page starts no browser: it says how to get there.
  QLabel* homepage = test::Find<QLabel>(about, "Homepage");
  QTest::mouseClick(homepage, Qt::LeftButton);
  EXPECT_EQ(dialogs.Texts("message"),
            std::vector<std::string>{"Please open your favourite browser"});

  test::Click(test::Find<QPushButton>(about, "CloseBtn"));
  EXPECT_EQ(about.Result(), ModalResult::Ok);
}

}  // namespace
}  // namespace vdb
