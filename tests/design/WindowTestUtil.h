// Helpers of the window tests: finding a form's controls by name, showing a
// form as the active window (so focus moves as a user's clicks move it),
// typing and clicking, and saving screenshots as PNG under the build tree
// (VDB_SCREENSHOT_DIR) for a person to look at.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

#include "design/windows/Form.h"
#include "design/windows/ScriptedDialogs.h"

namespace vdb::test {

// The child of `root` named `name`, of type T; fails the test when missing.
template <class T>
T* Find(QWidget& root, const char* name) {
  T* child = root.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << "no control " << name;
  return child;
}

// Shows `w` and makes it the active window (offscreen and on X).
void ShowActive(QWidget& w);
// Puts the focus on `w` by a mouse click, as a user would.
void ClickInto(QWidget* w);
// Replaces the text of a line edit or editable combo box by typing.
void TypeInto(QWidget* w, const QString& text);
// Moves the focus from the current control to `next` (by a click), so that
// the control left behind commits.
void Leave(QWidget* next);
// A left click on a button.
void Click(QWidget* button);
// The application's dialog service (the test main's ScriptedDialogs).
ScriptedDialogs& AppDialogs();

// A form holding an editor that is embedded in forms (created with the form
// as parent and the form's dialog service) above one more edit to move the
// focus to.
template <class Editor>
struct EditorHost {
  ScriptedDialogs dialogs;
  Form form{nullptr, dialogs, "Host"};
  Editor* editor = new Editor(&form, dialogs);
  QLineEdit* sink = new QLineEdit(&form);

  EditorHost() {
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(editor);
    layout->addWidget(sink);
  }
  // Types `text` into the control and moves the focus on, so it commits.
  void Enter(const char* control, const QString& text) {
    TypeInto(Find<QWidget>(form, control), text);
    Leave(sink);
  }
};

// Saves a picture of `w` as <VDB_SCREENSHOT_DIR>/<name>.png; returns the path.
std::string SaveScreenshot(QWidget& w, const std::string& name);

}  // namespace vdb::test
