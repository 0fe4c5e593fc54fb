// TFxtBrownieForm: the full-text wizard. It creates or refreshes the
// full-text index of a table in five pages:
//   1 Step1Sheet  refresh the existing index or create a new keyword table
//                 (shown only when the table has a keyword table already)
//   2 Step2Sheet  name of the new keyword table, of the relation column the
//                 table gets, the maximum keyword length (new index only)
//   3 Step3Sheet  the columns to index (string and memo columns)
//   4 Step4Sheet  frequency limit and stop-word file
//   5 Step5Sheet  progress: altering the tables, building the index
// "Finish" on page 5 creates the keyword table and links it to the table
// by a new relation column (new index), then builds the index; the wizard
// closes with OK when it was built.
//
// SetTable prepares the wizard and sets Ready; the caller shows the wizard
// only when it is ready (a table needs an auto-increment column and a string
// or memo column to be indexed). The keyword table the wizard creates is
// owned by the wizard: the caller closes it and reopens the table before
// freeing the wizard.
#pragma once

#include <QStringList>
#include <array>
#include <memory>
#include <string>

#include "design/windows/Form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace vdb {

class TVdbTable;

class TFxtBrownieForm : public Form {
 public:
  enum Page { kStep1 = 0, kStep2, kStep3, kStep4, kStep5, kPageCount };

  TFxtBrownieForm(QWidget* parent, DialogService& dialogs);
  ~TFxtBrownieForm() override;

  void SetTable(TVdbTable* table);
  bool Ready() const { return ready_; }
  bool NewIndex() const { return newIndex_; }
  int ActivePage() const { return activePage_; }
  bool PageVisible(int page) const { return pageVisible_[static_cast<size_t>(page)]; }
  // The keyword table the wizard created (nullptr when none).
  TVdbTable* CreatedKeywordTable() const { return keywordTable_.get(); }

  // Buttons and page handlers.
  void NextBtnClick();
  void PrevBtnClick();
  void CheckButtons();
  void ActionTypeSelectClick();
  void FieldSelectEditExit();
  void InsertBtnClick();
  void InsertAllBtnClick();
  void DeleteBtnClick();
  void DeleteAllBtnClick();
  void SearchBtnClick();
  // The engine's progress while the tables are altered (phase false) or the
  // index is built (phase true); never stops the work.
  void Progress(uint8_t percentDone, bool& stop);

 private:
  void ShowPage(int page);
  void LeavePage(int page);
  void Finish();
  // Creates the keyword table; false (and no table) when creating failed.
  bool CreateKeywordTable();
  // Gives the table its relation column to the keyword table and links it.
  void LinkKeywordTable();
  bool IsColumn(const std::string& name) const;
  // Moves entries between the page-3 lists (all of them, or the selected).
  void MoveEntries(QListWidget* from, QListWidget* to, bool all);

  TVdbTable* table_ = nullptr;
  std::unique_ptr<TVdbTable> keywordTable_;
  bool ready_ = false;
  bool newIndex_ = false;
  std::string keywordTableName_;
  std::string relationField_;
  int maxKeywordLength_ = 20;
  std::string columnList_;
  std::string stopWordFile_;
  int32_t limit_ = 100;
  bool progressPhase_ = false;
  int activePage_ = kStep1;
  std::array<bool, kPageCount> pageVisible_{};

  QPushButton* prevBtn_;
  QPushButton* nextBtn_;
  QPushButton* cancelBtn_;
  QPushButton* helpBtn_;
  QStackedWidget* pages_;
  QLabel* infoLabel_;
  QRadioButton* refreshIndexRBtn_;
  QRadioButton* newIndexRBtn_;
  QLineEdit* tableSelectEdit_;
  QLineEdit* fieldSelectEdit_;
  QSpinBox* maxLengthSpinEdit_;
  QListWidget* columnsListBox_;
  QListWidget* ftFieldsListBox_;
  QSpinBox* upperLimitEdit_;
  QLineEdit* conterWordsFile_;
  QProgressBar* updateProgressBar_;
  QProgressBar* createIndexProgressBar_;
};

}  // namespace vdb
