// The navigator: buttons that move through a data set and edit it, over a
// data source. Each button is enabled only when its operation makes sense
// in the data set's present state, re-evaluated after every data event:
//   First, Prior   open and not at the beginning
//   Next, Last     open and not at the end
// (with a single record, browsed or edited, both ends are reached)
//   Insert         open and modifiable
//   Delete, Edit   open, modifiable, not empty (Edit: not already editing)
//   Post, Cancel   editing
//   Refresh        open
// Delete asks first (OK / Cancel). What a data set raises ends in the error
// box.
#pragma once

#include <QWidget>
#include <memory>

class QToolButton;

namespace vdb {

class DataSource;
class DialogService;

class TDataNavigator : public QWidget {
 public:
  enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel,
                nbRefresh, kButtonCount };

  TDataNavigator(QWidget* parent, DialogService& dialogs);
  ~TDataNavigator() override;
  TDataNavigator(const TDataNavigator&) = delete;
  TDataNavigator& operator=(const TDataNavigator&) = delete;

  void SetDataSource(DataSource* source);
  QToolButton* ButtonOf(Button b) const { return buttons_[b]; }
  // Runs the operation of a button (as a click does, also when disabled).
  void BtnClick(Button b);
  void UpdateButtons();

 private:
  class Link;

  DialogService& dialogs_;
  std::unique_ptr<Link> link_;
  QToolButton* buttons_[kButtonCount];
};

}  // namespace vdb
