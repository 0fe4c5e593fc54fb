/*
 * Implements the Form base: modal result bookkeeping, button and action factories, and the guarded
 * handler path. A click or trigger first commits the focused control through FocusCommits and
 * stops if that commit raised. It then runs the handler through Guarded, which wraps RunGuarded
 * and re-evaluates every action's predicate. Commits stay suspended from done until the next
 * showEvent, so closing commits nothing.
 */
#include "design/windows/Form.h"

#include <QAction>
#include <QPushButton>

#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"

namespace vdb {

Form::Form(QWidget* parent, DialogService& dialogs, const char* objectName)
    : QDialog(parent), dialogs_(dialogs), commits_(new FocusCommits(this, dialogs)) {
  setObjectName(QString::fromLatin1(objectName));
}

Form::~Form() = default;

ModalResult Form::ShowModal() {
  result_ = ModalResult::None;
  return dialogs_.RunModal(*this);
}

void Form::Close(ModalResult result) { done(static_cast<int>(result)); }

void Form::SetCaption(const std::string& caption) { setWindowTitle(ToQt(caption)); }

void Form::done(int result) {
  // Suspended before QDialog::done hides the window, so focus leaving a control during the close
  // commits nothing.
  commits_->SetSuspended(true);
  result_ = static_cast<ModalResult>(result);
  QDialog::done(result);
}

void Form::reject() { Close(ModalResult::Cancel); }

void Form::showEvent(QShowEvent* event) {
  commits_->SetSuspended(false);
  // A form shown again starts with result None and resumes the commits its last close suspended.
  result_ = ModalResult::None;
  QDialog::showEvent(event);
  UpdateActions();
}

bool Form::Guarded(const std::function<void()>& handler) {
  const bool ok = RunGuarded(dialogs_, this, handler);
  UpdateActions();
  return ok;
}

QHBoxLayout* Form::RightAlignedRow(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

QPushButton* Form::MakeButton(const char* name, const std::string& caption, ModalResult result,
                              std::function<void()> onClick) {
  auto* button = new QPushButton(ToQt(caption), this);
  button->setObjectName(QString::fromLatin1(name));
  QObject::connect(button, &QPushButton::clicked, this,
                   [this, result, handler = std::move(onClick)] {
                     // A refused commit stops the click: the handler does not run and the form
                     // does not close.
                     if (!FocusCommits::CommitFocusedControl()) return;
                     const bool ok = Guarded([&] {
                       if (handler) handler();
                     });
                     // Closes only when the handler returned normally; a raising handler keeps the
                     // form open.
                     if (ok && result != ModalResult::None) Close(result);
                   });
  return button;
}

QAction* Form::MakeAction(const char* name, const std::string& caption,
                          std::function<void()> onTrigger, std::function<bool()> enabledWhen) {
  auto* action = new QAction(ToQt(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  addAction(action);
  QObject::connect(action, &QAction::triggered, this, [this, handler = std::move(onTrigger)] {
    if (!FocusCommits::CommitFocusedControl()) return;
    Guarded([&] {
      if (handler) handler();
    });
  });
  // UpdateActions skips an action without a predicate, leaving its enabled state as it is.
  actions_.push_back({action, std::move(enabledWhen)});
  return action;
}

void Form::UpdateActions() {
  for (const ActionState& a : actions_) {
    if (!a.enabledWhen) continue;
    bool enabled = false;
    // A predicate that raises disables its action; the error is not shown
    // (it would be shown again after every handler).
    try {
      enabled = a.enabledWhen();
    } catch (...) {
      enabled = false;
    }
    a.action->setEnabled(enabled);
  }
}

}  // namespace vdb
