// FocusCommits: commit of an edited value when the focus leaves its control,
// for a form or for an editor embedded in one. The commit of a control runs,
// inside the error guard,
//  - when the control (or a child of it, such as a combo box's edit) loses
//    the focus to another control of the application, and
//  - when a button or action of the enclosing form is triggered while the
//    control still has the focus (Enter on the default button): the form
//    calls CommitFocusedControl before the button's handler, and a commit
//    that raises stops that handler.
// Only a control the user changed since its last commit commits (typed in
// a line edit or a combo box's edit, picked from a combo box's list, clicked
// a button, typed in a plain-text edit); a value the program put into a
// control is never written back by leaving it. Losing the focus because
// another window became active (a message box, a popup list) commits
// nothing, nor does anything while the window is hidden or closing. After each commit the enclosing form re-evaluates its actions.
// A commit that raises leaves the control's text as it is; the value it
// edits keeps what it had (that is the commit's business).
#pragma once

#include <QObject>
#include <functional>
#include <unordered_map>

class QWidget;

namespace vdb {

class DialogService;

class FocusCommits : public QObject {
 public:
  FocusCommits(QWidget* owner, DialogService& dialogs);
  FocusCommits(const FocusCommits&) = delete;
  FocusCommits& operator=(const FocusCommits&) = delete;

  void Add(QWidget* control, std::function<void()> commit);
  // Stops (true) or resumes commits, while the owner closes.
  void SetSuspended(bool value) { suspended_ = value; }
  // Runs the commit of `control` when the user changed it; false when it
  // raised.
  bool Commit(QWidget* control);

  // Runs the commit of the control that has the focus now, whichever
  // FocusCommits it belongs to; true when there is none or it succeeded.
  static bool CommitFocusedControl();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* owner_;
  DialogService& dialogs_;
  bool suspended_ = false;
  bool committing_ = false;
  struct Entry {
    std::function<void()> commit;
    bool changed = false;  // by the user, since the last commit
    bool always = false;   // a kind of control whose changes cannot be told
  };
  std::unordered_map<QObject*, Entry> commits_;
};

}  // namespace vdb
