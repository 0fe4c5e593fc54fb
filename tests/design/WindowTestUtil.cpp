#include "tests/design/WindowTestUtil.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>

#include "design/windows/Application.h"

namespace vdb::test {

void ShowActive(QWidget& w) {
  w.show();
  QApplication::setActiveWindow(&w);
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
}

void ClickInto(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
  if (!w->hasFocus()) w->setFocus(Qt::MouseFocusReason);
}

void TypeInto(QWidget* w, const QString& text) {
  ClickInto(w);
  QWidget* target = w;
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
    target = combo->lineEdit();
  if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_Delete);
  // QTest types only ASCII characters by key; others arrive as the text of
  // a key event, as an input method delivers them.
  for (const QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(target, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

void Leave(QWidget* next) { ClickInto(next); }

void Click(QWidget* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is disabled";
  // Check boxes and radio buttons take clicks on their indicator and text
  // only, which start at the left edge of a stretched control.
  if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
  else
    QTest::mouseClick(button, Qt::LeftButton);
}

ScriptedDialogs& AppDialogs() {
  return static_cast<ScriptedDialogs&>(static_cast<Application*>(qApp)->Dialogs());
}

std::string SaveScreenshot(QWidget& w, const std::string& name) {
  QDir().mkpath(QStringLiteral(VDB_SCREENSHOT_DIR));
  const QString path = QStringLiteral(VDB_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
  if (!w.isVisible()) w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
  return path.toStdString();
}

}  // namespace vdb::test
