/*
 * Implements the SQL builder dialog. showEvent fills the table list once from the caller's table
 * procedure, and the current table's columns come from the field procedure. Double-clicks pass
 * table or column names through Quoted and InsertText into the memo at its caret. InsertText
 * chooses the separating blank or comma from the character before the caret, so inserted names
 * read as a statement without the user typing punctuation. While the memo lacks focus, a small red
 * triangle below the caret's line marks where the next insert goes; the event filter shows and
 * hides it on the memo's focus events. EditSQL wraps the dialog for callers and writes the text
 * back only on OK.
 */
#include "design/SqlEditForm.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "components/StringList.h"
#include "components/TextConversions.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

// Shows the wait cursor for its lifetime.
class WaitCursor {
 public:
  // The cursor is restored in the destructor, so the override cursor is popped even when the
  // caller's procedure throws.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A 10 by 10 transparent pixmap holding a filled red triangle that points up, used as the caret
// marker.
QPixmap IndicatorPicture() {
  QPixmap picture(10, 10);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setBrush(Qt::red);
  p.setPen(Qt::NoPen);
  const QPoint triangle[3] = {QPoint(5, 0), QPoint(0, 9), QPoint(10, 9)};
  p.drawPolygon(triangle, 3);
  return picture;
}

}  // namespace

// Checked byte by byte: "CUST_ID" needs no quoting, while "Name", "ORDER DATE" and any name with a
// non-ASCII byte do; an empty name returns false.
bool DefaultReqQuoteChar(const std::string& name) {
  for (const char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return true;
  return false;
}

TSQLEditForm::TSQLEditForm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "SQLEditForm") {
  SetCaption("SQL Query Builder");
  setMinimumSize(300, 200);
  resize(560, 360);

  tableList_ = new QListWidget(this);
  tableList_->setObjectName(QStringLiteral("TableList"));
  tableList_->setToolTip(ToQt("DoubleClick to insert selected Table"));
  tableList_->setSortingEnabled(true);
  fieldList_ = new QListWidget(this);
  fieldList_->setObjectName(QStringLiteral("FieldList"));
  fieldList_->setToolTip(ToQt("DoubleClick to insert selected Field"));
  fieldList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sqlMemo_ = new QPlainTextEdit(this);
  sqlMemo_->setObjectName(QStringLiteral("SQLMemo"));
  sqlMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab goes into the text instead of moving the focus.
  sqlMemo_->setTabChangesFocus(false);
  sqlMemo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Lets eventFilter see the memo's focus changes.
  sqlMemo_->installEventFilter(this);
  // The marker is a child of the viewport, so its position is in viewport coordinates.
  caretIndicator_ = new QLabel(sqlMemo_->viewport());
  caretIndicator_->setObjectName(QStringLiteral("Image1"));
  caretIndicator_->setFixedSize(10, 10);
  caretIndicator_->setPixmap(IndicatorPicture());
  caretIndicator_->hide();

  auto* tablesLabel = new QLabel(ToQt("Available &Tables:"), this);
  tablesLabel->setObjectName(QStringLiteral("TablesLabel"));
  tablesLabel->setBuddy(tableList_);
  auto* fieldsLabel = new QLabel(ToQt("Available &Fields:"), this);
  fieldsLabel->setObjectName(QStringLiteral("FieldListLabel"));
  fieldsLabel->setBuddy(fieldList_);
  auto* sqlLabel = new QLabel(ToQt("SQL"), this);
  sqlLabel->setBuddy(sqlMemo_);

  QPushButton* ok = MakeButton("OkButton", "OK", ModalResult::Ok);
  // OK is the dialog's default button; neither button becomes the default just by taking focus.
  ok->setDefault(true);
  ok->setAutoDefault(false);
  QPushButton* cancel = MakeButton("CancelButton", "Cancel", ModalResult::Cancel);
  cancel->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(tablesLabel, 0, 0);
  grid->addWidget(tableList_, 1, 0);
  grid->addWidget(fieldsLabel, 2, 0);
  grid->addWidget(fieldList_, 3, 0);
  grid->addWidget(sqlLabel, 0, 1);
  grid->addWidget(sqlMemo_, 1, 1, 3, 1);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 2);

  On(tableList_, &QListWidget::itemDoubleClicked, [this] { AddTableButtonClick(); });
  // Changing the selected table refills the column list.
  On(tableList_, &QListWidget::currentRowChanged, [this] { PopulateFieldList(); });
  On(fieldList_, &QListWidget::itemDoubleClicked, [this] { AddFieldButtonClick(); });
}

void TSQLEditForm::SetProcs(TGetTableNamesProc tables, TGetFieldNamesProc fields,
                            TRequiresQuoteCharProc requiresQuote) {
  getTableNames_ = std::move(tables);
  getFieldNames_ = std::move(fields);
  requiresQuote_ = std::move(requiresQuote);
}

void TSQLEditForm::SetSql(const std::string& sql) { sqlMemo_->setPlainText(ToQt(sql)); }

std::string TSQLEditForm::Sql() const { return FromQt(sqlMemo_->toPlainText()); }

void TSQLEditForm::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  // The lists are filled on the first show only; later shows keep them and their selection.
  if (populated_) return;
  populated_ = true;
  tableList_->setFont(font());
  fieldList_->setFont(font());
  // The height of a digit in the memo's font serves as the line height that places the marker; it
  // stays 0 until the first show.
  charHeight_ = QFontMetrics(sqlMemo_->font()).boundingRect(QLatin1Char('0')).height();
  PopulateTableList();
}

void TSQLEditForm::PopulateTableList() {
  if (!getTableNames_) return;
  std::vector<std::string> names;
  {
    // The wait cursor ends with this block, before the list widget is refilled.
    WaitCursor wait;
    try {
      getTableNames_(names, false);
    } catch (...) {
      // The caller's list failed: what it filled so far is shown.
    }
  }
  // Signals are blocked while the list is rebuilt, so currentRowChanged does not reload columns
  // for every intermediate row; PopulateFieldList is called once at the end instead.
  const QSignalBlocker block(tableList_);
  tableList_->clear();
  tableList_->addItems(ToQt(names));
  QListWidgetItem* select = nullptr;
  // The start table is matched exactly, letter case included. With no match or no start table, the
  // first row of the sorted list is selected.
  if (!startTable_.empty()) {
    for (int i = 0; i < tableList_->count() && !select; ++i)
      if (FromQt(tableList_->item(i)->text()) == startTable_) select = tableList_->item(i);
  }
  if (!select && tableList_->count() > 0) select = tableList_->item(0);
  if (select) {
    tableList_->setCurrentItem(select);
    PopulateFieldList();
  }
}

void TSQLEditForm::PopulateFieldList() {
  // The list is cleared first, so a table without columns or a failed call leaves none of the
  // previous table's columns.
  fieldList_->clear();
  QListWidgetItem* table = tableList_->currentItem();
  if (!getFieldNames_ || !table) return;
  std::vector<std::string> names;
  try {
    getFieldNames_(FromQt(table->text()), names);
    // "*" heads the list only when the call returned and gave at least one column; a call that
    // throws shows its partial list without it.
    if (!names.empty()) names.insert(names.begin(), "*");
  } catch (...) {
    // What the caller filled before it failed is shown.
  }
  fieldList_->addItems(ToQt(names));
}

std::string TSQLEditForm::Quoted(const std::string& name) const {
  // With no quote character, or a single blank, names are never quoted. Otherwise the caller's
  // rule decides, or DefaultReqQuoteChar when none was given: with quote "`", Name becomes `Name`
  // and CITY stays as it is.
  if (quoteChar_.empty() || quoteChar_ == " ") return name;
  const bool quote = requiresQuote_ ? requiresQuote_(name) : DefaultReqQuoteChar(name);
  return quote ? quoteChar_ + name + quoteChar_ : name;
}

// Punctuation: when the memo holds text, the caret is not at its start, the
// character before the caret is neither a blank nor '(' and the inserted
// text does not start with a blank, the text is prefixed with ", " (when
// `addComma` and the character before the caret is not ',') or else with a
// blank.
void TSQLEditForm::InsertText(std::string text, bool addComma) {
  const QString memo = sqlMemo_->toPlainText();
  QTextCursor caret = sqlMemo_->textCursor();
  const int p = caret.position();
  if (!memo.isEmpty() && p > 0 && !text.empty() && text[0] != ' ') {
    const QChar before = memo.at(p - 1);
    // Example: memo "SELECT Name" with the caret at its end and text "City". The character before
    // is 'e', so addComma true gives "SELECT Name, City" and false gives "SELECT Name City".
    if (before != QLatin1Char(' ') && before != QLatin1Char('('))
      text = (addComma && before != QLatin1Char(',') ? ", " : " ") + text;
  }
  caret.insertText(ToQt(text));
  // The moved cursor is set back on the memo so that its caret sits after the inserted text.
  sqlMemo_->setTextCursor(caret);
  sqlMemo_->setFocus();
  DrawCaretPosIndicator();
}

void TSQLEditForm::AddTableButtonClick() {
  QListWidgetItem* table = tableList_->currentItem();
  if (!table) return;
  const std::string name = Quoted(FromQt(table->text()));
  const std::string memo = Sql();
  const bool wasEmpty = memo.empty();
  // Any "FROM" in the text, in any letter case, counts, and then the name is inserted as it
  // stands; otherwise a FROM clause is added.
  if (!wasEmpty && UpperCase(memo).find("FROM") != std::string::npos)
    InsertText(name, false);
  else
    InsertText(" FROM " + name, false);
  // For an empty memo, " FROM T" was inserted first and "SELECT " is then put at position 0. This
  // leaves the caret right after "SELECT ", so later column inserts land before the FROM clause.
  if (wasEmpty) {
    QTextCursor caret = sqlMemo_->textCursor();
    caret.setPosition(0);
    sqlMemo_->setTextCursor(caret);
    InsertText("SELECT ", false);
  }
}

void TSQLEditForm::AddFieldButtonClick() {
  const QList<QListWidgetItem*> selected = fieldList_->selectedItems();
  if (selected.isEmpty()) return;
  // An empty memo is seeded with "SELECT" and the caret is put at its end.
  if (sqlMemo_->toPlainText().isEmpty()) {
    sqlMemo_->setPlainText(QStringLiteral("SELECT"));
    sqlMemo_->moveCursor(QTextCursor::End);
  }
  // In list order, whatever order they were selected in.
  for (int i = 0; i < fieldList_->count(); ++i) {
    QListWidgetItem* item = fieldList_->item(i);
    if (!item->isSelected()) continue;
    const std::string field = FromQt(item->text());
    const bool star = field == "*";
    // No comma is added for the first column after a bare "SELECT" or for "*", and "*" is never
    // quoted. With quote "`" and the default rule, selecting Name and CITY after "SELECT" gives
    // "SELECT `Name`, CITY".
    InsertText(star ? field : Quoted(field), !(Sql() == "SELECT" || star));
  }
}

void TSQLEditForm::DrawCaretPosIndicator() {
  const QTextCursor caret = sqlMemo_->textCursor();
  const int line = caret.blockNumber();
  const int column = caret.positionInBlock();
  const QString before = caret.block().text().left(column);
  // x is the pixel width of the line's text before the caret, shifted 3 pixels left. y is the
  // bottom of the caret's line; without wrapping, each block is one line.
  const int x = QFontMetrics(sqlMemo_->font()).horizontalAdvance(before) - 3;
  const int y = (line + 1) * charHeight_;
  caretIndicator_->move(x, y);
  caretIndicator_->show();
}

bool TSQLEditForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sqlMemo_) {
    // The marker is shown when focus leaves the memo, for example for the lists, and hidden when
    // focus returns and the real caret is visible again.
    if (event->type() == QEvent::FocusOut)
      DrawCaretPosIndicator();
    else if (event->type() == QEvent::FocusIn)
      caretIndicator_->hide();
  }
  // The event is passed on and never consumed here.
  return Form::eventFilter(watched, event);
}

bool EditSQL(DialogService& dialogs, std::string& sql, TGetTableNamesProc tables,
             TGetFieldNamesProc fields, const std::string& startTable,
             const std::string& quoteChar, TRequiresQuoteCharProc requiresQuote) {
  // The form lives on the stack, without a parent, for one modal run.
  TSQLEditForm form(nullptr, dialogs);
  form.SetProcs(std::move(tables), std::move(fields), std::move(requiresQuote));
  form.SetStartTable(startTable);
  form.SetQuoteChar(quoteChar);
  form.SetSql(sql);
  // On anything but OK, sql is left as it was passed.
  if (form.ShowModal() != ModalResult::Ok) return false;
  sql = form.Sql();
  return true;
}

bool EditSQL(DialogService& dialogs, StringList& sql, TGetTableNamesProc tables,
             TGetFieldNamesProc fields, const std::string& startTable,
             const std::string& quoteChar, TRequiresQuoteCharProc requiresQuote) {
  // The list is edited as one whole text and replaced only on OK.
  std::string text = sql.Text();
  if (!EditSQL(dialogs, text, std::move(tables), std::move(fields), startTable, quoteChar,
               std::move(requiresQuote)))
    return false;
  sql.SetText(text);
  return true;
}

}  // namespace vdb
