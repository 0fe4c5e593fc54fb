/*
 * Runs the five-page full-text wizard on a QStackedWidget. SetTable checks the table, decides
 * whether page 1 is shown and which mode is preselected, and fills the list of indexable columns.
 * Next and Prev move along the pages marked in pageVisible_; Next first calls LeavePage, which
 * copies the inputs of the page being left into member fields. On page 5, Next calls Finish. For a
 * new index, Finish creates the keyword table, adds a relation column to the table under a total
 * lock, links the keyword table and reopens the table. It then runs UpdateFulltextIndex, with
 * progress shown on the page-5 bars through ProgressTarget.
 */
#include "viewer/FxtBrownieForm.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cstring>

#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbTable.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbWaits.h"

namespace vdb {
namespace {

// How long the finished progress stays on screen, in milliseconds (scaled
// by the engine's time scale).
constexpr int32_t kFinishedPause = 3000;
// This is the maximum length of the page-2 edit that names the new relation column.
constexpr int kMaxRelationNameLength = 40;

// Pages are appended in creation order, so each stack index equals its Page enum value.
QWidget* NewPage(QStackedWidget* pages, const char* name) {
  auto* page = new QWidget(pages);
  page->setObjectName(QString::fromLatin1(name));
  pages->addWidget(page);
  return page;
}

QLabel* NewLabel(QWidget* parent, const std::string& text, const char* name = nullptr) {
  auto* label = new QLabel(ToQt(text), parent);
  if (name) label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  return label;
}

// Sets the object name and returns the widget with its own type, so widgets can be named inline
// where they are created.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The name up to the first '.' (all of it when there is none).
std::string NameBeforeDot(const std::string& name) { return name.substr(0, name.find('.')); }

// The list's texts are collected in display order; LeavePage joins them with commas.
QStringList Entries(const QListWidget* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

// The relation column of `table` that leads to the open keyword table
// `keywords`: the last the engine lists ("" when there is none). A relation
// column's definition names its relation table, not its target, so the
// engine is asked.
std::string RelationColumnTo(TVdbTable& table, TVdbDataSet& keywords) {
  if (!table.Active() || !keywords.Active()) return {};
  // The engine fills the buffer with names, each ended by '\0', and an empty name ends the list.
  // Passing one byte less than the buffer size keeps the last zero byte, so the scan always stops.
  // For example, "R1\0R2\0\0" yields "R2".
  char names[1024] = {};
  // A negative result is treated as "no relation column".
  if (VdbRltnFullTextIndexGetRelationNames(table.RelationHandle(), keywords.RelationHandle(), names,
                                           sizeof names - 1) < 0)
    return {};
  std::string last;
  for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1) last = name;
  return last;
}

// Unlocks a table lock when it goes out of scope.
class TableLockGuard {
 public:
  TableLockGuard(TVdbTable& table, TVdbLockType type) : table_(table), type_(type) {
    // The lock is taken in the constructor; if LockTable throws, no guard object exists and no
    // unlock is attempted.
    table_.LockTable(type_);
  }
  ~TableLockGuard() {
    // A destructor must not let an exception escape, because a throw during unwinding would
    // terminate the program.
    try {
      table_.UnlockTable(type_);
    } catch (...) {
      // Closing the table gives the lock back as well.
    }
  }
  TableLockGuard(const TableLockGuard&) = delete;
  TableLockGuard& operator=(const TableLockGuard&) = delete;

 private:
  TVdbTable& table_;
  TVdbLockType type_;
};

// Makes a wizard the progress target of a table for as long as it lives, so
// the table never calls into a wizard that is gone.
class ProgressTarget {
 public:
  ProgressTarget(TVdbTable& table, TFxtBrownieForm& wizard) : table_(table) {
    // The lambda holds the wizard by reference; the destructor clears OnProgress so the table
    // never keeps that reference past this scope.
    table_.OnProgress = [&wizard](Component*, uint8_t percent, bool& stop) {
      wizard.Progress(percent, stop);
    };
  }
  ~ProgressTarget() { table_.OnProgress = nullptr; }
  ProgressTarget(const ProgressTarget&) = delete;
  ProgressTarget& operator=(const ProgressTarget&) = delete;

 private:
  TVdbTable& table_;
};

}  // namespace

TFxtBrownieForm::TFxtBrownieForm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "FxtBrownieForm") {
  SetCaption("Fulltext Index");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  pages_ = Named(new QStackedWidget(this), "BrowniePageControl");

  // Page 1: refresh or create.
  QWidget* step1 = NewPage(pages_, "Step1Sheet");
  infoLabel_ = NewLabel(step1, "", "InfoLabel");
  refreshIndexRBtn_ =
      Named(new QRadioButton(ToQt("Update existing fulltextindex"), step1), "RefreshIndexRBtn");
  newIndexRBtn_ =
      Named(new QRadioButton(ToQt("Create a new fulltextindex table"), step1), "NewIndexRBtn");
  // Refresh is the default mode until SetTable finds whether an existing index can be refreshed.
  refreshIndexRBtn_->setChecked(true);
  On(refreshIndexRBtn_, &QRadioButton::clicked, [this] { ActionTypeSelectClick(); });
  On(newIndexRBtn_, &QRadioButton::clicked, [this] { ActionTypeSelectClick(); });
  auto* l1 = new QVBoxLayout(step1);
  l1->addWidget(infoLabel_);
  l1->addWidget(refreshIndexRBtn_);
  l1->addWidget(newIndexRBtn_);
  l1->addStretch();

  // Page 2: names of the keyword table and the relation column.
  QWidget* step2 = NewPage(pages_, "Step2Sheet");
  tableSelectEdit_ = Named(new QLineEdit(step2), "TableSelectEdit");
  fieldSelectEdit_ = Named(new QLineEdit(step2), "FieldSelectEdit");
  fieldSelectEdit_->setMaxLength(kMaxRelationNameLength);
  maxLengthSpinEdit_ = Named(new QSpinBox(step2), "MaxLengthSpinEdit");
  // The keyword length is limited to 1 through 255 characters, and SetTable presets it to 20.
  maxLengthSpinEdit_->setRange(1, 255);
  On(tableSelectEdit_, &QLineEdit::textChanged, [this] { CheckButtons(); });
  On(fieldSelectEdit_, &QLineEdit::textChanged, [this] { CheckButtons(); });
  // When the focus leaves the relation name, the user is warned if a column of that name already
  // exists; CheckButtons separately keeps Next disabled in that case.
  CommitOnLeave(fieldSelectEdit_, [this] { FieldSelectEditExit(); });
  auto* l2 = new QVBoxLayout(step2);
  l2->addWidget(
      NewLabel(step2, "Please select a name for the table which should contain found keywords"));
  l2->addWidget(tableSelectEdit_);
  l2->addWidget(NewLabel(step2,
                         "Enter a fieldname for the maintable in which the keywords from the "
                         "keywordtable will be shown."));
  l2->addWidget(fieldSelectEdit_);
  l2->addWidget(NewLabel(step2, "Maximum length for keywords"));
  l2->addWidget(maxLengthSpinEdit_);
  l2->addStretch();

  // Page 3: the columns to index.
  QWidget* step3 = NewPage(pages_, "Step3Sheet");
  columnsListBox_ = Named(new QListWidget(step3), "ColumnsListBox");
  ftFieldsListBox_ = Named(new QListWidget(step3), "FTFieldsListBox");
  // Both lists sort their entries, so moved columns land in alphabetical order whatever order they
  // were moved in.
  columnsListBox_->setSortingEnabled(true);
  ftFieldsListBox_->setSortingEnabled(true);
  auto* moves = new QVBoxLayout;
  // This table drives the four move buttons, binding each button to a member-function handler.
  const struct {
    const char* name;
    const char* caption;
    void (TFxtBrownieForm::*handler)();
  } moveButtons[] = {{"InsertBtn", ">", &TFxtBrownieForm::InsertBtnClick},
                     {"InsertAllBtn", ">>", &TFxtBrownieForm::InsertAllBtnClick},
                     {"DeleteBtn", "<", &TFxtBrownieForm::DeleteBtnClick},
                     {"DeleteAllBtn", "<<", &TFxtBrownieForm::DeleteAllBtnClick}};
  moves->addStretch();
  for (const auto& b : moveButtons) {
    auto* button = Named(new QToolButton(step3), b.name);
    button->setText(QString::fromLatin1(b.caption));
    button->setAutoRaise(true);
    // The handler pointer is copied into the lambda because b refers into an array that is gone
    // once the constructor returns.
    On(button, &QToolButton::clicked, [this, h = b.handler] { (this->*h)(); });
    moves->addWidget(button);
  }
  moves->addStretch();
  auto* lists = new QHBoxLayout;
  lists->addWidget(columnsListBox_);
  lists->addLayout(moves);
  lists->addWidget(ftFieldsListBox_);
  auto* l3 = new QVBoxLayout(step3);
  l3->addWidget(NewLabel(step3,
                         "Select columns which should be taken into consideration for creating "
                         "the fulltextindex."));
  l3->addLayout(lists);

  // Page 4: frequency limit and stop words.
  QWidget* step4 = NewPage(pages_, "Step4Sheet");
  upperLimitEdit_ = Named(new QSpinBox(step4), "UpperLimitEdit");
  upperLimitEdit_->setRange(0, INT_MAX);
  // A default of 100 matches the limit_ field's initial value.
  upperLimitEdit_->setValue(100);
  conterWordsFile_ = Named(new QLineEdit(step4), "ConterWordsFile");
  QPushButton* search = MakeButton("SearchBtn", "...", ModalResult::None,
                                   [this] { SearchBtnClick(); });
  auto* l4 = new QGridLayout(step4);
  l4->addWidget(NewLabel(step4, "Upper limit"), 0, 0);
  l4->addWidget(upperLimitEdit_, 0, 1);
  l4->addWidget(NewLabel(step4, "Stop words"), 1, 0);
  l4->addWidget(conterWordsFile_, 1, 1);
  l4->addWidget(search, 1, 2);
  l4->setRowStretch(2, 1);

  // Page 5: progress.
  QWidget* step5 = NewPage(pages_, "Step5Sheet");
  updateProgressBar_ = Named(new QProgressBar(step5), "UpdateProgressBar");
  createIndexProgressBar_ = Named(new QProgressBar(step5), "CreateIndexProgressBar");
  for (QProgressBar* bar : {updateProgressBar_, createIndexProgressBar_}) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  auto* l5 = new QVBoxLayout(step5);
  l5->addWidget(NewLabel(step5, "Step 1: Updating necessary tables"));
  l5->addWidget(updateProgressBar_);
  l5->addWidget(NewLabel(step5, "Step2: Create index"));
  l5->addWidget(createIndexProgressBar_);
  l5->addStretch();

  prevBtn_ = MakeButton("PrevBtn", "< &Prev", ModalResult::None, [this] { PrevBtnClick(); });
  nextBtn_ = MakeButton("NextBtn", "&Next >", ModalResult::None, [this] { NextBtnClick(); });
  cancelBtn_ = MakeButton("CancelBtn", "Cancel", ModalResult::Cancel);
  helpBtn_ = MakeButton("HelpBtn", "&Help");
  helpBtn_->setVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(helpBtn_);
  buttons->addStretch();
  buttons->addWidget(prevBtn_);
  buttons->addWidget(nextBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  resize(460, 320);
  // All pages count as visible until SetTable decides about pages 1 and 2.
  pageVisible_.fill(true);
}

TFxtBrownieForm::~TFxtBrownieForm() = default;

bool TFxtBrownieForm::IsColumn(const std::string& name) const {
  // Without a table, no name counts as a column.
  return table_ && table_->FieldDefsVdb().Find(name) != nullptr;
}

void TFxtBrownieForm::SetTable(TVdbTable* table) {
  table_ = table;
  TVdbFieldDefs& defs = table->FieldDefsVdb();
  bool hasAutoInc = false;
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->DataTypeVdb() == TVdbDataType::dtAutoInc) hasAutoInc = true;
  // A table without an AutoInc column gets a message and ready_ false, and the method returns
  // before the rest is prepared, so the caller does not show the wizard.
  if (!hasAutoInc) {
    Dialogs().ShowMessage(this, "Table must contain an AutoInc field to proceed");
    ready_ = false;
    return;
  }

  // Only a keyword table that is a TVdbTable counts; any other full-text table is handled as if
  // there were none.
  auto* keywords = dynamic_cast<TVdbTable*>(table->FullTextTable());
  if (keywords) {
    relationField_ = RelationColumnTo(*table, *keywords);
    // A relation column leads to the keyword table, so refresh is possible and preselected, and
    // the info label names the column and the table.
    if (!relationField_.empty()) {
      infoLabel_->setText(ToQt(Format(
          "Die Tabelle ist bereits \xFC"
          "ber das Feld %s mit der Volltexttabelle %s verkn\xFC"
          "pft.",
          {relationField_, keywords->TableName()})));
      newIndex_ = false;
      newIndexRBtn_->setChecked(false);
      refreshIndexRBtn_->setChecked(true);
    } else {
      infoLabel_->setText(ToQt(Format(
          "F\xFC"
          "r die Volltexttabelle %s ist kein g\xFC"
          "ltiges Feld vorhanden.",
          {keywords->TableName()})));
      // A keyword table exists, but no column leads to it, so refresh is disabled and a new index
      // is forced.
      refreshIndexRBtn_->setEnabled(false);
      newIndex_ = true;
      newIndexRBtn_->setChecked(true);
    }
    pageVisible_[kStep1] = true;
    activePage_ = kStep1;
  } else {
    // With no keyword table there is nothing to refresh: page 1 is hidden and the wizard starts on
    // page 2.
    newIndex_ = true;
    pageVisible_[kStep1] = false;
    activePage_ = kStep2;
  }

  // Page 2 only asks for names of things a new index creates.
  pageVisible_[kStep2] = newIndex_;
  // "Keywords" is suggested only when no column has that name; otherwise the edit stays empty and
  // Next stays disabled until a free name is typed.
  fieldSelectEdit_->setText(IsColumn("Keywords") ? QString() : QStringLiteral("Keywords"));
  maxLengthSpinEdit_->setValue(20);
  tableSelectEdit_->clear();

  columnsListBox_->clear();
  ftFieldsListBox_->clear();
  for (int i = 0; i < defs.Count(); ++i) {
    TVdbFieldDef* def = defs.Items(i);
    const TVdbDataType type = def->DataTypeVdb();
    // Only string and memo columns can be indexed.
    if (type == TVdbDataType::dtString || type == TVdbDataType::dtMemo)
      columnsListBox_->addItem(ToQt(def->Name()));
  }
  // No indexable column gives a message and ready_ false, even when the AutoInc check passed.
  if (columnsListBox_->count() == 0) {
    Dialogs().ShowMessage(this, "Table must contain at least one alphanumeric field to proceed");
    ready_ = false;
  } else {
    // With at least one column, the first one is selected so the ">" button works at once, and the
    // wizard is marked ready.
    columnsListBox_->setCurrentRow(0);
    ready_ = true;
  }
  ShowPage(activePage_);
}

void TFxtBrownieForm::ShowPage(int page) {
  activePage_ = page;
  pages_->setCurrentIndex(page);
  CheckButtons();
}

void TFxtBrownieForm::CheckButtons() {
  // Every call resets the buttons to their defaults and then applies the rules of the active page.
  nextBtn_->setText(ToQt("&Next >"));
  nextBtn_->setEnabled(true);
  prevBtn_->setVisible(true);
  switch (activePage_) {
    case kStep1:
      prevBtn_->setVisible(false);
      break;
    case kStep2: {
      prevBtn_->setVisible(pageVisible_[kStep1]);
      const std::string field = FromQt(fieldSelectEdit_->text());
      // For example, with a column "Keywords" already present, typing "Keywords" keeps Next
      // disabled, as does an empty table name.
      nextBtn_->setEnabled(!IsColumn(field) && !field.empty() &&
                           !tableSelectEdit_->text().isEmpty());
      break;
    }
    case kStep3:
      nextBtn_->setEnabled(ftFieldsListBox_->count() > 0);
      break;
    case kStep5:
      nextBtn_->setText(ToQt("Finish"));
      break;
    default:
      break;
  }
}

void TFxtBrownieForm::ActionTypeSelectClick() {
  // Switching to refresh hides page 2, so Next on page 1 goes straight to page 3.
  newIndex_ = newIndexRBtn_->isChecked();
  pageVisible_[kStep2] = newIndex_;
  CheckButtons();
}

void TFxtBrownieForm::FieldSelectEditExit() {
  const std::string field = FromQt(fieldSelectEdit_->text());
  if (IsColumn(field)) Dialogs().ShowMessage(this, Format("Field (%s) already exists", {field}));
}

// Only Next calls this, so the stored values come from the last forward pass through each page.
void TFxtBrownieForm::LeavePage(int page) {
  switch (page) {
    case kStep2:
      keywordTableName_ = FromQt(tableSelectEdit_->text());
      relationField_ = FromQt(fieldSelectEdit_->text());
      maxKeywordLength_ = maxLengthSpinEdit_->value();
      break;
    case kStep3:
      // For example, the list entries Body and Title become "Body,Title".
      columnList_ = FromQt(Entries(ftFieldsListBox_).join(QLatin1Char(',')));
      break;
    case kStep4:
      stopWordFile_ = PathFromQt(conterWordsFile_->text());
      limit_ = upperLimitEdit_->value();
      break;
    default:
      break;
  }
}

void TFxtBrownieForm::NextBtnClick() {
  if (activePage_ == kStep5) {
    Finish();
    return;
  }
  LeavePage(activePage_);
  int next = activePage_ + 1;
  while (next < kStep5 && !pageVisible_[static_cast<size_t>(next)]) ++next;
  ShowPage(next);
}

void TFxtBrownieForm::PrevBtnClick() {
  int previous = activePage_ - 1;
  while (previous > kStep1 && !pageVisible_[static_cast<size_t>(previous)]) --previous;
  if (previous >= kStep1 && pageVisible_[static_cast<size_t>(previous)]) ShowPage(previous);
}

void TFxtBrownieForm::MoveEntries(QListWidget* from, QListWidget* to, bool all) {
  if (all) {
    while (from->count() > 0) to->addItem(from->takeItem(0));
    if (to->count() > 0) to->setCurrentRow(0);
  } else {
    const int row = from->currentRow();
    if (row < 0) return;
    QListWidgetItem* item = from->takeItem(row);
    to->addItem(item);
    to->setCurrentItem(item);
    // The selection stays on the same row, or on the new last row. For example, removing row 2 of
    // 3 entries selects row 1.
    if (from->count() > 0) from->setCurrentRow(std::min(row, from->count() - 1));
  }
  // The state of page 3's Next button depends on how many columns are chosen, so it is checked
  // again after every move.
  CheckButtons();
}

void TFxtBrownieForm::InsertBtnClick() { MoveEntries(columnsListBox_, ftFieldsListBox_, false); }
void TFxtBrownieForm::InsertAllBtnClick() { MoveEntries(columnsListBox_, ftFieldsListBox_, true); }
void TFxtBrownieForm::DeleteBtnClick() { MoveEntries(ftFieldsListBox_, columnsListBox_, false); }
void TFxtBrownieForm::DeleteAllBtnClick() { MoveEntries(ftFieldsListBox_, columnsListBox_, true); }

void TFxtBrownieForm::SearchBtnClick() {
  std::string path = "*.txt";
  if (!Dialogs().ChooseOpenFile(this, "Select Textfile with conterwords", "Textfile (*.txt)", path))
    return;
  // A name typed without an extension gets one, so "stop" becomes "stop.txt".
  if (ExtractFileExt(path).empty()) path += ".txt";
  conterWordsFile_->setText(PathToQt(path));
}

void TFxtBrownieForm::Progress(uint8_t percentDone, bool& stop) {
  // progressPhase_ chooses the bar: false for the table update, true for the index build.
  QProgressBar* bar = progressPhase_ ? createIndexProgressBar_ : updateProgressBar_;
  bar->setValue(percentDone);
  // Painted at once: no events are handled while the engine works.
  bar->repaint();
  // The engine is never asked to stop.
  stop = false;
}

bool TFxtBrownieForm::CreateKeywordTable() {
  auto keywords = std::make_unique<TVdbTable>();
  // The keyword table gets the same table level and database as the main table.
  keywords->SetTableLevel(table_->TableLevel());
  keywords->SetDatabaseName(table_->DatabaseName());
  keywords->SetTableName(keywordTableName_);
  TVdbFieldDefs& defs = keywords->FieldDefsVdb();
  defs.Add("Keyword", TVdbDataType::dtString, maxKeywordLength_);
  // Required: the build writes each keyword's count into the record as it
  // stands, which would leave a nullable column marked as holding no value.
  defs.Add("Frequency", TVdbDataType::dtSmallInt, 0, true);
  defs.Add("RecordId", TVdbDataType::dtAutoInc)->SetSpecification("Keyword,RecordId");
  keywords->CreateTable();
  keywordTable_ = std::move(keywords);
  return true;
}

void TFxtBrownieForm::LinkKeywordTable() {
  // The relation column refers to the keyword table by its name up to the first '.', so
  // "Words.dat" gives "Words".
  const std::string keywordName = NameBeforeDot(keywordTable_->TableName());
  // Progress from the alteration goes to the first bar.
  progressPhase_ = false;
  ProgressTarget progress(*table_, *this);
  {
    // The inner scope releases the total lock once AlterTable is done, before the tables are
    // linked, closed and reopened.
    TableLockGuard lock(*table_, TVdbLockType::tltTotalLock);
    table_->FieldDefsVdb()
        .Add(relationField_, TVdbDataType::dtRelation, 0, false)
        ->SetSpecification(keywordName);
    table_->AlterTable();
  }
  table_->SetFullTextTable(keywordTable_.get());
  keywordTable_->Open();
  table_->Close();
  table_->Open();
}

void TFxtBrownieForm::Finish() {
  // Prev is hidden once work starts, so the user cannot go back to pages whose values are already
  // in use.
  prevBtn_->setVisible(false);
  if (newIndex_) {
    bool created = false;
    Guarded([&] { created = CreateKeywordTable(); });
    // The table is linked only when creating the keyword table reported success.
    if (created) Guarded([this] { LinkKeywordTable(); });
  }
  // If the table still has no full-text table, for instance after creation or linking did not
  // complete, the wizard closes with Cancel and builds nothing.
  if (!table_->FullTextTable()) {
    Close(ModalResult::Cancel);
    return;
  }
  progressPhase_ = true;
  {
    // This scope clears the progress callback right after the build, before the pause below.
    ProgressTarget progress(*table_, *this);
    table_->UpdateFulltextIndex(columnList_, relationField_, stopWordFile_, limit_);
  }
  // The finished progress stays on screen for a moment.
  QEventLoop pause;
  // The pause is 3000 ms at a time scale of 1. During it, paint events are still handled, but user
  // input is excluded, so the finished bars stay visible and clicks cannot act on the wizard.
  QTimer::singleShot(static_cast<int>(kFinishedPause * GetTimeScale()), &pause, &QEventLoop::quit);
  pause.exec(QEventLoop::ExcludeUserInputEvents);
  Close(ModalResult::Ok);
}

}  // namespace vdb
