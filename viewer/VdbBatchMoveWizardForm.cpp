/*
 * Runs the batch move wizard. Five tabbed pages lead from choosing a direction and a file, through
 * the text format and the column mapping, to a transfer run by the batch move component on the
 * viewer's table. UpdatePages is the hub: after each change by the user it hides the pages that do
 * not apply and sets the Back and Continue buttons and the index box. The table is opened when the
 * form is shown and closed when it is hidden, and its open hook fills the index box. Reading the
 * preview rebuilds the column lists, and the mapping lines become "$n" mappings only when the
 * transfer starts.
 */
#include "viewer/VdbBatchMoveWizardForm.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "components/Field.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/IndexDefs.h"
#include "components/SourceFilePreview.h"
#include "components/TextConversions.h"
#include "design/windows/ErrorGuard.h"
#include "design/windows/WidgetText.h"
#include "viewer/IndexLine.h"

namespace vdb {
namespace {

// The number of head lines read from an import text file, and of records shown in an export
// preview.
constexpr int kPreviewLines = 10;
// Added to the import preview when the file has more lines than were read.
constexpr const char* kCutLine = "...<textfile cutted>...";
constexpr const char* kNoPreview = "Preview not available";
// Prefix of the source labels made when the first line holds data, not names; TransferMappings
// reads the column number that follows it.
constexpr const char* kColumnLabel = "Column #";

// The order follows the FileKind values. FileType casts the combo index straight to FileKind, and
// StartButtonClick indexes kFormats by it.
const char* const kFileTypes[] = {"Text file", "dBase table", "XML data packet", "VireoDB Table"};
// The file choosers' filters, one per file type (the open dialog offers the
// first two).
const char* const kFileFilters[] = {"Text file (*.txt)", "dBase table (*.dbf)",
                                    "XML Data packet (*.xml)", "VireoDB Table (*.dat)"};

// Shows the lines one per paragraph; an empty list empties the memo.
void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  memo->setPlainText(ToQt(lines).join(QLatin1Char('\n')));
}

std::string Join(const std::vector<std::string>& items, char separator) {
  std::string line;
  for (size_t i = 0; i < items.size(); ++i) {
    // A '\0' separator, which comes from a blank custom separator, joins the items with nothing
    // between them.
    if (i > 0 && separator != '\0') line.push_back(separator);
    line += items[i];
  }
  return line;
}

std::string ItemText(const QListWidget* list, int row) { return FromQt(list->item(row)->text()); }

// A mapping line's target name (before the first '=') and its source label
// (after it; empty when unassigned), both trimmed.
std::string TargetOf(const std::string& line) { return Trim(line.substr(0, line.find('='))); }
// Example: "Price=Column #2 (9.5)" gives the target "Price" and the source "Column #2 (9.5)";
// "Price" alone gives an empty source.
std::string SourceOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QRadioButton(ToQt(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// Sets the object name and returns the same widget, so a widget can be created, named and stored
// in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

TVdbBatchMoveWizardForm::TVdbBatchMoveWizardForm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "VdbBatchMoveWizardForm") {
  SetCaption("VireoDB Batch Move Wizard");
  resize(640, 440);
  // The table is set up here but opened only in showEvent. AfterOpen refills the index box each
  // time the table opens.
  vdbTable_.SetName("VdbTable");
  vdbTable_.SetExclusive(false);
  vdbTable_.SetReadOnly(false);
  vdbTable_.SetFilterType(TVdbFilterType::tftCondition);
  vdbTable_.SetTableLevel(3);
  vdbTable_.AfterOpen = [this](DataSet&) { VdbTableAfterOpen(); };
  vdbBatchMove_.SetName("VdbBatchMove");
  vdbBatchMove_.SetVdbTable(&vdbTable_);
  // Only the percentage is shown; the sender and the flag argument are left as they are.
  vdbBatchMove_.OnProgress = [this](Component*, uint8_t percentDone, bool&) {
    batchMoveProgressBar_->setValue(percentDone);
  };

  // The action's enabled state comes from changeFileFormatEnabled_. The format page's radio
  // buttons trigger it, so their clicks do nothing while it is disabled.
  changeFileFormat_ = MakeAction(
      "ChangeFileFormat", "", [this] { ChangeFileFormatExecute(); },
      [this] { return changeFileFormatEnabled_; });

  // The tabs are added in the order of the page constants, kDataSourcePage to kTransferPage, which
  // are used as tab indices throughout.
  pageControl_ = Named(new QTabWidget(this), "PageControl");
  pageControl_->addTab(BuildDataSourcePage(), ToQt("Data Source"));
  pageControl_->addTab(BuildTextFileFormatPage(), ToQt("Text File Format"));
  pageControl_->addTab(BuildColumnMappingPage(), ToQt("Column Mapping"));
  pageControl_->addTab(BuildBatchModePage(), ToQt("Batch Move Mode"));
  pageControl_->addTab(BuildTransferPage(), ToQt("Transfer"));

  backButton_ = MakeButton("BackButton", "Back", ModalResult::None, [this] { BackButtonClick(); });
  continueButton_ =
      MakeButton("ContinueButton", "Continue", ModalResult::None, [this] { ContinueButtonClick(); });
  closeButton_ =
      MakeButton("CloseButton", "Cancel", ModalResult::None, [this] { CloseButtonClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(backButton_);
  buttons->addWidget(continueButton_);
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pageControl_, 1);
  layout->addLayout(buttons);

  // This must run after the pages exist, because it disables their separator and header radio
  // buttons. The format commands stay off until a text file is previewed.
  SetChangeFileFormatEnabled(false);
  // Connected after all tabs are added, so the currentChanged signal sent when the first tab is
  // added does not run PageChanged.
  On(pageControl_, &QTabWidget::currentChanged, [this] { PageChanged(); });
  // This needs the buttons, the mode radio buttons and the index box, so it comes last.
  UpdatePages();
}

TVdbBatchMoveWizardForm::~TVdbBatchMoveWizardForm() {
  // The open hook is removed before the close, so that no callback into the form runs while the
  // form is destroyed.
  vdbTable_.AfterOpen = nullptr;
  try {
    vdbTable_.Close();
  } catch (...) {
    // Closing a table we only read or appended to: nothing to report at
    // the end of the form's life.
  }
}

QWidget* TVdbBatchMoveWizardForm::BuildDataSourcePage() {
  auto* page = Named(new QWidget, "DataSourcePage");
  auto* direction = new QGroupBox(page);
  exportRadioButton_ = Radio(direction, "ExportRadioButton",
                             "from the VireoDB table to another file or table (export)");
  importRadioButton_ = Radio(direction, "ImportRadioButton",
                             "from another file or table to the VireoDB table (import)");
  // Export is the starting direction, and a file is the starting source kind.
  exportRadioButton_->setChecked(true);
  auto* directionLayout = new QVBoxLayout(direction);
  directionLayout->addWidget(exportRadioButton_);
  directionLayout->addWidget(importRadioButton_);

  auto* source = new QGroupBox(page);
  fileRadioButton_ = Radio(source, "FileRadioButton", "File (enter the file name now)");
  fileRadioButton_->setChecked(true);
  fileNameEdit_ = Named(new QLineEdit(source), "FileNameEdit");
  fileTypeComboBox_ = Named(new QComboBox(source), "FileTypeComboBox");
  for (const char* type : kFileTypes) fileTypeComboBox_->addItem(ToQt(type));
  // A text file is the starting type; FileNameEditChange sets the type from the extension while a
  // name is typed.
  fileTypeComboBox_->setCurrentIndex(kTextFile);
  auto* browseButton =
      MakeButton("BrowseButton", "...", ModalResult::None, [this] { BrowseButtonClick(); });
  browseButton->setParent(source);
  // The second data-source kind has no behaviour here: shown, always off.
  adoRadioButton_ = Radio(source, "ADORadioButton", "ADO Data Source");
  adoControls_[0] = Named(new QPushButton(ToQt("Select Source..."), source), "SelectAdoBtn");
  adoControls_[1] = Named(new QLineEdit(source), "SQLEdit");
  adoControls_[2] = Named(new QPushButton(ToQt("..."), source), "SQLEditBtn");
  adoControls_[3] = Named(new QLabel(ToQt("Enter SQL Statement"), source), "StatementLabel");
  adoControls_[4] = Named(new QLabel(ToQt("[connected]"), source), "ConnectedLabel");
  adoRadioButton_->setEnabled(false);
  for (QWidget* control : adoControls_) control->setEnabled(false);
  // Puts the file and ADO buttons in their own group, apart from the direction buttons, so that
  // one button of each pair stays checked.
  auto* kinds = new QButtonGroup(source);
  kinds->addButton(fileRadioButton_);
  kinds->addButton(adoRadioButton_);

  auto* grid = new QGridLayout(source);
  grid->addWidget(fileRadioButton_, 0, 0, 1, 3);
  grid->addWidget(fileNameEdit_, 1, 0);
  grid->addWidget(fileTypeComboBox_, 1, 1);
  grid->addWidget(browseButton, 1, 2);
  grid->addWidget(adoRadioButton_, 2, 0);
  grid->addWidget(adoControls_[0], 2, 1);
  grid->addWidget(adoControls_[4], 2, 2);
  grid->addWidget(adoControls_[3], 3, 0, 1, 3);
  grid->addWidget(adoControls_[1], 4, 0, 1, 2);
  grid->addWidget(adoControls_[2], 4, 2);
  grid->setColumnStretch(0, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(direction);
  layout->addWidget(source);
  layout->addStretch(1);

  // Any change of direction, source or type checks the pages again and rereads the preview. Typing
  // a name only updates the type and the pages; the preview is read when the name edit is left.
  On(exportRadioButton_, &QRadioButton::clicked, [this] { CheckActiveSheets(); });
  On(importRadioButton_, &QRadioButton::clicked, [this] { CheckActiveSheets(); });
  On(fileRadioButton_, &QRadioButton::clicked, [this] { CheckActiveSheets(); });
  On(fileTypeComboBox_, &QComboBox::activated, [this] { CheckActiveSheets(); });
  On(fileNameEdit_, &QLineEdit::textChanged, [this] { FileNameEditChange(); });
  CommitOnLeave(fileNameEdit_, [this] { FileNameEditExit(); });
  return page;
}

QWidget* TVdbBatchMoveWizardForm::BuildTextFileFormatPage() {
  auto* page = Named(new QWidget, "TextFileFormatPage");
  textFileMemo_ = Named(new QPlainTextEdit(page), "TextFileMemo");
  textFileMemo_->setReadOnly(true);
  textFileMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* separators = new QGroupBox(ToQt("Separator"), page);
  commaRadioButton_ = Radio(separators, "CommaRadioButton", "Comma");
  semicolonRadioButton_ = Radio(separators, "SemicolonRadioButton", "Semicolon");
  customRadioButton_ = Radio(separators, "CustomRadioButton", "Custom");
  semicolonRadioButton_->setChecked(true);
  separatorEdit_ = Named(new QLineEdit(separators), "SeparatorEdit");
  // One character only: SetTextFormat uses just the first one, and ReadPreview shows the edit only
  // while Custom is checked.
  separatorEdit_->setMaxLength(1);
  separatorEdit_->setMaximumWidth(40);
  separatorEdit_->setVisible(false);
  auto* separatorLayout = new QHBoxLayout(separators);
  separatorLayout->addWidget(commaRadioButton_);
  separatorLayout->addWidget(semicolonRadioButton_);
  separatorLayout->addWidget(customRadioButton_);
  separatorLayout->addWidget(separatorEdit_);
  separatorLayout->addStretch(1);

  auto* quotesLabel = new QLabel(ToQt("Text quotes"), page);
  textQuotesBox_ = Named(new QComboBox(page), "TextQuotesBox");
  for (const char* quote : {"None", "Singlequote", "Doublequote"}) textQuotesBox_->addItem(ToQt(quote));
  auto* charsetLabel = new QLabel(ToQt("Character set"), page);
  charsetBox_ = Named(new QComboBox(page), "CharsetBox");
  for (const char* charset : {"Ansi", "Oem"}) charsetBox_->addItem(ToQt(charset));
  // The character set box starts disabled, but its index still sets the batch move's CharSet in
  // SetTextFormat.
  charsetBox_->setEnabled(false);

  auto* header = new QGroupBox(ToQt("The first line holds the field names"), page);
  fieldNamesRadioButton_ = Radio(header, "FieldNamesRadioButton", "Yes, that is true.");
  allDataRowsRadioButton_ = Radio(header, "AllDataRowsRadioButton", "No, its all data");
  fieldNamesRadioButton_->setChecked(true);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->addWidget(fieldNamesRadioButton_);
  headerLayout->addWidget(allDataRowsRadioButton_);
  headerLayout->addStretch(1);

  auto* options = new QHBoxLayout;
  options->addWidget(quotesLabel);
  options->addWidget(textQuotesBox_);
  options->addSpacing(12);
  options->addWidget(charsetLabel);
  options->addWidget(charsetBox_);
  options->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(textFileMemo_, 1);
  layout->addWidget(separators);
  layout->addLayout(options);
  layout->addWidget(header);

  // These five buttons go through the action, so they do nothing while the format commands are
  // off. The separator edit and the two boxes call ChangeFileFormatExecute directly.
  for (QRadioButton* bound : {commaRadioButton_, semicolonRadioButton_, customRadioButton_,
                              fieldNamesRadioButton_, allDataRowsRadioButton_})
    On(bound, &QRadioButton::clicked, [this] { changeFileFormat_->trigger(); });
  On(separatorEdit_, &QLineEdit::textChanged, [this] { ChangeFileFormatExecute(); });
  On(textQuotesBox_, &QComboBox::activated, [this] { ChangeFileFormatExecute(); });
  On(charsetBox_, &QComboBox::activated, [this] { ChangeFileFormatExecute(); });
  return page;
}

QWidget* TVdbBatchMoveWizardForm::BuildColumnMappingPage() {
  auto* page = Named(new QWidget, "ColumnMappingPage");
  // The left list has one line per target column, "Name", or "Name=label" once a source is
  // assigned. The right list holds the source labels not yet assigned.
  mappingsListBox_ = Named(new QListWidget(page), "MappingsListBox");
  sourceColumnsListBox_ = Named(new QListWidget(page), "SourceColumnsListBox");
  assignAllColumnsButton_ = MakeButton("AssignAllColumnsButton", "<<", ModalResult::None,
                                       [this] { AssignAllColumnsButtonClick(); });
  assignColumnButton_ = MakeButton("AssignColumnButton", "<", ModalResult::None,
                                   [this] { AssignColumnButtonClick(); });
  QPushButton* unassign = MakeButton("UnAssignColumnButton", ">", ModalResult::None,
                                     [this] { UnAssignColumnButtonClick(); });
  QPushButton* unassignAll = MakeButton("UnassignAllColumnsButton", ">>", ModalResult::None,
                                        [this] { UnassignAllColumnsButtonClick(); });
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  // The four move buttons are moved onto the page and stacked between the two lists.
  for (QPushButton* b : {assignAllColumnsButton_, assignColumnButton_, unassign, unassignAll}) {
    b->setParent(page);
    middle->addWidget(b);
  }
  middle->addStretch(1);
  auto* lists = new QHBoxLayout;
  lists->addWidget(mappingsListBox_, 1);
  lists->addLayout(middle);
  lists->addWidget(sourceColumnsListBox_, 1);

  auto* automatic = new QGroupBox(ToQt("Automatic Assignment"), page);
  nameAssignRadioButton_ = Radio(automatic, "NameAssignRadioButton",
                                 "Assign source column with the same name as the target column");
  sortedAssignRadioButton_ =
      Radio(automatic, "SortedAssignRadioButton",
            "Assign source column in order of appearance in the source table");
  nameAssignRadioButton_->setChecked(true);
  QPushButton* autoAssign =
      MakeButton("AutoAssignBtn", "Assign", ModalResult::None, [this] { AutoAssignBtnClick(); });
  autoAssign->setParent(automatic);
  auto* automaticLayout = new QGridLayout(automatic);
  automaticLayout->addWidget(nameAssignRadioButton_, 0, 0);
  automaticLayout->addWidget(sortedAssignRadioButton_, 1, 0);
  automaticLayout->addWidget(autoAssign, 0, 1, 2, 1);
  automaticLayout->setColumnStretch(0, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(lists, 1);
  layout->addWidget(automatic);
  return page;
}

QWidget* TVdbBatchMoveWizardForm::BuildBatchModePage() {
  auto* page = Named(new QWidget, "BatchModePage");
  // The button order matches kModes in StartButtonClick: append, copy, update, append-update,
  // delete.
  modeButtons_[0] = Radio(page, "AppendRadioButton",
                          "Append the records in the table with the records of the source table");
  modeButtons_[1] = Radio(page, "CopyRadioButton",
                          "Replace the records in the table with the records of the source table");
  modeButtons_[2] = Radio(page, "UpdateRadioButton",
                          "Update records in table with corresponding source records ");
  modeButtons_[3] = Radio(page, "AppendUpdateRadioButton",
                          "Update records or append if no corresponding record found");
  modeButtons_[4] =
      Radio(page, "DeleteRadioButton", "Delete corresponding records from the destination table");
  modeButtons_[0]->setChecked(true);
  tableIndexComboBox_ = Named(new QComboBox(page), "TableIndexComboBox");
  filterEdit_ = Named(new QLineEdit(page), "FilterEdit");
  auto* ignoreCase = Named(new QCheckBox(ToQt("Ignore case in string comparisons"), page),
                           "IgnoreCaseCheckBox");
  auto* partial = Named(
      new QCheckBox(ToQt("Allow for partial compare using the * as joker"), page), "CheckBox2");

  auto* layout = new QVBoxLayout(page);
  for (QRadioButton* mode : modeButtons_) {
    layout->addWidget(mode);
    // A mode change refreshes the pages, so the index box is enabled only for the modes that
    // search.
    On(mode, &QRadioButton::clicked, [this] { UpdatePages(); });
  }
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(ToQt("Index"), page), 0, 0);
  form->addWidget(tableIndexComboBox_, 0, 1);
  form->addWidget(new QLabel(ToQt("Filter"), page), 1, 0);
  form->addWidget(filterEdit_, 1, 1);
  form->setColumnStretch(1, 1);
  layout->addLayout(form);
  layout->addWidget(ignoreCase);
  layout->addWidget(partial);
  layout->addStretch(1);
  return page;
}

QWidget* TVdbBatchMoveWizardForm::BuildTransferPage() {
  auto* page = Named(new QWidget, "TransferPage");
  batchMoveProgressBar_ = Named(new QProgressBar(page), "BatchMoveProgressBar");
  batchMoveProgressBar_->setRange(0, 100);
  batchMoveProgressBar_->setValue(0);
  resultMemo_ = Named(new QPlainTextEdit(page), "ResultMemo");
  resultMemo_->setReadOnly(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(batchMoveProgressBar_);
  layout->addWidget(resultMemo_, 1);
  return page;
}

// The name is kept and given to the table, which opens it the next time the form is shown.
void TVdbBatchMoveWizardForm::SetTableName(const std::string& name) {
  tableName_ = name;
  vdbTable_.SetTableName(name);
}

void TVdbBatchMoveWizardForm::SetDatabaseName(const std::string& name) {
  databaseName_ = name;
  vdbTable_.SetDatabaseName(name);
}

void TVdbBatchMoveWizardForm::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  // Opening runs VdbTableAfterOpen, which fills the index box. An open error is handled by
  // Guarded, and the wizard still starts on its first page with a new transfer allowed.
  Guarded([this] { vdbTable_.Open(); });
  pageControl_->setCurrentIndex(kDataSourcePage);
  transferred_ = false;
  UpdatePages();
}

void TVdbBatchMoveWizardForm::hideEvent(QHideEvent* event) {
  // The table is closed on each hide, so it is not held open between showings.
  Guarded([this] { vdbTable_.Close(); });
  Form::hideEvent(event);
}

bool TVdbBatchMoveWizardForm::IsImport() const { return importRadioButton_->isChecked(); }

std::string TVdbBatchMoveWizardForm::FileName() const { return PathFromQt(fileNameEdit_->text()); }

TVdbBatchMoveWizardForm::FileKind TVdbBatchMoveWizardForm::FileType() const {
  // This is -1 when nothing is selected; SourceValid rejects that case.
  return static_cast<FileKind>(fileTypeComboBox_->currentIndex());
}

bool TVdbBatchMoveWizardForm::SourceValid() const {
  if (!fileRadioButton_->isChecked() || fileTypeComboBox_->currentIndex() < 0) return false;
  const std::string name = FileName();
  if (name.empty()) return false;
  std::error_code ec;
  // An export may name a file that does not exist yet, but an import needs an existing one. With
  // the error-code overload, a failed check does not throw and counts as a missing file.
  return !IsImport() || std::filesystem::exists(name, ec);
}

int TVdbBatchMoveWizardForm::NeighbourPage(int from, int step) const {
  const int count = pageControl_->count();
  int page = from;
  do {
    // Adding count keeps the result from going negative when step is -1. Example with five tabs
    // where only 0 and 4 are visible: going forward from 0 gives 4, and going forward from 4 wraps
    // to 0. When no other tab is visible, the loop ends back at from.
    page = (page + step + count) % count;
  } while (page != from && !pageControl_->isTabVisible(page));
  return page;
}

void TVdbBatchMoveWizardForm::UpdatePages() {
  const bool valid = SourceValid();
  const bool text = valid && FileType() == kTextFile;
  const bool import = valid && IsImport();
  // Example: an export to a dBase file shows only the data source and transfer pages, while an
  // import from a text file shows all five.
  pageControl_->setTabVisible(kTextFileFormatPage, text);
  pageControl_->setTabVisible(kColumnMappingPage, import);
  pageControl_->setTabVisible(kBatchModePage, import);
  pageControl_->setTabVisible(kTransferPage, valid);

  const int page = pageControl_->currentIndex();
  backButton_->setEnabled(page != kDataSourcePage);
  if (page == kTransferPage) {
    continueButton_->setText(ToQt("Transfer"));
    continueButton_->setEnabled(!transferred_);
  } else {
    continueButton_->setText(ToQt("Continue"));
    // Continue is off when the next visible page would wrap back to the first one, as happens when
    // there is no transfer page. On the transfer page the button reads Transfer and works once,
    // until transferred_ is reset.
    continueButton_->setEnabled(NeighbourPage(page, 1) != kDataSourcePage);
  }
  // Append and copy do not search for target records, so the index box is disabled for them.
  const bool append = modeButtons_[0]->isChecked() || modeButtons_[1]->isChecked();
  tableIndexComboBox_->setEnabled(!append);
}

void TVdbBatchMoveWizardForm::PageChanged() {
  const int page = pageControl_->currentIndex();
  // Entering the mapping page limits the automatic assignment to fit the header choice; entering
  // the transfer page resets the run.
  if (page == kColumnMappingPage) ColumnMappingPageShow();
  // The mapping may have changed what the rows fill.
  if (page == kBatchModePage) ProposeIndex();
  if (page == kTransferPage) TransferPageShow();
  UpdatePages();
}

void TVdbBatchMoveWizardForm::ContinueButtonClick() {
  const int page = pageControl_->currentIndex();
  // On the transfer page, Continue starts the run instead of moving on.
  if (page == kTransferPage)
    StartButtonClick();
  else
    pageControl_->setCurrentIndex(NeighbourPage(page, 1));
}

void TVdbBatchMoveWizardForm::BackButtonClick() {
  pageControl_->setCurrentIndex(NeighbourPage(pageControl_->currentIndex(), -1));
}

void TVdbBatchMoveWizardForm::CloseButtonClick() { Close(ModalResult::Cancel); }

// Data source.

void TVdbBatchMoveWizardForm::CheckActiveSheets() {
  // The guard's destructor runs UpdatePages when the function ends, including when ReadPreview
  // throws, so the pages follow the controls even after an error.
  struct Update {
    TVdbBatchMoveWizardForm* form;
    ~Update() { form->UpdatePages(); }
  } update{this};
  // An export never uses the ADO source, so the file kind is forced and the ADO button disabled.
  if (!IsImport()) {
    fileRadioButton_->setChecked(true);
    adoRadioButton_->setEnabled(false);
  }
  if (SourceValid()) ReadPreview();
}

void TVdbBatchMoveWizardForm::FileNameEditChange() {
  const std::string ext = UpperCase(ExtractFileExt(FileName()));
  FileKind kind = kTextFile;
  // The extension is compared upper-cased, so "data.Dbf" selects dBase; any other extension, or
  // none, selects a text file.
  if (ext == ".DBF") kind = kDBaseTable;
  else if (ext == ".XML") kind = kXmlDataPacket;
  else if (ext == ".DAT") kind = kVdbTable;
  fileTypeComboBox_->setCurrentIndex(kind);
  UpdatePages();
}

void TVdbBatchMoveWizardForm::FileNameEditExit() {
  struct Update {
    TVdbBatchMoveWizardForm* form;
    ~Update() { form->UpdatePages(); }
  } update{this};
  if (SourceValid()) ReadPreview();
}

void TVdbBatchMoveWizardForm::BrowseButtonClick() {
  std::string path = FileName();
  std::string defaultExt = ExtractFileExt(path);
  if (defaultExt.empty()) defaultExt = ".txt";
  // The filter of the current file type comes first, so the chooser starts
  // with it.
  const int offered = IsImport() ? 2 : 4;
  // Example: an export with XML selected gives "XML Data packet (*.xml);;Text file (*.txt);;dBase
  // table (*.dbf);;VireoDB Table (*.dat)". An import offers only the text and dBase filters, and a
  // current type outside them adds no leading filter.
  const int current = fileTypeComboBox_->currentIndex();
  std::string filter;
  if (current >= 0 && current < offered) filter = kFileFilters[current];
  for (int i = 0; i < offered; ++i) {
    if (i == current) continue;
    if (!filter.empty()) filter += ";;";
    filter += kFileFilters[i];
  }
  const bool chosen =
      IsImport() ? Dialogs().ChooseOpenFile(this, "Import data from", filter, path)
                 : Dialogs().ChooseSaveFile(this, "Save exported data as", filter, path);
  if (!chosen) {
    UpdatePages();
    return;
  }
  // A name chosen without an extension gets the previous name's extension, or ".txt". Setting the
  // edit text fires FileNameEditChange, which picks the file type from that extension before the
  // preview is read.
  if (ExtractFileExt(path).empty()) path += defaultExt;
  fileRadioButton_->setChecked(true);
  fileNameEdit_->setText(PathToQt(path));
  ChangeFileFormatExecute();
  UpdatePages();
}

// Text file format and preview.

void TVdbBatchMoveWizardForm::SetChangeFileFormatEnabled(bool enabled) {
  // The flag feeds the action's enabled check, and the radio buttons are set to match it directly.
  changeFileFormatEnabled_ = enabled;
  changeFileFormat_->setEnabled(enabled);
  for (QRadioButton* bound : {commaRadioButton_, semicolonRadioButton_, customRadioButton_,
                              fieldNamesRadioButton_, allDataRowsRadioButton_})
    bound->setEnabled(enabled);
}

void TVdbBatchMoveWizardForm::ReadPreview() {
  QWidget* page = pageControl_->widget(kTextFileFormatPage);
  // For a file that is not text, or a source that is not a file, the format page is disabled, but
  // the column lists are still rebuilt.
  if (!fileRadioButton_->isChecked() || FileType() != kTextFile) {
    // No text to preview; the other files still give their columns.
    page->setEnabled(false);
    SetChangeFileFormatEnabled(false);
    RebuildColumnLists();
    return;
  }
  // Only an import reads the file: up to kPreviewLines head lines, with empty lines left out. An
  // export preview is filled later by RebuildColumnLists from the table's records.
  if (IsImport()) {
    textFileMemo_->clear();
    const std::string name = FileName();
    std::vector<std::string> memo;
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) {
      bool more = false;
      for (std::string& line : ReadHeadLines(name, kPreviewLines, more))
        if (!line.empty()) memo.push_back(std::move(line));
      if (more) memo.push_back(kCutLine);
    }
    SetMemoLines(textFileMemo_, memo);
    // The guess is made once per file: the user's later choices stand.
    if (!memo.empty() && name != guessedFile_) {
      GuessFormat(memo);
      guessedFile_ = name;
    }
  }
  // Shown when the import file gave no lines or does not exist. For an export, the preview from
  // RebuildColumnLists replaces it.
  if (textFileMemo_->document()->isEmpty()) textFileMemo_->setPlainText(ToQt(kNoPreview));
  page->setEnabled(true);
  SetChangeFileFormatEnabled(true);
  // The custom separator edit is visible only while Custom is checked.
  separatorEdit_->setVisible(customRadioButton_->isChecked());
  RebuildColumnLists();
}

void TVdbBatchMoveWizardForm::GuessFormat(const std::vector<std::string>& lines) {
  // Needs at least one line, and ReadPreview calls it only with a non-empty preview. The separator
  // is guessed from the first line: a comma comes before a semicolon, and anything else chooses
  // Custom. Setting the buttons in code sends no clicked signal, so the guess does not start
  // another preview read.
  const std::string& first = lines[0];
  if (first.find(',') != std::string::npos)
    commaRadioButton_->setChecked(true);
  else if (first.find(';') != std::string::npos)
    semicolonRadioButton_->setChecked(true);
  else
    customRadioButton_->setChecked(true);
  // Quotes are looked for in the second line, which is the first data row when there is a header,
  // or in the first line when it is the only one. A double quote wins over a single one. Example:
  // the lines a;b and "x";1 give a semicolon separator and double quotes.
  const std::string& quoted = lines.size() > 1 ? lines[1] : lines[0];
  if (quoted.find('"') != std::string::npos)
    textQuotesBox_->setCurrentIndex(2);
  else if (quoted.find('\'') != std::string::npos)
    textQuotesBox_->setCurrentIndex(1);
  else
    textQuotesBox_->setCurrentIndex(0);
}

void TVdbBatchMoveWizardForm::ChangeFileFormatExecute() {
  struct Update {
    TVdbBatchMoveWizardForm* form;
    ~Update() { form->UpdatePages(); }
  } update{this};
  // The guard runs UpdatePages after the preview, including when reading it throws.
  ReadPreview();
}

void TVdbBatchMoveWizardForm::SetTextFormat() {
  const std::string custom = FromQt(separatorEdit_->text());
  // With Custom checked and an empty edit the separator is '\0', and Join then puts nothing
  // between the values in the export preview.
  if (commaRadioButton_->isChecked())
    vdbBatchMove_.Separator = ',';
  else if (semicolonRadioButton_->isChecked())
    vdbBatchMove_.Separator = ';';
  else
    vdbBatchMove_.Separator = custom.empty() ? '\0' : custom[0];
  // Box index 0 means no quote, 1 a single quote and 2 a double quote; any other index also means
  // no quote.
  switch (textQuotesBox_->currentIndex()) {
    case 1: vdbBatchMove_.Quote = '\''; break;
    case 2: vdbBatchMove_.Quote = '"'; break;
    default: vdbBatchMove_.Quote = '\0';
  }
  vdbBatchMove_.ColumnNames = fieldNamesRadioButton_->isChecked();
  vdbBatchMove_.CharSet = charsetBox_->currentIndex() == 1 ? tcsOem : tcsAnsi;
}

// Column lists.

void TVdbBatchMoveWizardForm::RebuildColumnLists() {
  SetTextFormat();
  // Every mapping line is replaced by the bare column name, so all assignments are lost whenever
  // the format or the file changes.
  mappingsListBox_->clear();
  FieldDefs& defs = vdbTable_.GetFieldDefs();
  for (int i = 0; i < defs.Count(); ++i) mappingsListBox_->addItem(ToQt(defs.Items(i)->Name()));
  if (mappingsListBox_->count() > 0) mappingsListBox_->setCurrentRow(0);
  sourceNames_.clear();
  // An export has no source columns to list; it only refreshes the text preview.
  if (!IsImport()) {
    ShowExportPreview();
    return;
  }
  // When the function ends, the guard fills the source list from sourceNames_ and updates the
  // buttons. An error while reading the names therefore still leaves the list with the names
  // gathered so far.
  struct Fill {
    TVdbBatchMoveWizardForm* form;
    ~Fill() {
      form->sourceColumnsListBox_->clear();
      form->sourceColumnsListBox_->addItems(ToQt(form->sourceNames_));
      form->UpdateMappingButtons();
    }
  } fill{this};
  ReadSourceNames();
}

void TVdbBatchMoveWizardForm::ShowExportPreview() {
  std::vector<std::string> memo;
  // With the header option on, the first preview line lists the table's field names joined by the
  // chosen separator.
  if (vdbBatchMove_.ColumnNames) {
    std::vector<std::string> names;
    for (int i = 0; i < vdbTable_.FieldCount(); ++i)
      names.push_back(vdbTable_.Fields(i)->FieldName());
    memo.push_back(Join(names, vdbBatchMove_.Separator));
  }
  if (vdbTable_.Active()) {
    // At most kPreviewLines records are stepped through from the first one. The cursor is left on
    // the record after the last one shown, or at the end.
    DataSet::ControlsDisabledScope quiet(vdbTable_);
    int records = 0;
    for (vdbTable_.First(); !vdbTable_.Eof() && records < kPreviewLines; vdbTable_.Next()) {
      std::vector<std::string> values;
      for (int i = 0; i < vdbTable_.FieldCount(); ++i) {
        std::string value = vdbTable_.Fields(i)->Text();
        // With a quote character set, each value is wrapped in it as it stands.
        if (vdbBatchMove_.Quote != '\0') value = vdbBatchMove_.Quote + value + vdbBatchMove_.Quote;
        values.push_back(std::move(value));
      }
      memo.push_back(Join(values, vdbBatchMove_.Separator));
      ++records;
    }
  }
  SetMemoLines(textFileMemo_, memo);
}

void TVdbBatchMoveWizardForm::ReadSourceNames() {
  const std::string name = FileName();
  switch (FileType()) {
    case kTextFile: {
      const std::vector<std::string> values =
          ReadFirstLineItems(name, vdbBatchMove_.Separator, vdbBatchMove_.Quote);
      for (size_t i = 0; i < values.size(); ++i) {
        // Without a header, each value of the first line becomes a label: the first line "7;x"
        // gives "Column #1 (7)" and "Column #2 (x)".
        if (vdbBatchMove_.ColumnNames)
          sourceNames_.push_back(values[i]);
        else
          sourceNames_.push_back(kColumnLabel +
                                 Format("%d (%s)", {static_cast<int>(i + 1), values[i]}));
      }
      break;
    }
    case kDBaseTable: {
      for (std::string& column : ReadDBaseColumnNames(name)) sourceNames_.push_back(std::move(column));
      break;
    }
    case kVdbTable: {
      // A VireoDB source is opened as a second table in the same database and used only for its
      // field names.
      TVdbTable source;
      source.SetDatabaseName(vdbTable_.DatabaseName());
      source.SetTableName(name);
      source.Open();
      for (int i = 0; i < source.FieldCount(); ++i)
        sourceNames_.push_back(source.Fields(i)->FieldName());
      break;
    }
    case kXmlDataPacket:
      // An XML file lists no source columns, and this message is shown each time the lists are
      // rebuilt for an XML import.
      Dialogs().ShowMessage(this, "Import-Format not supported");
      break;
  }
}

void TVdbBatchMoveWizardForm::VdbTableAfterOpen() {
  tableIndexComboBox_->clear();
  IndexDefs& defs = vdbTable_.GetIndexDefs();
  // The definitions are read again, so that the box matches the table just opened.
  defs.Update();
  for (int i = 0; i < defs.Count(); ++i) {
    const IndexDef* def = defs.Items(i);
    // Row i of the box describes index definition i; ProposeIndex and StartButtonClick rely on
    // this. Example: for an index named ByName with fields "Name;Id" and "Id" descending, the row
    // is "Name; -Id (ByName)", with the leading blank trimmed.
    tableIndexComboBox_->addItem(ToQt(Format("%s (%s)", {Trim(IndexBoxLine(*def)), def->Name()})));
  }
  if (tableIndexComboBox_->count() > 0) tableIndexComboBox_->setCurrentIndex(0);
  ProposeIndex();
}

bool TVdbBatchMoveWizardForm::IndexUsable(const IndexDef& def) const {
  // The computed key of an expression index cannot be told apart here.
  if (def.Options() & kIndexExpression) return false;
  // The target names of the assigned rows, read from the same "$n" lines the transfer will use.
  std::vector<std::string> filled;
  for (const std::string& line : TransferMappings()) filled.push_back(TargetOf(line));
  for (const std::string& column : IndexColumnNames(def.Fields())) {
    // A key column that the table lacks also rules the index out.
    const Field* field = vdbTable_.FindField(column);
    // An import never fills a record id.
    if (field == nullptr || field->DataType() == FieldType::AutoInc) return false;
    // Without mapping lines every other column takes the file's column of
    // its number.
    if (!filled.empty() && std::none_of(filled.begin(), filled.end(), [&](const std::string& f) {
          return SameText(f, column);
        }))
      return false;
  }
  return true;
}

void TVdbBatchMoveWizardForm::ProposeIndex() {
  IndexDefs& defs = vdbTable_.GetIndexDefs();
  const int current = tableIndexComboBox_->currentIndex();
  // The user's choice stands while it is usable. Otherwise the first usable index is chosen, and
  // when none is usable the box is left as it was.
  if (current >= 0 && current < defs.Count() && IndexUsable(*defs.Items(current))) return;
  for (int i = 0; i < defs.Count() && i < tableIndexComboBox_->count(); ++i) {
    if (!IndexUsable(*defs.Items(i))) continue;
    tableIndexComboBox_->setCurrentIndex(i);
    return;
  }
}

// Column mapping.

void TVdbBatchMoveWizardForm::ColumnMappingPageShow() {
  // Without a header the labels are column numbers, not names, so only assignment by order is
  // offered.
  if (allDataRowsRadioButton_->isChecked()) {
    sortedAssignRadioButton_->setChecked(true);
    nameAssignRadioButton_->setEnabled(false);
  } else {
    nameAssignRadioButton_->setEnabled(true);
  }
}

void TVdbBatchMoveWizardForm::UpdateMappingButtons() {
  const bool remain = sourceColumnsListBox_->count() > 0;
  assignAllColumnsButton_->setEnabled(remain);
  assignColumnButton_->setEnabled(remain);
  // Keeps a source selected, so that the single assign button has something to move.
  if (remain && sourceColumnsListBox_->currentRow() < 0) sourceColumnsListBox_->setCurrentRow(0);
}

void TVdbBatchMoveWizardForm::AssignColumnButtonClick() {
  const int row = mappingsListBox_->currentRow();
  const int source = sourceColumnsListBox_->currentRow();
  if (row < 0 || source < 0) return;
  const std::string line = ItemText(mappingsListBox_, row);
  const std::string label = ItemText(sourceColumnsListBox_, source);
  // A target that already has a source gives that source back to the end of the source list before
  // taking the new one.
  if (line.find('=') != std::string::npos)
    sourceColumnsListBox_->addItem(ToQt(SourceOf(line)));
  mappingsListBox_->item(row)->setText(ToQt(TargetOf(line) + "=" + label));
  // The target selection moves to the next row, so repeated clicks fill the targets in order.
  if (row + 1 < mappingsListBox_->count()) mappingsListBox_->setCurrentRow(row + 1);
  // takeItem hands the item over, so it is deleted here. The selection then stays on the same
  // source row, or moves to the last row when the removed one was last.
  delete sourceColumnsListBox_->takeItem(source);
  const int count = sourceColumnsListBox_->count();
  if (count > 0) sourceColumnsListBox_->setCurrentRow(source < count ? source : count - 1);
  UpdateMappingButtons();
}

void TVdbBatchMoveWizardForm::AssignAllColumnsButtonClick() {
  if (sourceColumnsListBox_->count() == 0 || mappingsListBox_->count() == 0) return;
  // Each step takes the first remaining source, so target row n gets the nth source label. The
  // loop stops when either list runs out.
  mappingsListBox_->setCurrentRow(0);
  sourceColumnsListBox_->setCurrentRow(0);
  for (int row = 0; row < mappingsListBox_->count() && sourceColumnsListBox_->count() > 0; ++row) {
    mappingsListBox_->setCurrentRow(row);
    AssignColumnButtonClick();
  }
}

void TVdbBatchMoveWizardForm::UnAssignColumnButtonClick() {
  const int row = mappingsListBox_->currentRow();
  if (row < 0) return;
  const std::string line = ItemText(mappingsListBox_, row);
  if (line.find('=') != std::string::npos)
    sourceColumnsListBox_->addItem(ToQt(SourceOf(line)));
  mappingsListBox_->item(row)->setText(ToQt(TargetOf(line)));
  UpdateMappingButtons();
}

void TVdbBatchMoveWizardForm::UnassignAllColumnsButtonClick() {
  // Returned labels go to the end of the source list in target-row order, so their first order is
  // not restored.
  for (int row = 0; row < mappingsListBox_->count(); ++row) {
    mappingsListBox_->setCurrentRow(row);
    UnAssignColumnButtonClick();
  }
}

void TVdbBatchMoveWizardForm::AutoAssignBtnClick() {
  // Starts from nothing assigned, so every source label is back in the list before any matching.
  UnassignAllColumnsButtonClick();
  for (int row = 0; row < mappingsListBox_->count(); ++row) {
    mappingsListBox_->setCurrentRow(row);
    int source = -1;
    if (nameAssignRadioButton_->isChecked()) {
      const std::string target = TargetOf(ItemText(mappingsListBox_, row));
      // Matching by name ignores case and takes the first equal label; a target without one stays
      // unassigned. In order mode, each row takes the first label still left.
      for (int i = 0; i < sourceColumnsListBox_->count() && source < 0; ++i)
        if (SameText(ItemText(sourceColumnsListBox_, i), target)) source = i;
    } else if (sourceColumnsListBox_->count() > 0) {
      source = 0;
    }
    if (source < 0) continue;
    sourceColumnsListBox_->setCurrentRow(source);
    AssignColumnButtonClick();
  }
}

std::vector<std::string> TVdbBatchMoveWizardForm::TransferMappings() const {
  std::vector<std::string> mappings;
  for (int row = 0; row < mappingsListBox_->count(); ++row) {
    const std::string line = ItemText(mappingsListBox_, row);
    const std::string label = SourceOf(line);
    if (label.empty()) continue;
    int column = 0;
    // A label made for a file without a header carries its number, so "Column #3 (12.5)" gives 3.
    // Digits stop being read once the number reaches 100000.
    const size_t mark = label.find(kColumnLabel);
    if (mark != std::string::npos) {
      for (size_t i = mark + std::string(kColumnLabel).size();
           i < label.size() && label[i] >= '0' && label[i] <= '9' && column < 100000; ++i)
        column = column * 10 + (label[i] - '0');
    } else {
      // A named label gives its 1-based place in sourceNames_, so "Price" at index 1 gives 2.
      // Labels found in neither way are left out.
      for (size_t i = 0; i < sourceNames_.size() && column == 0; ++i)
        if (SameText(sourceNames_[i], label)) column = static_cast<int>(i) + 1;
    }
    // Example line: "Amount=$3".
    if (column > 0) mappings.push_back(Format("%s=$%d", {TargetOf(line), column}));
  }
  return mappings;
}

// Transfer.

void TVdbBatchMoveWizardForm::StartButtonClick() {
  vdbBatchMove_.Mappings().Clear();
  for (const std::string& line : TransferMappings()) vdbBatchMove_.Mappings().Add(line);
  vdbBatchMove_.Direction = IsImport() ? bmdImport : bmdExport;
  // No data set is given here; the table was set by SetVdbTable in the constructor.
  vdbBatchMove_.SetDataSet(nullptr);
  vdbBatchMove_.FileName = FileName();
  static constexpr TTableFormat kFormats[] = {tffSDF, tffDBase, tffMyBase, tffVdb};
  vdbBatchMove_.FileType = kFormats[FileType()];
  static constexpr TVdbBatchMode kModes[] = {tbmAppend, tbmCopy, tbmUpdate, tbmAppendUpdate,
                                             tbmDelete};
  // The first checked button among the first four gives the mode. When none of them is checked,
  // the loop stops at 4, which is the delete mode.
  int mode = 0;
  while (mode < 4 && !modeButtons_[mode]->isChecked()) ++mode;
  vdbBatchMove_.Mode = kModes[mode];

  // The searching modes find the target records through the chosen index.
  vdbTable_.SetIndexName("");
  // The index name was just cleared, so append and copy run without an index.
  const int index = tableIndexComboBox_->currentIndex();
  // Modes 2 to 4 (update, append-update, delete) search, and the row of the box picks the
  // definition with the same number.
  const bool searching = mode >= 2;
  if (searching && index >= 0 && index < vdbTable_.GetIndexDefs().Count())
    vdbTable_.SetIndexName(vdbTable_.GetIndexDefs().Items(index)->Name());

  vdbBatchMove_.Filter = FromQt(filterEdit_->text());
  resultMemo_->clear();
  batchMoveProgressBar_->setValue(0);
  // A transfer runs at most once per showing of the page.
  transferred_ = true;
  bool done = false;
  try {
    vdbBatchMove_.Execute();
    resultMemo_->appendPlainText(ToQt("The batch move completed successfully."));
    done = true;
  } catch (...) {
    resultMemo_->appendPlainText(ToQt("An error occured during the batch move:"));
    // The error text is written to the result memo, and the exception goes no further than the
    // wizard.
    resultMemo_->appendPlainText(ToQt(ExceptionMessage(std::current_exception())));
  }
  // A run that failed after it had moved records keeps them: it says so.
  if (done || vdbBatchMove_.MovedCount() > 0)
    resultMemo_->appendPlainText(
        ToQt(Format("%d records have been transfered.", {vdbBatchMove_.MovedCount()})));
  // The batch move's report lines follow the totals, also after a failure.
  for (const std::string& line :
       ImportReportLines(vdbBatchMove_.ImportReport(), vdbBatchMove_.FileType,
                         vdbBatchMove_.MovedCount()))
    resultMemo_->appendPlainText(ToQt(line));
  // With transferred_ set, this disables the Transfer button until the page is entered again.
  UpdatePages();
}

void TVdbBatchMoveWizardForm::TransferPageShow() {
  batchMoveProgressBar_->setValue(0);
  resultMemo_->clear();
  // Entering the transfer page allows one new run.
  transferred_ = false;
}

void RunBatchMoveWizard(QWidget* parent, DialogService& dialogs, const std::string& tableName,
                        const std::string& databaseName) {
  // The form lives on the stack for the modal run; showing it opens the table, and hiding it
  // closes the table again.
  TVdbBatchMoveWizardForm wizard(parent, dialogs);
  wizard.SetTableName(tableName);
  wizard.SetDatabaseName(databaseName);
  dialogs.RunModal(wizard);
}

}  // namespace vdb
