#include "design/windows/FocusCommits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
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
  commits_[control] = Entry{std::move(commit), false};
  control->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  control->installEventFilter(this);
  QObject::connect(control, &QObject::destroyed, this,
                   [this](QObject* gone) { commits_.erase(gone); });
  // The signals Qt gives for the user's own changes only (text set by the
  // program changes nothing).
  auto changed = [this, control] {
    auto it = commits_.find(control);
    if (it != commits_.end()) it->second.changed = true;
  };
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QObject::connect(edit, &QLineEdit::textEdited, this, changed);
  } else if (auto* box = qobject_cast<QComboBox*>(control)) {
    QObject::connect(box, &QComboBox::activated, this, changed);
    // Another entry chosen while the user is in the box (by keys or wheel).
    QObject::connect(box, &QComboBox::currentIndexChanged, this, [box, changed] {
      if (box->hasFocus()) changed();
    });
    if (QLineEdit* edit = box->lineEdit())
      QObject::connect(edit, &QLineEdit::textEdited, this, changed);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QObject::connect(button, &QAbstractButton::clicked, this, changed);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    // Setting the text clears the document's modified flag; typing sets it.
    QObject::connect(memo->document(), &QTextDocument::modificationChanged, this,
                     [this, control](bool modified) {
                       auto it = commits_.find(control);
                       if (it != commits_.end()) it->second.changed = modified;
                     });
  } else {
    commits_[control].changed = true;  // no way to tell: always commits
    commits_[control].always = true;
  }
}

bool FocusCommits::Commit(QWidget* control) {
  auto it = commits_.find(control);
  if (it == commits_.end() || committing_ || suspended_) return true;
  // A control the user did not change keeps the value it shows: committing
  // it could only write back a text the program set (or left behind).
  if (!it->second.changed) return true;
  committing_ = true;
  // The commit may replace the control's commit (rebinding the editor), so
  // it runs on a copy.
  const std::function<void()> commit = it->second.commit;
  const bool ok = RunGuarded(dialogs_, owner_->window(), commit);
  committing_ = false;
  // Committed: unchanged again until the user's next change. A refused
  // value stays changed, so leaving again retries it.
  it = commits_.find(control);
  if (ok && it != commits_.end() && !it->second.always) {
    it->second.changed = false;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) memo->document()->setModified(false);
  }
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
