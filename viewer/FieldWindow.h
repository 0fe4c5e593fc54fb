// TFieldWindow: what the grid's two field windows (memo and picture) share:
// a modeless window owned by the grid, a context menu over its one content
// control, built from the window's actions in order, and the "Sta&y On Top"
// action, whose check mark keeps the window above the others.
#pragma once

#include <string>

#include "design/windows/Form.h"

class QMenu;

namespace vdb {

class TFieldWindow : public Form {
 public:
  TFieldWindow(QWidget* owner, DialogService& dialogs, const char* objectName,
               const char* caption);

  QMenu* PopupMenu() const { return popup_; }
  QAction* StayOnTopAction() const { return stayOnTop_; }
  bool StaysOnTop() const;
  // Toggles the check mark of "Sta&y On Top"; with the mark the window stays
  // above the others, without it it is a normal window.
  void EditStayOnTopExecute();

 protected:
  // Makes `content` fill the window and open the context menu.
  void SetContent(QWidget* content);
  // An action of the context menu (appended in call order).
  QAction* AddMenuAction(const char* name, const std::string& caption,
                         std::function<void()> onTrigger, std::function<bool()> enabledWhen = {},
                         const QKeySequence& shortcut = {});
  void AddMenuSeparator();
  // Appends "Sta&y On Top" (the last item of both menus).
  void AddStayOnTop();

 private:
  QMenu* popup_;
  QAction* stayOnTop_ = nullptr;
};

}  // namespace vdb
