// The About box shared by the viewer and the design-time editors: the
// application's title, the engine version, the maker's notice and home page.
// A click on the home page only says how to get there: the box opens nothing
// on the network and starts no browser.
#pragma once

#include "design/windows/Form.h"

class QLabel;

namespace vdb {

class TAboutFrm : public Form {
 public:
  TAboutFrm(QWidget* parent, DialogService& dialogs);

  // Fills caption, title and version for the running application (the
  // caption "About <title>", the title the application's display name). A
  // caller that shows the box for something else sets the labels afterwards.
  void FormCreate();
  void HomepageClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* titleLabel_;
  QLabel* versionLabel_;
  QLabel* homepage_;
};

}  // namespace vdb
