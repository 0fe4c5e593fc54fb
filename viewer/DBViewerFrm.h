// TDBViewerFrm: the viewer's main window. It shows one table or the result
// of one SQL query in a grid and lets the user browse, sort (IndexBox),
// filter (a condition, or keywords when a full-text table is connected),
// locate and edit records, and maintain the table through the design-time
// dialogs and the viewer's wizards.
//
// Show mode: 0 nothing shown, 1 a query, 2 a table. Before anything new is
// shown the old data set is closed (CloseDataSet); a table or query that
// fails to open shows its message and leaves mode 0, except that a table
// the user opens or reopens, or a query or statement of the SQL dialog,
// that fails leaves what was shown before shown again, and shown already
// behind the box that tells the failure (or that the statement ran). The
// "&Table" menu is enabled exactly in mode 2, the "&Query" menu exactly in
// mode 1.
//
// The window owns its components: the database (its directory is the one of
// the shown table or query), the table, the query, the data source switched
// between them, and the sub-tables (one open table per link or relation
// column of the shown table).
//
// Settings: read from the settings file when the window is created and
// written when it is destroyed (failures to write are ignored): the recent
// tables (at most five) and the refresh period. The refresh timer takes in
// other processes' changes; a tick that comes while one of the window's
// handlers runs (an engine operation, a modal dialog) is skipped, since it
// would enter the engine from within itself. A tick never posts or drops
// the user's edit: the shown data set's refresh waits while a grid cell is
// being typed into and while a record is in edit state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/DataSet.h"
#include "components/StringList.h"
#include "design/windows/Form.h"
#include "viewer/RecentTables.h"
#include "viewer/SubTableCollection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class QWidget;

namespace vdb {

class DataSet;
class DataSource;
class TfLDbGrid;
class TDataNavigator;
class TVdbDatabase;
class TVdbQuery;
class TVdbTable;

// The names of a list of zero-ended names in `list`, which holds `size`
// bytes; the list ends at an empty name or at the end of the bytes, and a
// name cut by that end is taken as far as it goes. Nothing past `size`
// bytes is read.
std::vector<std::string> ZeroEndedNames(const char* list, size_t size);

class TDBViewerFrm : public Form {
 public:
  static constexpr const char* kTitle = "VireoDB Viewer";
  static constexpr int kStatusPanels = 5;

  // `settingsFile`: the settings INI (the program's is beside its
  // executable, see SettingsFileOf).
  TDBViewerFrm(QWidget* parent, DialogService& dialogs, std::string settingsFile);
  // Closes what is shown and writes the settings.
  ~TDBViewerFrm() override;

  // The program's arguments: joined with single blanks and trimmed, they
  // name the table to show (nothing happens when they are empty).
  void OpenFromCommandLine(const std::vector<std::string>& args);

  uint8_t ShowMode() const { return showMode_; }
  void CloseDataSet();
  void ShowDataSet(uint8_t newMode);

  // Components.
  TVdbDatabase& UserDatabase() { return *userDatabase_; }
  TVdbTable& UserVdbTable() { return *userVdbTable_; }
  TVdbQuery& UserVdbQuery() { return *userVdbQuery_; }
  DataSource& VdbDataSource() { return *vdbDataSource_; }
  const TSubTableCollection& SubTables() const { return subTables_; }
  QTimer* RefreshTimer() const { return refreshTimer_; }
  TfLDbGrid* Grid() const { return grid_; }

  // Recent tables.
  const std::vector<std::string>& RecentTableList() const { return recent_.Items(); }
  void AddRecentTable(const std::string& name);
  void RecentTableMItemClick(const std::string& caption);

  // Handlers of the controls.
  void IndexBoxSelect();
  void LocateBtnClick();
  void FilterCheckBoxClick();
  void FilterEditChange();
  void RefreshStatusBar();
  std::string StatusPanel(int index) const;
  // A tick of the refresh timer: takes in other processes' changes and
  // returns true, or returns false when the tick is skipped (a handler of
  // the window or a modal box is running).
  bool RefreshTimerExecute();

  // Actions.
  void OpenTableActExecute();
  void NewTableActExecute();
  void AlterTableActExecute();
  void IndexManagerActExecute();
  void FulltextIndexActExecute();
  void EmptyTableActExecute();
  void DeleteTableActExecute();
  void RenameTableActExecute();
  void TransferActExecute();
  void InfoActExecute();
  void OpenQueryActExecute();
  void SaveQueryActExecute();
  void NewQueryActExecute();
  void EditQueryActExecute();
  // The SQL dialog with `directory` and `sql` (none: the dialog's own
  // text), until a query it gives opens or the user cancels.
  void EditQuery(const std::string& directory, const std::optional<std::string>& sql);
  // Closes what is shown and shows nothing (show mode 0).
  void CloseActExecute();
  void ExitActExecute();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Closing the window (its title-bar button) with a pending edit asks
  // first (see SettlePendingEdit); "stay" keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Marks a handler of the window as running for its lifetime.
  class BusyScope;
  // Keeps the status bar on the shown data set's count and record number.
  class StatusLink;

  // What the window shows: enough to show it again after it was closed.
  struct ShownState {
    uint8_t mode = 0;
    std::string directory;
    std::string tableName;
    std::string indexName;
    std::string password;  // the table's own, as its component holds it
    int32_t key = 0;
    StringList sql;
    Bookmark position;  // empty: the first record
  };
  ShownState Shown();
  // Shows `state` again (the current record and the order included, as far
  // as they still exist).
  void Reshow(const ShownState& state);

  void CreateControls();
  void CreateMenus();
  QAction* Act(const char* name, const std::string& caption, void (TDBViewerFrm::*handler)(),
               bool (TDBViewerFrm::*enabledWhen)() const = nullptr);
  void ReadSettings();
  void WriteSettings() noexcept;
  void UpdateRecentMenu();
  void UserVdbTableAfterOpen();
  void UserVdbQueryAfterOpen();
  void ConnectFTTable();
  // A box for the user: its text and kind.
  struct Notice {
    std::string text;
    BoxKind kind = BoxKind::Information;
  };
  // ShowDataSet without its box: what there is to tell (the statement that
  // ran, the error of an opening that failed) is returned, so that the
  // caller can show again what was shown before, behind the box.
  std::optional<Notice> OpenDataSet(uint8_t newMode);
  void Tell(const std::optional<Notice>& notice);
  // Closes what is shown and opens the table at `fileName`; what there is
  // to tell is returned (see OpenDataSet).
  std::optional<Notice> ShowTable(const std::string& fileName);
  // ShowTable for the user's Open and Reopen: a table that fails to open
  // leaves what was shown before on the window.
  void ShowOtherTable(const std::string& fileName);
  void ReopenTable();
  DataSet* CurrentDataSet() const;
  // Before the window closes: a record with changes that are not posted
  // (or a cell being typed) is posted or dropped as the user answers; false
  // when the window is to stay open (the user's choice, or a post that
  // failed and said why).
  bool SettlePendingEdit();

  // The dialogs the actions run; each returns whether the user confirmed
  // (the table designer: whether it wrote the table).
  bool RunTableDesigner(bool newTable);
  // Shows the full-text wizard when the table can be indexed; true when it
  // built the index (the shown table is closed then).
  bool RunFullTextWizard();
  void RunTransferWizard();

  // The grid's column set-up after an opening and its field windows.
  void GridSetupColumns();
  void GridCloseFieldWindows();

  bool IsDSOpenUpdate() const { return showMode_ != 0; }
  bool IsTableUpdate() const { return showMode_ == 2; }
  bool IsQueryUpdate() const { return showMode_ == 1; }

  std::string settingsFile_;
  uint8_t showMode_ = 0;
  int refreshSeconds_ = 5;
  int busy_ = 0;
  RecentTables recent_;

  std::unique_ptr<TVdbDatabase> userDatabase_;
  std::unique_ptr<TVdbTable> userVdbTable_;
  std::unique_ptr<TVdbQuery> userVdbQuery_;
  std::unique_ptr<DataSource> vdbDataSource_;
  TSubTableCollection subTables_;
  std::unique_ptr<StatusLink> statusLink_;  // on vdbDataSource_, goes before it

  // Qt children of the form.
  QMenuBar* mainMenu_ = nullptr;
  QMenu* dataSetMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QMenu* tableMenu_ = nullptr;
  QMenu* queryMenu_ = nullptr;
  TDataNavigator* navigator_ = nullptr;
  QComboBox* indexBox_ = nullptr;
  QComboBox* fieldBox_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QPushButton* locateBtn_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QCheckBox* filterCheckBox_ = nullptr;
  QComboBox* filterTypeComboBox_ = nullptr;
  QWidget* panel3_ = nullptr;
  TfLDbGrid* grid_ = nullptr;
  QLabel* statusPanels_[kStatusPanels] = {};
  QTimer* refreshTimer_ = nullptr;
};

}  // namespace vdb
