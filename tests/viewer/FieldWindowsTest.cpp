// The memo and picture windows over a real table: their context menus with
// shortcuts, opening and saving files through the dialog service (the data
// set enters Edit, posting writes the field), the clipboard commands, and
// staying on top.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

#include "components/Field.h"
#include "design/windows/DataMemo.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/FieldWindowsFixture.h"
#include "viewer/BlobForm.h"
#include "viewer/MemoForm.h"

namespace vdb::test {
namespace {

// Byte-for-byte conversions between the vectors used by ReadAll and WriteAll and plain strings.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The menu as "caption|shortcut" lines ("-" for a separator).
std::vector<std::string> MenuOf(const TFieldWindow& window) {
  std::vector<std::string> items;
  for (QAction* a : window.PopupMenu()->actions()) {
    const QString keys = a->shortcut().toString(QKeySequence::PortableText);
    // PortableText gives an empty string for an action without a shortcut, so "&Open...|" means no
    // shortcut.
    items.push_back(a->isSeparator() ? "-" : FromQt(a->text()) + "|" + FromQt(keys));
  }
  return items;
}

class FieldWindowsTest : public FieldWindowsFixture {
 protected:
  // A memo window with the grid as parent, bound to the Note field through the fixture's data
  // source.
  TMemoForm* OpenMemo() {
    auto* memo = new TMemoForm(grid, dialogs);
    memo->SetDataSource(&source);
    memo->SetDataField("Note");
    memo->show();
    return memo;
  }
  // Unlike the memo window, the blob window is bound straight to the BlobField rather than through
  // the data source.
  TBlobForm* OpenBlob(const char* field) {
    auto* blob = new TBlobForm(grid, dialogs);
    blob->Initialize(static_cast<BlobField*>(table.FieldByName(field)));
    blob->show();
    return blob;
  }
};

TEST_F(FieldWindowsTest, ContextMenusInOrderWithTheirShortcuts) {
  TMemoForm* memo = OpenMemo();
  // The lone "|" entry is an action with an empty caption and no shortcut, between two separators.
  EXPECT_EQ(MenuOf(*memo),
            (std::vector<std::string>{"&Open...|", "&Save...|", "-", "|", "-", "Cu&t|Ctrl+X",
                                      "&Copy|Ctrl+C", "&Paste|Ctrl+V", "&Delete|Del",
                                      "Select &All|", "-", "Sta&y On Top|"}));
  EXPECT_EQ(memo->windowTitle(), "MemoForm");
  TBlobForm* blob = OpenBlob("Pic");
  EXPECT_EQ(MenuOf(*blob),
            (std::vector<std::string>{"&Open...|", "&Save...|", "-", "Sta&y On Top|"}));
  EXPECT_EQ(blob->windowTitle(), "BlobForm");
  SaveScreenshot(*memo, "viewer_memo_window");
}

TEST_F(FieldWindowsTest, MemoOpensAndSavesTextLines) {
  TMemoForm* memo = OpenMemo();
  const std::string in = dir.File("in.txt");
  WriteAll(in, Bytes("line one\r\nline \xE4two\nlast"));

  // A cancelled chooser changes nothing.
  dialogs.paths.push_back(std::nullopt);
  // With the queued cancel, the memo keeps record A's note and the table stays in Browse.
  memo->FileOpenExecute();
  EXPECT_EQ(memo->Memo()->toPlainText(), "first note");
  EXPECT_EQ(table.State(), DataSetState::Browse);

  dialogs.paths.push_back(in);
  memo->FileOpenExecute();
  // Opening turns CRLF into LF, and the file's single non-ASCII byte shows in the memo as the
  // UTF-8 sequence compared here.
  EXPECT_EQ(memo->Memo()->toPlainText(), QString::fromUtf8("line one\nline \xC3\xA4two\nlast"));
  EXPECT_EQ(table.State(), DataSetState::Edit);
  table.Post();
  // After posting, the field holds the single non-ASCII byte again and only LF line ends.
  EXPECT_EQ(table.FieldByName("Note")->AsString(), "line one\nline \xE4two\nlast");

  const std::string out = dir.File("out.txt");
  dialogs.paths.push_back(out);
  memo->FileSaveExecute();
  // Saving writes the lines with LF ends and adds a final LF after "last".
  EXPECT_EQ(Text(ReadAll(out)), "line one\nline \xE4two\nlast\n");
  // Two "open" titles, one per FileOpenExecute, the cancelled call included.
  EXPECT_EQ(dialogs.Texts("open"), (std::vector<std::string>{"Open", "Open"}));
  EXPECT_EQ(dialogs.Texts("save"), (std::vector<std::string>{"Save As"}));
}

TEST_F(FieldWindowsTest, MemoClipboardCommandsEditTheRecord) {
  TMemoForm* memo = OpenMemo();
  auto action = [&](const char* name) { return test::Find<QAction>(*memo, name); };
  // UpdateActions sets the enabled states from the current selection, so it runs before the check.
  memo->UpdateActions();
  EXPECT_FALSE(action("EditCopy")->isEnabled());  // nothing selected

  action("EditSelectAll")->trigger();
  action("EditCopy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "first note");
  // Copy leaves the record in Browse; only commands that change the text put the data set into
  // Edit.
  EXPECT_EQ(table.State(), DataSetState::Browse);

  action("EditCut")->trigger();
  EXPECT_EQ(table.State(), DataSetState::Edit);
  EXPECT_EQ(memo->Memo()->toPlainText(), "");
  action("EditPaste")->trigger();
  // Two pastes of the clipboard's "first note" after the cut give the note twice over.
  action("EditPaste")->trigger();
  table.Post();
  EXPECT_EQ(table.FieldByName("Note")->AsString(), "first notefirst note");

  // Delete removes the selection only.
  QTextCursor cursor = memo->Memo()->textCursor();
  cursor.setPosition(0);
  // Anchor 0 and position 5 select "first", so Delete leaves " notefirst note".
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  memo->Memo()->setTextCursor(cursor);
  memo->UpdateActions();
  action("EditDelete")->trigger();
  table.Post();
  EXPECT_EQ(table.FieldByName("Note")->AsString(), " notefirst note");
}

TEST_F(FieldWindowsTest, TypingInTheMemoWindowEditsTheRecordWhereTheCaretIs) {
  TMemoForm* memo = OpenMemo();
  ShowActive(*memo);
  memo->Memo()->setFocus();
  memo->Memo()->moveCursor(QTextCursor::End);
  // A real key click, not a text setter, so the edit path from typing is what puts the record into
  // Edit.
  QTest::keyClicks(memo->Memo(), "!");
  EXPECT_EQ(table.State(), DataSetState::Edit);
  EXPECT_EQ(memo->Memo()->toPlainText(), "first note!");
  table.Post();
  EXPECT_EQ(table.FieldByName("Note")->AsString(), "first note!");
}

TEST_F(FieldWindowsTest, StayOnTopToggles) {
  // The same checks run on both window kinds through their TFieldWindow base.
  for (TFieldWindow* window : std::initializer_list<TFieldWindow*>{OpenMemo(), OpenBlob("Pic")}) {
    EXPECT_FALSE(window->StaysOnTop());
    window->StayOnTopAction()->trigger();
    EXPECT_TRUE(window->StaysOnTop());
    EXPECT_TRUE(window->StayOnTopAction()->isChecked());
    // Changing window flags in Qt hides a widget, so this checks that the toggle keeps the window
    // shown.
    EXPECT_TRUE(window->isVisible());
    window->StayOnTopAction()->trigger();
    EXPECT_FALSE(window->StaysOnTop());
    EXPECT_FALSE(window->StayOnTopAction()->isChecked());
  }
}

TEST_F(FieldWindowsTest, PictureOpenedIntoTheFieldAndSaved) {
  TBlobForm* blob = OpenBlob("Pic");
  const std::string in = dir.File("green.png");
  const std::string png = PngOf(Qt::green, 8, 6);
  WriteAll(in, Bytes(png));
  dialogs.paths.push_back(in);
  blob->FileOpenExecute();
  EXPECT_EQ(table.State(), DataSetState::Edit);
  // The picture shows straight after opening, before Post.
  EXPECT_EQ(blob->Picture().pixelColor(0, 0), QColor(Qt::green));
  table.Post();
  // After Post, the field's bytes are exactly the PNG file's bytes.
  EXPECT_EQ(table.FieldByName("Pic")->AsString(), png);

  // Saved as BMP ("*.bmp" added to a name without extension) or as JPEG.
  struct Case {
    std::string chosen, written;
    const char* format;
  };
  // "a" has no extension, so "a.bmp" is written; "b.jpg" is written under the chosen name and read
  // back as JPEG.
  for (const Case& c : {Case{dir.File("a"), dir.File("a.bmp"), "BMP"},
                        Case{dir.File("b.jpg"), dir.File("b.jpg"), "JPG"}}) {
    dialogs.paths.push_back(c.chosen);
    blob->FileSaveExecute();
    const std::vector<uint8_t> bytes = ReadAll(c.written);
    QImage saved;
    // Loading with an explicit format checks the file really is in that format; ASSERT stops here
    // because the size check means nothing after a failed load.
    ASSERT_TRUE(saved.loadFromData(bytes.data(), static_cast<int>(bytes.size()), c.format))
        << c.written;
    EXPECT_EQ(saved.size(), QSize(8, 6));
  }
  EXPECT_EQ(dialogs.Texts("save"), (std::vector<std::string>{"Save As", "Save As"}));

  // A record without a picture has nothing to save.
  table.Last();
  blob->UpdateActions();
  EXPECT_FALSE(test::Find<QAction>(*blob, "FileSave")->isEnabled());
}

// A record without a picture: the picture opened into it shows at once,
// before the record is posted. The grid shows a blob cell as the engine's
// text of a blob column ("Image" when one is stored), never its bytes.
TEST_F(FieldWindowsTest, PictureOpenedIntoAnEmptyRecordShowsAtOnce) {
  // Finds the column by a linear scan over the field names, then collects the display text of
  // every model row in that column.
  auto cells = [&](const char* field) {
    std::vector<std::string> texts;
    int column = 0;
    while (column < grid->ColumnCount() && grid->ColumnField(column)->FieldName() != field)
      ++column;
    for (int row = 0; row < grid->Model().rowCount(); ++row)
      texts.push_back(FromQt(
          grid->Model().data(grid->Model().index(row, column), Qt::DisplayRole).toString()));
    return texts;
  };
  // Records A and B store Pic and C does not; only A stores Pic2.
  EXPECT_EQ(cells("Pic"), (std::vector<std::string>{"Image", "Image", ""}));
  EXPECT_EQ(cells("Pic2"), (std::vector<std::string>{"Image", "", ""}));
  table.Last();
  TBlobForm* blob = OpenBlob("Pic");
  EXPECT_TRUE(blob->Picture().isNull());
  const std::string in = dir.File("green.png");
  WriteAll(in, Bytes(PngOf(Qt::green, 8, 6)));
  dialogs.paths.push_back(in);
  blob->FileOpenExecute();
  EXPECT_EQ(table.State(), DataSetState::Edit);
  ASSERT_FALSE(blob->Picture().isNull());
  EXPECT_EQ(blob->Picture().pixelColor(0, 0), QColor(Qt::green));
  table.Post();
  // After posting, the third row's cell shows "Image" as well.
  EXPECT_EQ(cells("Pic"), (std::vector<std::string>{"Image", "Image", "Image"}));
  EXPECT_EQ(blob->Picture().pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(FieldWindowsTest, PictureFileThatCannotBeReadLeavesTheFieldAlone) {
  TBlobForm* blob = OpenBlob("Pic");
  dialogs.paths.push_back(dir.File("missing.png"));
  // The action's handler shows the failure in the error box.
  test::Find<QAction>(*blob, "FileOpen")->trigger();
  // Exactly one error box for the unreadable file.
  ASSERT_EQ(dialogs.Texts("error").size(), 1u);
  // Cancel ends the edit; the field still holds the red PNG written in SetUp.
  table.Cancel();
  EXPECT_EQ(table.FieldByName("Pic")->AsString(), PngOf(Qt::red));
}

}  // namespace
}  // namespace vdb::test
