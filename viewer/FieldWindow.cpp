/*
 * Serves as the base of the modeless field windows. The constructor sets the caption and size, and
 * subclasses then call SetContent with their content widget and fill its context menu in order
 * with AddMenuAction, AddMenuSeparator and AddStayOnTop. A right-click on the content refreshes
 * the actions' enabled states through UpdateActions before the menu pops up. The stay-on-top state
 * lives in the window flag, and the action's check mark follows it.
 */
#include "viewer/FieldWindow.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

namespace vdb {

TFieldWindow::TFieldWindow(QWidget* owner, DialogService& dialogs, const char* objectName,
                           const char* caption)
    : Form(owner, dialogs, objectName), popup_(new QMenu(this)) {
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  SetCaption(caption);
  setModal(false);
  resize(400, 300);
}

void TFieldWindow::SetContent(QWidget* content) {
  auto* layout = new QVBoxLayout(this);
  // Zero margins let the content fill the window from edge to edge.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  content->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(content, &QWidget::customContextMenuRequested, this,
                   [this, content](const QPoint& at) {
                     // Enabled states are recomputed just before the menu appears, so they match
                     // what the content holds right now.
                     UpdateActions();
                     // The click point arrives in the content's own coordinates; popup needs
                     // screen coordinates.
                     popup_->popup(content->mapToGlobal(at));
                   });
}

QAction* TFieldWindow::AddMenuAction(const char* name, const std::string& caption,
                                     std::function<void()> onTrigger,
                                     std::function<bool()> enabledWhen,
                                     const QKeySequence& shortcut) {
  QAction* action = MakeAction(name, caption, std::move(onTrigger), std::move(enabledWhen));
  action->setShortcut(shortcut);
  popup_->addAction(action);
  return action;
}

void TFieldWindow::AddMenuSeparator() { popup_->addSeparator(); }

void TFieldWindow::AddStayOnTop() {
  stayOnTop_ = AddMenuAction("EditStayOnTop", "Sta&y On Top", [this] { EditStayOnTopExecute(); });
  // The mark follows the window's flag (EditStayOnTopExecute sets it after
  // the toggle a triggered checkable action makes first).
  stayOnTop_->setCheckable(true);
}

bool TFieldWindow::StaysOnTop() const {
  return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TFieldWindow::EditStayOnTopExecute() {
  // The new state comes from the window flag, not from the check mark, which the triggered action
  // has already toggled.
  const bool onTop = !StaysOnTop();
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  stayOnTop_->setChecked(onTop);
  // Changing the window's flags hides it.
  if (visible) show();
}

}  // namespace vdb
