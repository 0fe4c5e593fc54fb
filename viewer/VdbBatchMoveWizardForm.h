// TVdbBatchMoveWizardForm: the viewer's export and import wizard. It moves
// the records of the table shown in the viewer out to a file (separated
// text, dBase, XML data packet or another table) or into it from one
// (separated text, dBase or another table), collecting the settings on up
// to five pages and handing the work to the batch move component.
//
// Pages, in order: Data Source (direction, file name and type), Text File
// Format (preview of the file, separator, quotes, header line), Column
// Mapping (which source column fills which target column), Batch Move Mode
// and Transfer. Only the pages that apply to the chosen source are visible
// (see UpdatePages); Back and Continue walk the visible ones.
//
// For an import of a text file the wizard previews the file's first lines
// and guesses its separator and quote character from them once per file;
// the user's own choices afterwards stand. The source columns are read from
// the file's first line (text), its column list (dBase) or its fields
// (table).
//
// The transfer runs at most once per showing of the transfer page; its
// outcome or error is written to the page's result memo, and the wizard
// stays open.
//
// Lifetime: created by its caller for one use, given the table and database
// names, shown modally and freed. The wizard's own table component on the
// caller's table is open exactly while the wizard is shown.
#pragma once

#include <string>
#include <vector>

#include "components/VdbBatchMove.h"
#include "components/VdbTable.h"
#include "design/windows/Form.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace vdb {

class IndexDef;

class TVdbBatchMoveWizardForm : public Form {
 public:
  // The pages, in the order of the page control.
  enum Page { kDataSourcePage, kTextFileFormatPage, kColumnMappingPage, kBatchModePage, kTransferPage };
  // The entries of the file type box, in order.
  enum FileKind { kTextFile, kDBaseTable, kXmlDataPacket, kVdbTable };

  TVdbBatchMoveWizardForm(QWidget* parent, DialogService& dialogs);
  ~TVdbBatchMoveWizardForm() override;

  // The caller's table; both are passed on to the wizard's table component.
  void SetTableName(const std::string& name);
  void SetDatabaseName(const std::string& name);
  TVdbTable& VdbTable() { return vdbTable_; }

  // Handlers, as the controls run them.
  void CheckActiveSheets();
  void FileNameEditChange();
  void FileNameEditExit();
  void BrowseButtonClick();
  void ChangeFileFormatExecute();
  void ContinueButtonClick();
  void BackButtonClick();
  void CloseButtonClick();
  void AssignColumnButtonClick();
  void AssignAllColumnsButtonClick();
  void UnAssignColumnButtonClick();
  void UnassignAllColumnsButtonClick();
  void AutoAssignBtnClick();

  // The transfer, from Continue on the transfer page: the settings of the
  // pages go to the batch move, which runs once; its outcome is written to
  // the result memo.
  void StartButtonClick();

  // Page visibility, Back and Continue after any change.
  void UpdatePages();
  // The preview of the text file (or its absence) and, for a text file, the
  // column lists.
  void ReadPreview();
  void RebuildColumnLists();

  // The mapping lines handed to the batch move: "<target>=$<file column>"
  // for every assigned target column.
  std::vector<std::string> TransferMappings() const;

  // The batch move the transfer runs. Its text format (separator, quote,
  // header line, character set) is set from the text-format page whenever
  // the column lists are rebuilt; the rest when the transfer starts.
  const TVdbBatchMove& BatchMove() const { return vdbBatchMove_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* BuildDataSourcePage();
  QWidget* BuildTextFileFormatPage();
  QWidget* BuildColumnMappingPage();
  QWidget* BuildBatchModePage();
  QWidget* BuildTransferPage();

  bool IsImport() const;
  bool SourceValid() const;
  std::string FileName() const;
  FileKind FileType() const;
  // The next (+1) or previous (-1) visible page after `from`, cyclically.
  int NeighbourPage(int from, int step) const;
  void PageChanged();
  void ColumnMappingPageShow();
  void TransferPageShow();
  void SetChangeFileFormatEnabled(bool enabled);
  void GuessFormat(const std::vector<std::string>& lines);
  void SetTextFormat();
  void ShowExportPreview();
  void ReadSourceNames();
  void VdbTableAfterOpen();
  // True when the searching modes can find records through `def`: every
  // key column is one the import fills (a mapped target; without mapping
  // lines any column), none is the record id. An expression index is not
  // proposed.
  bool IndexUsable(const IndexDef& def) const;
  // Keeps the chosen index when usable, else chooses the first usable one
  // (none: the choice stays).
  void ProposeIndex();
  // After every change of the column lists: "<<" and "<" only while sources
  // remain, and a source selected when there is one.
  void UpdateMappingButtons();

  TVdbTable vdbTable_;
  TVdbBatchMove vdbBatchMove_;
  std::string tableName_;
  std::string databaseName_;
  // The source column names (text file: the first line's values).
  std::vector<std::string> sourceNames_;
  // The file whose format was last guessed: a new guess only for another.
  std::string guessedFile_;
  // A transfer ran since the transfer page was last shown.
  bool transferred_ = false;
  bool changeFileFormatEnabled_ = false;

  QTabWidget* pageControl_;
  QPushButton* backButton_;
  QPushButton* continueButton_;
  QPushButton* closeButton_;
  QAction* changeFileFormat_;

  // Data source.
  QRadioButton* exportRadioButton_;
  QRadioButton* importRadioButton_;
  QRadioButton* fileRadioButton_;
  QRadioButton* adoRadioButton_;
  QLineEdit* fileNameEdit_;
  QComboBox* fileTypeComboBox_;
  QWidget* adoControls_[5];
  // Text file format.
  QPlainTextEdit* textFileMemo_;
  QRadioButton* commaRadioButton_;
  QRadioButton* semicolonRadioButton_;
  QRadioButton* customRadioButton_;
  QLineEdit* separatorEdit_;
  QComboBox* textQuotesBox_;
  QComboBox* charsetBox_;
  QRadioButton* fieldNamesRadioButton_;
  QRadioButton* allDataRowsRadioButton_;
  // Column mapping.
  QListWidget* mappingsListBox_;
  QListWidget* sourceColumnsListBox_;
  QPushButton* assignAllColumnsButton_;
  QPushButton* assignColumnButton_;
  QRadioButton* nameAssignRadioButton_;
  QRadioButton* sortedAssignRadioButton_;
  // Batch move mode.
  QRadioButton* modeButtons_[5];  // append, copy, update, append or update, delete
  QComboBox* tableIndexComboBox_;
  QLineEdit* filterEdit_;
  // Transfer.
  QProgressBar* batchMoveProgressBar_;
  QPlainTextEdit* resultMemo_;
};

// Runs the wizard modally on the table `tableName` of the database (or
// directory) `databaseName`, through `dialogs`, and frees it: the viewer's
// transfer command.
void RunBatchMoveWizard(QWidget* parent, DialogService& dialogs, const std::string& tableName,
                        const std::string& databaseName);

}  // namespace vdb
