// Form: the base of our dialogs. It gives what every form of the editors and
// the viewer relies on:
//  - controls named as the dialogs name them (objectName), so callers and
//    tests find "OkBtn" with findChild;
//  - a modal result: Close(result) ends the form with it, Escape closes
//    with Cancel, ShowModal runs the form through the dialog service;
//  - every handler runs inside the error guard (Guarded, On, buttons,
//    actions, commits), and the actions' enabled state is re-evaluated
//    after every handler;
//  - commit of an edit when the focus leaves its control (CommitOnLeave,
//    see FocusCommits.h); buttons and actions commit the focused control
//    (also one of an embedded editor) before their handler and do not run
//    when that commit raises.
// Forms are created per use and freed by their caller; child controls are
// owned by Qt's parent chain.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "design/windows/DialogService.h"
#include "design/windows/FocusCommits.h"

class QAction;
class QPushButton;

namespace vdb {

class Form : public QDialog {
 public:
  Form(QWidget* parent, DialogService& dialogs, const char* objectName);
  ~Form() override;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  DialogService& Dialogs() const { return dialogs_; }

  // Modal use. Result is None until the form closes.
  ModalResult ShowModal();
  ModalResult Result() const { return result_; }
  void Close(ModalResult result);
  void SetCaption(const std::string& caption);

  // Runs `handler` inside the error guard, then re-evaluates the actions.
  bool Guarded(const std::function<void()>& handler);
  // Connects a signal (its arguments are dropped) to a guarded handler.
  template <class Sender, class Signal>
  void On(Sender* sender, Signal signal, std::function<void()> handler) {
    QObject::connect(sender, signal, this, [this, h = std::move(handler)] { Guarded(h); });
  }

  // A push button (parent: this form; the caller places it). A click commits
  // the focused edit, runs `onClick` guarded and, when `result` is not None
  // and nothing raised, closes the form with `result`.
  QPushButton* MakeButton(const char* name, const std::string& caption,
                          ModalResult result = ModalResult::None,
                          std::function<void()> onClick = {});

  // A row of buttons aligned to the right edge, in the given order (the
  // caller adds the returned layout to its own).
  static QHBoxLayout* RightAlignedRow(std::initializer_list<QWidget*> widgets);

  // An action named `name` (added to this form, so its shortcut works);
  // `enabledWhen` (none: always) is re-evaluated after every handler.
  QAction* MakeAction(const char* name, const std::string& caption, std::function<void()> onTrigger,
                      std::function<bool()> enabledWhen = {});
  void UpdateActions();

  // Commit of `control`'s value when it loses the focus (see above).
  void CommitOnLeave(QWidget* control, std::function<void()> commit) {
    commits_->Add(control, std::move(commit));
  }

 protected:
  void done(int result) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  DialogService& dialogs_;
  ModalResult result_ = ModalResult::None;
  FocusCommits* commits_;  // owned by this form (Qt parent)
  struct ActionState {
    QAction* action;
    std::function<bool()> enabledWhen;
  };
  std::vector<ActionState> actions_;
};

}  // namespace vdb
