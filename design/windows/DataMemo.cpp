/*
 * Ties a plain-text editor to one field through a field data link: data changes reload the text,
 * editing-state changes switch read-only, and the link's update-data callback writes the text back
 * into the field. A key that would change the text first puts the data set into Edit through
 * StartEdit, under the error guard. loading_ keeps text that LoadFromField sets from marking the
 * record modified. Leaving the control writes the field through UpdateRecord, and a refusal takes
 * the focus back.
 */
#include "design/windows/DataMemo.h"

#include <QFocusEvent>
#include <algorithm>
#include <QKeyEvent>

#include "components/DataSet.h"
#include "components/Field.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"

namespace vdb {

TDataMemo::TDataMemo(QWidget* parent, DialogService& dialogs)
    : QPlainTextEdit(parent), dialogs_(dialogs) {
  setObjectName(QStringLiteral("DataMemo"));
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnEditingChange = [this] { setReadOnly(!link_.CanModify()); };
  link_.OnUpdateData = [this] {
    if (Field* f = link_.GetField()) f->SetAsString(FromQt(toPlainText()));
  };
  // textChanged also fires for setPlainText in LoadFromField; the loading_ check keeps that reload
  // from counting as a user change.
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_) link_.Modified();
  });
  setReadOnly(true);
}

TDataMemo::~TDataMemo() { link_.SetDataSource(nullptr); }

void TDataMemo::LoadFromField() {
  loading_ = true;
  Field* f = link_.GetField();
  QString text;
  try {
    if (f) text = ToQt(f->AsString());
  } catch (...) {
    // A value that cannot be read shows empty; reading it again when the
    // record changes may succeed.
  }
  setPlainText(text);
  setReadOnly(!link_.CanModify());
  loading_ = false;
}

void TDataMemo::keyPressEvent(QKeyEvent* event) {
  // The first change of a record puts the data set into Edit; keys that
  // change nothing (moves, copies) pass without it.
  const bool changes = !event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
                       event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
                       event->matches(QKeySequence::Cut);
  if (changes && !link_.Editing()) {
    bool editing = false;
    RunGuarded(dialogs_, window(), [&] { editing = StartEdit(); });
    // When Edit was refused or raised, the key is swallowed, so the shown text never departs from
    // a record that is not in edit state.
    if (!editing) return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

bool TDataMemo::StartEdit() {
  if (link_.Editing()) return true;
  const QTextCursor before = textCursor();
  const int anchor = before.anchor();
  const int position = before.position();
  if (!link_.Edit()) return false;
  QTextCursor after = textCursor();
  // The reload can shorten the text, so both cursor ends are clamped; characterCount includes the
  // final paragraph separator, hence the minus one. Example: an anchor at 10 in a reloaded text of
  // 6 characters lands at 6.
  const int end = document()->characterCount() - 1;
  after.setPosition(std::min(anchor, end));
  after.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
  setTextCursor(after);
  return true;
}

void TDataMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  const auto reason = event->reason();
  // Switching windows or opening a popup does not write the field; only a real move of the focus
  // does.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // A refused text leaves the record in edit state and brings the focus back here, so the user can
  // correct it.
  if (!RunGuarded(dialogs_, window(), [this] { link_.UpdateRecord(); })) setFocus();
}

}  // namespace vdb
