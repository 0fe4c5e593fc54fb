#include "design/windows/FocusCommits.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

#include "design/windows/ErrorGuard.h"
#include "design/windows/Form.h"

namespace vdb {
namespace {

// The dynamic property through which a control names its FocusCommits.
constexpr const char* kOwnerProperty = "vdbFocusCommits";

}  // namespace

FocusCommits::FocusCommits(QWidget* owner, DialogService& dialogs)
    : QObject(owner), owner_(owner), dialogs_(dialogs) {}

void FocusCommits::Add(QWidget* control, std::function<void()> commit) {
  commits_[control] = std::move(commit);
  control->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  control->installEventFilter(this);
  QObject::connect(control, &QObject::destroyed, this,
                   [this](QObject* gone) { commits_.erase(gone); });
}

bool FocusCommits::Commit(QWidget* control) {
  auto it = commits_.find(control);
  if (it == commits_.end() || committing_ || suspended_) return true;
  committing_ = true;
  // The commit may replace the control's commit (rebinding the editor), so
  // it runs on a copy.
  const std::function<void()> commit = it->second;
  const bool ok = RunGuarded(dialogs_, owner_->window(), commit);
  committing_ = false;
  if (auto* form = dynamic_cast<Form*>(owner_->window())) form->UpdateActions();
  return ok;
}

bool FocusCommits::CommitFocusedControl() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    const QVariant owner = w->property(kOwnerProperty);
    if (!owner.isValid()) continue;
    if (auto* commits = dynamic_cast<FocusCommits*>(owner.value<QObject*>()))
      return commits->Commit(w);
    return true;
  }
  return true;
}

bool FocusCommits::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !suspended_ && owner_->window()->isVisible()) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      Commit(static_cast<QWidget*>(watched));
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vdb
