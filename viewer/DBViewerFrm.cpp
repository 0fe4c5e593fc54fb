#include "viewer/DBViewerFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/FieldDefs.h"
#include "components/FileNames.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/IndexDefs.h"
#include "components/StringList.h"
#include "components/TableMessages.h"
#include "components/TextConversions.h"
#include "components/VdbDatabase.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/About.h"
#include "design/IndexManager.h"
#include "design/TableDesigner.h"
#include "design/VdbIndexTable.h"
#include "design/windows/DataNavigator.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbEng.h"
#include "viewer/VdbBatchMoveWizardForm.h"
#include "viewer/FxtBrownieForm.h"
#include "viewer/IndexLine.h"
#include "viewer/fLDbGrid.h"
#include "viewer/QueryFile.h"
#include "viewer/EditSQLFrm.h"
#include "viewer/ViewerSettings.h"

namespace vdb {

namespace {

constexpr const char* kDatabaseName = "VireoDBData";
constexpr const char* kTableFilter = "Vdb Table (*.dat)";
constexpr const char* kQueryFilter = "SQL Query (*.sql)";
constexpr const char* kPendingEditQuestion =
    "The current record has changes that are not posted. Post them before closing?\n"
    "No drops them; Cancel keeps the window open.";

// The override cursor for its lifetime.
class WaitCursor {
 public:
  explicit WaitCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(QCursor(shape)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A path for a menu caption: '&' would mark a mnemonic.
QString MenuCaption(const std::string& path) {
  return PathToQt(path).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The first word of an SQL text, past blanks and comments ("//" to the end
// of the line, "/*" to "*/").
std::string FirstSqlWord(const std::string& sql) {
  size_t at = 0;
  while (at < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[at]);
    if (c <= ' ') {
      ++at;
    } else if (sql.compare(at, 2, "//") == 0) {
      const size_t end = sql.find('\n', at);
      at = end == std::string::npos ? sql.size() : end + 1;
    } else if (sql.compare(at, 2, "/*") == 0) {
      const size_t end = sql.find("*/", at + 2);
      at = end == std::string::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  size_t end = at;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  return sql.substr(at, end - at);
}

// What a statement `sql` did to the records it counts: an INSERT added
// them, a DELETE deleted them, anything else changed them.
const char* StatementVerb(const std::string& sql) {
  const std::string word = FirstSqlWord(sql);
  if (SameText(word, "INSERT")) return "added";
  return SameText(word, "DELETE") ? "deleted" : "changed";
}

// What the window says of a statement `sql` that ran without a result set
// and added, changed or deleted `rows` records.
std::string StatementRunText(const std::string& sql, int rows) {
  const char* done = StatementVerb(sql);
  return rows == 1 ? Format("The statement was executed: 1 record %s.", {done})
                   : Format("The statement was executed: %d records %s.", {rows, done});
}

// What the window adds to the error of a statement `sql` refused part way:
// the `rows` records it added, changed or deleted before the refusal stay so.
std::string StatementRefusedText(const std::string& sql, int rows) {
  const char* done = StatementVerb(sql);
  return rows == 1 ? Format("Before it was refused, the statement %s 1 record; it stays %s.",
                            {done, done})
                   : Format("Before it was refused, the statement %s %d records; they stay %s.",
                            {done, rows, done});
}

// The error `text` of opening `sql`: a statement that is no query (its
// first word is not SELECT) failed executing, not opening a query.
std::string StatementErrorText(const std::string& sql, const std::string& text) {
  const std::string opening = std::string(msg::SOpeningQuery) + ":";
  if (SameText(FirstSqlWord(sql), "SELECT") || text.rfind(opening, 0) != 0) return text;
  return std::string(msg::SExecutingSql) + text.substr(std::string(msg::SOpeningQuery).size());
}

std::string WithTrailingSlash(const std::string& dir) {
  return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

}  // namespace

class TDBViewerFrm::BusyScope {
 public:
  explicit BusyScope(TDBViewerFrm& form) : form_(form) { ++form_.busy_; }
  ~BusyScope() { --form_.busy_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TDBViewerFrm& form_;
};

// Records that change without a scroll (a post, a deletion, another order,
// a refresh) change the count and the record number too.
class TDBViewerFrm::StatusLink : public DataLink {
 public:
  explicit StatusLink(TDBViewerFrm& form) : form_(form) {}
  ~StatusLink() override { SetDataSource(nullptr); }

 protected:
  void ActiveChanged() override { form_.RefreshStatusBar(); }
  void DataSetChanged() override { form_.RefreshStatusBar(); }
  // A scroll is followed by AfterScroll, which refreshes the status bar.
  void DataSetScrolled(int) override {}

 private:
  TDBViewerFrm& form_;
};

// ---------------------------------------------------------------------------
// Creation and destruction.

TDBViewerFrm::TDBViewerFrm(QWidget* parent, DialogService& dialogs, std::string settingsFile)
    : Form(parent, dialogs, "DBViewerFrm"),
      settingsFile_(std::move(settingsFile)),
      userDatabase_(std::make_unique<TVdbDatabase>()),
      userVdbTable_(std::make_unique<TVdbTable>()),
      userVdbQuery_(std::make_unique<TVdbQuery>()),
      vdbDataSource_(std::make_unique<DataSource>()) {
  setWindowFlag(Qt::Window);
  userDatabase_->SetName("UserDatabase");
  userDatabase_->SetDatabaseName(kDatabaseName);
  userVdbTable_->SetName("UserVdbTable");
  userVdbTable_->SetDatabaseName(kDatabaseName);
  userVdbTable_->SetTableLevel(3);
  userVdbTable_->SetFilterType(TVdbFilterType::tftCondition);
  userVdbTable_->AfterOpen = [this](DataSet&) { UserVdbTableAfterOpen(); };
  userVdbTable_->AfterScroll = [this](DataSet&) { RefreshStatusBar(); };
  userVdbQuery_->SetName("UserVdbQuery");
  userVdbQuery_->SetDatabaseName(kDatabaseName);
  userVdbQuery_->RequestLive = true;
  userVdbQuery_->UniDirectional = false;
  userVdbQuery_->AfterOpen = [this](DataSet&) { UserVdbQueryAfterOpen(); };
  userVdbQuery_->AfterScroll = [this](DataSet&) { RefreshStatusBar(); };
  vdbDataSource_->SetName("VdbDataSource");
  vdbDataSource_->SetDataSet(userVdbTable_.get());

  CreateControls();
  CreateMenus();
  SetCaption(kTitle);
  resize(900, 560);

  ReadSettings();
  grid_ = new TfLDbGrid(panel3_, dialogs);
  grid_->setObjectName(QStringLiteral("Grid"));
  panel3_->layout()->addWidget(grid_);
  grid_->SetDataSource(vdbDataSource_.get());
  statusLink_ = std::make_unique<StatusLink>(*this);
  statusLink_->SetDataSource(vdbDataSource_.get());
  ShowDataSet(0);
  filterEdit_->setFocus();
}

TDBViewerFrm::~TDBViewerFrm() {
  refreshTimer_->stop();
  try {
    CloseDataSet();
  } catch (...) {
    // Closing at exit: nothing is left to show the error in.
  }
  WriteSettings();
  // The data-aware controls follow the data source, which goes before the
  // form's children do.
  delete grid_;
  grid_ = nullptr;
  delete navigator_;
  navigator_ = nullptr;
}

void TDBViewerFrm::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("Panel1"));
  auto* grid = new QGridLayout(top);
  grid->setContentsMargins(6, 4, 6, 4);
  navigator_ = new TDataNavigator(top, Dialogs());
  navigator_->setObjectName(QStringLiteral("DBNavigator1"));
  navigator_->SetDataSource(vdbDataSource_.get());
  grid->addWidget(navigator_, 0, 0, 1, 8);

  auto label = [&](const char* name, const char* text, QWidget* buddy, int row, int col) {
    auto* l = new QLabel(ToQt(text), top);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    grid->addWidget(l, row, col);
    grid->addWidget(buddy, row + 1, col);
  };
  indexBox_ = new QComboBox(top);
  indexBox_->setObjectName(QStringLiteral("IndexBox"));
  indexBox_->setMinimumWidth(160);
  label("IndexLabel", "Sorting Order", indexBox_, 1, 0);
  fieldBox_ = new QComboBox(top);
  fieldBox_->setObjectName(QStringLiteral("FieldBox"));
  fieldBox_->setMinimumWidth(120);
  label("FieldLabel", "Field", fieldBox_, 1, 1);
  searchEdit_ = new QLineEdit(top);
  searchEdit_->setObjectName(QStringLiteral("SearchEdit"));
  searchEdit_->setMaxLength(32767);
  label("SearchLabel", "Search Value", searchEdit_, 1, 2);
  locateBtn_ = new QPushButton(ToQt("Locate"), top);
  locateBtn_->setObjectName(QStringLiteral("LocateBtn"));
  grid->addWidget(locateBtn_, 2, 3);
  filterEdit_ = new QLineEdit(top);
  filterEdit_->setObjectName(QStringLiteral("FilterEdit"));
  filterEdit_->setMaxLength(32767);
  label("FilterLabel", "Filter", filterEdit_, 1, 4);
  grid->setColumnStretch(4, 1);
  filterCheckBox_ = new QCheckBox(ToQt("Activate"), top);
  filterCheckBox_->setObjectName(QStringLiteral("FilterCheckBox"));
  grid->addWidget(filterCheckBox_, 2, 5);
  filterTypeComboBox_ = new QComboBox(top);
  filterTypeComboBox_->setObjectName(QStringLiteral("FilterTypeComboBox"));
  // Entry 0 filters by a condition, any later one by keywords of the
  // connected full-text table.
  filterTypeComboBox_->addItems({ToQt("Condition"), ToQt("Keywords")});
  label("FilterTypeLabel", "Filter Type", filterTypeComboBox_, 1, 6);
  layout->addWidget(top);

  panel3_ = new QWidget(this);
  panel3_->setObjectName(QStringLiteral("Panel3"));
  auto* panelLayout = new QVBoxLayout(panel3_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel3_, 1);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("StatusBar1"));
  status->setSizeGripEnabled(false);
  for (int i = 0; i < kStatusPanels; ++i) {
    statusPanels_[i] = new QLabel(status);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(60);
    status->addWidget(statusPanels_[i], i == kStatusPanels - 1 ? 1 : 0);
  }
  statusPanels_[0]->setText(ToQt("Records"));
  statusPanels_[2]->setText(ToQt("RecNo"));
  layout->addWidget(status);

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setObjectName(QStringLiteral("RefreshTimer"));

  // Every handler runs guarded and marks the window busy.
  auto handle = [this](auto* sender, auto signal, void (TDBViewerFrm::*handler)()) {
    On(sender, signal, [this, handler] {
      BusyScope busy(*this);
      (this->*handler)();
    });
  };
  handle(indexBox_, &QComboBox::activated, &TDBViewerFrm::IndexBoxSelect);
  handle(locateBtn_, &QPushButton::clicked, &TDBViewerFrm::LocateBtnClick);
  handle(searchEdit_, &QLineEdit::returnPressed, &TDBViewerFrm::LocateBtnClick);
  handle(filterEdit_, &QLineEdit::textChanged, &TDBViewerFrm::FilterEditChange);
  handle(filterCheckBox_, &QCheckBox::toggled, &TDBViewerFrm::FilterCheckBoxClick);
  // Enter in the search box locates (above), Enter in the filter box applies
  // the filter; no button of the window is pressed by Enter (the window is a
  // dialog, whose push buttons would otherwise become its default button).
  On(filterEdit_, &QLineEdit::returnPressed, [this] {
    if (filterCheckBox_->isEnabled()) filterCheckBox_->setChecked(true);
  });
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  On(refreshTimer_, &QTimer::timeout, [this] { RefreshTimerExecute(); });
}

QAction* TDBViewerFrm::Act(const char* name, const std::string& caption,
                           void (TDBViewerFrm::*handler)(),
                           bool (TDBViewerFrm::*enabledWhen)() const) {
  std::function<bool()> when;
  if (enabledWhen) when = [this, enabledWhen] { return (this->*enabledWhen)(); };
  return MakeAction(
      name, caption,
      [this, handler] {
        BusyScope busy(*this);
        (this->*handler)();
      },
      std::move(when));
}

void TDBViewerFrm::CreateMenus() {
  QAction* newTable = Act("NewTableAct", "&Table...", &TDBViewerFrm::NewTableActExecute);
  QAction* newQuery = Act("NewQueryAct", "&Query...", &TDBViewerFrm::NewQueryActExecute);
  QAction* openTable = Act("OpenTableAct", "&Table...", &TDBViewerFrm::OpenTableActExecute);
  QAction* openQuery = Act("OpenQueryAct", "&Query...", &TDBViewerFrm::OpenQueryActExecute);
  QAction* close = Act("CloseAct", "&Close", &TDBViewerFrm::CloseActExecute,
                       &TDBViewerFrm::IsDSOpenUpdate);
  QAction* exit = Act("ExitAct", "E&xit", &TDBViewerFrm::ExitActExecute);
  QAction* alter = Act("AlterTableAct", "&Alter Table...", &TDBViewerFrm::AlterTableActExecute,
                       &TDBViewerFrm::IsTableUpdate);
  QAction* indexes = Act("IndexManagerAct", "&Indexes...", &TDBViewerFrm::IndexManagerActExecute,
                         &TDBViewerFrm::IsTableUpdate);
  QAction* fulltext = Act("FulltextIndexAct", "&Create Fulltext Index...",
                          &TDBViewerFrm::FulltextIndexActExecute, &TDBViewerFrm::IsTableUpdate);
  QAction* empty = Act("EmptyTableAct", "&Empty Table...", &TDBViewerFrm::EmptyTableActExecute,
                       &TDBViewerFrm::IsTableUpdate);
  QAction* drop = Act("DeleteTableAct", "&Delete Table...", &TDBViewerFrm::DeleteTableActExecute,
                      &TDBViewerFrm::IsTableUpdate);
  QAction* rename = Act("RenameTableAct", "&Rename Table...",
                        &TDBViewerFrm::RenameTableActExecute, &TDBViewerFrm::IsTableUpdate);
  QAction* transfer = Act("TransferAct", "&Export/Import Records ...",
                          &TDBViewerFrm::TransferActExecute);
  QAction* editQuery = Act("EditQueryAct", "&Edit Query...", &TDBViewerFrm::EditQueryActExecute,
                           &TDBViewerFrm::IsQueryUpdate);
  QAction* saveQuery = Act("SaveQueryAct", "&Save Query...", &TDBViewerFrm::SaveQueryActExecute,
                           &TDBViewerFrm::IsQueryUpdate);
  QAction* info = Act("InfoAct", "&Info...", &TDBViewerFrm::InfoActExecute);

  // Actions without a menu item.
  MakeAction(
      "SortByAct", "&Sort by...",
      [this] {
        indexBox_->setFocus();
        indexBox_->showPopup();
      },
      [this] { return IsTableUpdate(); });
  MakeAction(
      "FilterAct", "Activate Filter",
      [this] { filterCheckBox_->setChecked(!filterCheckBox_->isChecked()); },
      [this] { return IsDSOpenUpdate(); });
  Act("LocateAct", "Locate ...", &TDBViewerFrm::LocateBtnClick, &TDBViewerFrm::IsDSOpenUpdate);
  Act("RefreshStatusBarAct", "RefreshStatusBarAct", &TDBViewerFrm::RefreshStatusBar);
  MakeAction("SetFilterAct", "SetFilterAct", [] {});

  mainMenu_ = new QMenuBar(this);
  mainMenu_->setObjectName(QStringLiteral("MainMenu1"));
  layout()->setMenuBar(mainMenu_);

  dataSetMenu_ = mainMenu_->addMenu(ToQt("&DataSet"));
  dataSetMenu_->setObjectName(QStringLiteral("DataSetMItem"));
  QMenu* newMenu = dataSetMenu_->addMenu(ToQt("New"));
  newMenu->setObjectName(QStringLiteral("NewMItem"));
  newMenu->addAction(newTable);
  newMenu->addAction(newQuery);
  QMenu* openMenu = dataSetMenu_->addMenu(ToQt("&Open"));
  openMenu->setObjectName(QStringLiteral("OpenMItem"));
  openMenu->addAction(openTable);
  openMenu->addAction(openQuery);
  recentMenu_ = dataSetMenu_->addMenu(ToQt("&Reopen"));
  recentMenu_->setObjectName(QStringLiteral("RecentTableMItem"));
  dataSetMenu_->addAction(close);
  dataSetMenu_->addSeparator();
  dataSetMenu_->addAction(exit);

  tableMenu_ = mainMenu_->addMenu(ToQt("&Table"));
  tableMenu_->setObjectName(QStringLiteral("TableMItem"));
  for (QAction* a : {alter, indexes, fulltext, empty, drop, rename}) tableMenu_->addAction(a);
  tableMenu_->addSeparator();
  tableMenu_->addAction(transfer);

  queryMenu_ = mainMenu_->addMenu(ToQt("&Query"));
  queryMenu_->setObjectName(QStringLiteral("QueryMItem"));
  queryMenu_->addAction(editQuery);
  queryMenu_->addAction(saveQuery);

  QMenu* help = mainMenu_->addMenu(ToQt("&Help"));
  help->setObjectName(QStringLiteral("HelpMItem"));
  help->addAction(info);
}

void TDBViewerFrm::keyPressEvent(QKeyEvent* event) {
  // A main window does not close on Escape.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  Form::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Settings and the recent tables.

void TDBViewerFrm::ReadSettings() {
  ViewerSettings settings;
  try {
    settings = ReadViewerSettings(settingsFile_);
  } catch (...) {
    settings = ViewerSettings();
  }
  recent_.Assign(settings.recentTables);
  refreshSeconds_ = settings.refreshSeconds;
  UpdateRecentMenu();
  // In 64 bits: a large period would overflow the milliseconds.
  const int64_t interval = std::min<int64_t>(int64_t{refreshSeconds_} * 1000, INT_MAX);
  if (interval > 0) {
    refreshTimer_->setInterval(static_cast<int>(interval));
    refreshTimer_->start();
  } else {
    refreshTimer_->stop();
  }
}

void TDBViewerFrm::WriteSettings() noexcept {
  try {
    ViewerSettings settings;
    settings.refreshSeconds = refreshSeconds_;
    settings.recentTables = recent_.Items();
    WriteViewerSettings(settingsFile_, settings);
  } catch (...) {
    // A settings file that cannot be written is left as it is.
  }
}

void TDBViewerFrm::AddRecentTable(const std::string& name) {
  recent_.Add(name);
  UpdateRecentMenu();
}

void TDBViewerFrm::UpdateRecentMenu() {
  recentMenu_->clear();
  for (const std::string& name : recent_.Items()) {
    QAction* item = recentMenu_->addAction(MenuCaption(name));
    On(item, &QAction::triggered, [this, name] {
      BusyScope busy(*this);
      RecentTableMItemClick(name);
    });
  }
  recentMenu_->menuAction()->setVisible(!recent_.Empty());
}

void TDBViewerFrm::RecentTableMItemClick(const std::string& caption) { ShowOtherTable(caption); }

// ---------------------------------------------------------------------------
// Showing and closing.

DataSet* TDBViewerFrm::CurrentDataSet() const { return vdbDataSource_->GetDataSet(); }

void TDBViewerFrm::OpenFromCommandLine(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += (joined.empty() ? "" : " ") + arg;
  joined = Trim(joined);
  if (joined.empty()) return;
  BusyScope busy(*this);
  Guarded([&] { Tell(ShowTable(joined)); });
}

void TDBViewerFrm::ShowOtherTable(const std::string& fileName) {
  // A table that fails to open leaves what was shown before on the window,
  // unless it was that table; it is back before the error is shown.
  const ShownState before = Shown();
  const std::string shown =
      WithTrailingSlash(userDatabase_->Directory()) + userVdbTable_->TableName();
  const std::optional<Notice> notice = ShowTable(fileName);
  if (showMode_ != 2 && before.mode != 0 &&
      (before.mode != 2 || RecentTables::Spelling(shown) != RecentTables::Spelling(fileName)))
    Reshow(before);
  Tell(notice);
}

std::optional<TDBViewerFrm::Notice> TDBViewerFrm::ShowTable(const std::string& fileName) {
  CloseDataSet();
  // Another table brings no password along: its own is asked for when it
  // opens (the password handler keeps what the user typed).
  if (WithTrailingSlash(userDatabase_->Directory()) + userVdbTable_->TableName() !=
      WithTrailingSlash(ExtractFilePath(fileName)) + FileNameOf(fileName)) {
    userVdbTable_->Password.clear();
    userVdbTable_->Key = 0;
  }
  userDatabase_->SetDirectory(ExtractFilePath(fileName));
  userVdbTable_->SetTableName(FileNameOf(fileName));
  return OpenDataSet(2);
}

void TDBViewerFrm::CloseDataSet() {
  // A pending edit is settled first (posted, as moving on posts it): a
  // post that is refused stops the closing with the window as it was.
  if (CurrentDataSet()->Active()) CurrentDataSet()->CheckBrowseMode();
  fieldBox_->clear();
  GridCloseFieldWindows();
  filterCheckBox_->setChecked(false);
  DataSet* ds = CurrentDataSet();
  ds->SetFilter("");
  filterEdit_->clear();
  userVdbTable_->SetFullTextTable(nullptr);
  ds->Close();
  subTables_.Clear();
  RefreshStatusBar();
}

void TDBViewerFrm::ShowDataSet(uint8_t newMode) { Tell(OpenDataSet(newMode)); }

void TDBViewerFrm::Tell(const std::optional<Notice>& notice) {
  if (notice) Dialogs().ShowMessage(this, notice->text, notice->kind);
}

std::optional<TDBViewerFrm::Notice> TDBViewerFrm::OpenDataSet(uint8_t newMode) {
  std::optional<Notice> notice;
  showMode_ = newMode;
  filterTypeComboBox_->setCurrentIndex(0);
  filterTypeComboBox_->setEnabled(false);
  userVdbTable_->SetFilterType(TVdbFilterType::tftCondition);
  {
    const QSignalBlocker block(indexBox_);
    indexBox_->setCurrentIndex(0);
  }
  userVdbTable_->SetIndexName("");
  try {
    if (showMode_ == 1) {
      vdbDataSource_->SetDataSet(userVdbQuery_.get());
      const WaitCursor wait(Qt::BusyCursor);
      userVdbQuery_->Open();
      GridSetupColumns();
    } else if (showMode_ == 2) {
      vdbDataSource_->SetDataSet(userVdbTable_.get());
      const WaitCursor wait(Qt::WaitCursor);
      subTables_.Load(*userVdbTable_);
      userVdbTable_->Open();
      GridSetupColumns();
      ConnectFTTable();
    }
  } catch (const ENoResultSet&) {
    // An INSERT, UPDATE or DELETE ran; it has no rows to show.
    notice = Notice{StatementRunText(userVdbQuery_->SQL().Text(), userVdbQuery_->RowsAffected()),
                    BoxKind::Information};
    showMode_ = 0;
  } catch (const AbortError&) {
    // Stopped by the user (a password prompt cancelled): nothing to tell.
    showMode_ = 0;
  } catch (const std::exception& e) {
    // A table or query that cannot be opened (missing, in use, damaged), or
    // a statement refused (told as a statement's execution), which tells
    // what it changed before it was refused.
    std::string text = e.what();
    if (showMode_ == 1) text = StatementErrorText(userVdbQuery_->SQL().Text(), text);
    if (showMode_ == 1 && userVdbQuery_->RowsAffected() > 0)
      text += "\n" + StatementRefusedText(userVdbQuery_->SQL().Text(), userVdbQuery_->RowsAffected());
    notice = Notice{std::move(text), BoxKind::Error};
    showMode_ = 0;
  }
  searchEdit_->clear();
  filterCheckBox_->setChecked(false);
  filterCheckBox_->setEnabled(false);
  SetCaption(kTitle);
  indexBox_->setEnabled(true);
  if (!CurrentDataSet()->Active()) {
    fieldBox_->clear();
    showMode_ = 0;
  } else if (showMode_ == 2) {
    SetCaption(std::string(kTitle) + " - " + userVdbTable_->TableName());
    AddRecentTable(WithTrailingSlash(userDatabase_->Directory()) + userVdbTable_->TableName());
  } else if (showMode_ == 1) {
    SetCaption(std::string(kTitle) + " - Query");
    indexBox_->setEnabled(false);
  }
  queryMenu_->setEnabled(showMode_ == 1);
  tableMenu_->setEnabled(showMode_ == 2);
  RefreshStatusBar();
  return notice;
}

std::vector<std::string> ZeroEndedNames(const char* list, size_t size) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < size && list[at] != '\0') {
    const size_t length = strnlen(list + at, size - at);
    names.emplace_back(list + at, length);
    at += length + 1;
  }
  return names;
}

void TDBViewerFrm::ConnectFTTable() {
  userVdbTable_->SetFullTextTable(nullptr);
  char buffer[1024] = {};
  if (VdbRltnFullTextIndexGetIndexNames(userVdbTable_->RelationHandle(), buffer, 1023) != 0)
    return;
  // The keyword tables: names without extension, each ended by a zero byte.
  const std::vector<std::string> names = ZeroEndedNames(buffer, sizeof buffer);
  for (int i = 0; i < subTables_.Count(); ++i) {
    TVdbTable& sub = subTables_.Items(i);
    const std::string file = FileNameOf(sub.TableName());
    const std::string stem = file.substr(0, file.size() - ExtractFileExt(file).size());
    if (std::find(names.begin(), names.end(), stem) == names.end()) continue;
    userVdbTable_->SetFullTextTable(&sub);
    filterTypeComboBox_->setEnabled(true);
    return;
  }
  // A relation column's sub-table is its relation table, not the keyword
  // table it leads to: the first keyword table is opened as a sub-table of
  // its own.
  if (names.empty()) return;
  TVdbTable& keywords = subTables_.Add();
  try {
    keywords.SetDatabaseName(userVdbTable_->DatabaseName());
    keywords.SetTableName(names.front());
    keywords.Open();
  } catch (const std::exception&) {
    subTables_.Delete(subTables_.Count() - 1);
    return;
  }
  userVdbTable_->SetFullTextTable(&keywords);
  filterTypeComboBox_->setEnabled(true);
}

void TDBViewerFrm::UserVdbTableAfterOpen() {
  {
    const QSignalBlocker block(indexBox_);
    indexBox_->clear();
    indexBox_->addItem(ToQt("(None)"));
    // The entry of the order in force (a reopened table keeps its index).
    IndexDefs& defs = userVdbTable_->GetIndexDefs();
    int current = 0;
    for (int i = 0; i < defs.Count(); ++i) {
      indexBox_->addItem(ToQt(IndexBoxLine(*defs.Items(i))));
      if (current == 0 && !userVdbTable_->IndexName().empty() &&
          SameText(defs.Items(i)->Name(), userVdbTable_->IndexName()))
        current = i + 1;
    }
    indexBox_->setCurrentIndex(current);
  }
  fieldBox_->clear();
  FieldDefs& fields = userVdbTable_->GetFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) fieldBox_->addItem(ToQt(fields.Items(i)->Name()));
  fieldBox_->setCurrentIndex(0);
}

void TDBViewerFrm::UserVdbQueryAfterOpen() {
  fieldBox_->clear();
  FieldDefs& fields = userVdbQuery_->GetFieldDefs();
  for (int i = 0; i < fields.Count(); ++i) fieldBox_->addItem(ToQt(fields.Items(i)->Name()));
  fieldBox_->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------
// Sorting, status bar, locate, filter, refresh.

void TDBViewerFrm::IndexBoxSelect() {
  const int selected = indexBox_->currentIndex();
  if (selected > 0)
    userVdbTable_->SetIndexName(userVdbTable_->GetIndexDefs().Items(selected - 1)->Name());
  else
    userVdbTable_->SetIndexName("");
}

void TDBViewerFrm::RefreshStatusBar() {
  DataSet* ds = CurrentDataSet();
  if (ds && ds->Active()) {
    statusPanels_[1]->setText(QString::number(ds->RecordCount()));
    statusPanels_[3]->setText(QString::number(ds->RecNo()));
  } else {
    statusPanels_[1]->clear();
    statusPanels_[3]->clear();
  }
}

std::string TDBViewerFrm::StatusPanel(int index) const {
  return FromQt(statusPanels_[index]->text());
}

void TDBViewerFrm::LocateBtnClick() {
  const std::string search = FromQt(searchEdit_->text());
  if (search.empty() || fieldBox_->count() == 0) return;
  const std::string field = FromQt(fieldBox_->currentText());
  if (!CurrentDataSet()->Locate(field, Variant(search),
                                kLocateCaseInsensitive | kLocatePartialKey))
    Dialogs().ShowMessage(this, Format("There is no record containing (%s) in %s", {search, field}));
}

void TDBViewerFrm::FilterCheckBoxClick() {
  DataSet* ds = CurrentDataSet();
  const bool checked = filterCheckBox_->isChecked();
  try {
    ds->SetFilter(checked ? FromQt(filterEdit_->text()) : std::string());
    const bool keywords =
        userVdbTable_->FullTextTable() != nullptr && filterTypeComboBox_->currentIndex() > 0;
    userVdbTable_->SetFilterType(keywords ? TVdbFilterType::tftKeywords
                                          : TVdbFilterType::tftCondition);
    ds->SetFiltered(checked);
  } catch (const std::exception& e) {
    Dialogs().ShowMessage(this, e.what(), BoxKind::Error);
    filterCheckBox_->setChecked(false);
  }
  RefreshStatusBar();
}

void TDBViewerFrm::FilterEditChange() {
  DataSet* ds = CurrentDataSet();
  if (ds->Filtered()) {
    filterCheckBox_->setChecked(false);
    ds->SetFiltered(false);
  }
  filterCheckBox_->setEnabled(!Trim(FromQt(filterEdit_->text())).empty());
}

bool TDBViewerFrm::RefreshTimerExecute() {
  if (busy_ > 0 || QApplication::activeModalWidget() != nullptr) return false;
  BusyScope busy(*this);
  // A cell being typed into is not in the record yet, and refreshing the
  // shown data set would close its editor: that refresh waits for a tick
  // after the editor closed. (A record in edit state keeps its refresh
  // waiting by itself, until Post or Cancel.)
  DataSet* shown = showMode_ != 0 ? CurrentDataSet() : nullptr;
  const bool typing = shown != nullptr && grid_->CellEditorOpen();
  {
    std::optional<DataSet::RefreshHold> hold;
    if (typing) hold.emplace(*shown);
    userDatabase_->RefreshDataSets();
  }
  if (shown != nullptr && !typing && shown->Active() && shown->RefreshPending()) shown->Refresh();
  RefreshStatusBar();
  return true;
}

// ---------------------------------------------------------------------------
// Table actions.

void TDBViewerFrm::ReopenTable() {
  userVdbTable_->Close();
  userVdbTable_->Open();
}

void TDBViewerFrm::OpenTableActExecute() {
  std::string path = userDatabase_->Directory();
  if (!Dialogs().ChooseOpenFile(this, "Open", kTableFilter, path)) return;
  ShowOtherTable(path);
}

void TDBViewerFrm::NewTableActExecute() {
  std::string path = userDatabase_->Directory();
  if (!Dialogs().ChooseSaveFile(this, "Save As", kTableFilter, path)) return;
  // A designer that wrote no table (cancelled, or closed without columns)
  // leaves the window as it was.
  const ShownState before = Shown();
  bool written = false;
  try {
    CloseDataSet();
    userVdbTable_->SetTableLevel(3);
    // A new table starts without a password.
    userVdbTable_->Password.clear();
    userVdbTable_->Key = 0;
    userDatabase_->SetDirectory(ExtractFilePath(path));
    userVdbTable_->SetTableName(FileNameOf(path));
    // The new table gets the indexes it is designed with, not those of the
    // table shown before.
    userVdbTable_->GetIndexDefs().Clear();
    written = RunTableDesigner(true);
  } catch (const std::exception&) {
    // A table that was not created is not shown; the designer said why.
  }
  if (written)
    ShowDataSet(2);
  else
    Reshow(before);
}

void TDBViewerFrm::AlterTableActExecute() {
  RunTableDesigner(false);
  CloseDataSet();
  ShowDataSet(2);
}

void TDBViewerFrm::IndexManagerActExecute() {
  {
    TVdbIndexTable table(*userVdbTable_);
    TIndexManagerFrm manager(this, Dialogs());
    manager.SetTable(&table);
    manager.ShowModal();
  }
  ReopenTable();
}

void TDBViewerFrm::FulltextIndexActExecute() {
  if (!RunFullTextWizard()) return;
  ShowDataSet(2);
}

void TDBViewerFrm::EmptyTableActExecute() {
  if (!Dialogs().AskYesNo(
          this, "You are going to delete all records in the current table. Are You sure?",
          BoxKind::Confirmation, PresetAnswer::No))
    return;
  userVdbTable_->EmptyTable();
  ReopenTable();
}

void TDBViewerFrm::DeleteTableActExecute() {
  if (!Dialogs().AskYesNo(
          this, "You are going to delete the current table and all of its components. Are You sure?",
          BoxKind::Confirmation, PresetAnswer::No))
    return;
  userVdbTable_->Close();
  try {
    userVdbTable_->DeleteTable();
  } catch (...) {
    // The table is still there: show it again before the error is shown.
    ShowDataSet(2);
    throw;
  }
  ShowDataSet(0);
}

void TDBViewerFrm::RenameTableActExecute() {
  const std::string file = userVdbTable_->TableName();
  const std::string current = file.substr(0, file.size() - ExtractFileExt(file).size());
  std::string answer = current;
  if (!Dialogs().InputBox(this, "Rename Table", "New Table Name: ", answer)) return;
  if (SameText(answer, current) || Trim(answer).empty()) return;
  // A name with a directory is refused by the rename itself, before any
  // other table is touched.
  std::error_code ec;
  const std::string target = WithTrailingSlash(userDatabase_->Directory()) + answer + ".dat";
  const bool replace = ExtractFilePath(answer).empty() && std::filesystem::exists(target, ec);
  if (replace && !Dialogs().AskYesNo(this, "Table already exists. Overwrite?",
                                     BoxKind::Confirmation, PresetAnswer::No))
    return;
  const std::string before = WithTrailingSlash(userDatabase_->Directory()) + file;
  // The shown table and its sub-tables close: one of them may be the table
  // that is replaced.
  CloseDataSet();
  try {
    if (replace) {
      // The other table goes first, with all of its files, as a rename
      // replaces nothing; when it cannot go, its error says why.
      TVdbTable other;
      other.SetDatabaseName(userVdbTable_->DatabaseName());
      other.SetTableName(answer + ".dat");
      other.DeleteTable();
    }
    userVdbTable_->RenameTable(answer);
    // The name keeps the extension the file has, as the window showed it.
    if (ExtractFileExt(answer).empty()) userVdbTable_->SetTableName(answer + ".dat");
  } catch (...) {
    // The table keeps its name: show it again before the error is shown.
    ShowDataSet(2);
    throw;
  }
  // The old name names no table any more; the new one heads the list.
  recent_.Remove(before);
  UpdateRecentMenu();
  ShowDataSet(2);
}

void TDBViewerFrm::TransferActExecute() {
  RunTransferWizard();
  ReopenTable();
}

void TDBViewerFrm::InfoActExecute() {
  TAboutFrm about(this, Dialogs());
  about.FormCreate();
  about.ShowModal();
}

void TDBViewerFrm::CloseActExecute() {
  CloseDataSet();
  ShowDataSet(0);
}

void TDBViewerFrm::ExitActExecute() {
  if (!SettlePendingEdit()) return;
  CloseDataSet();
  close();
}

bool TDBViewerFrm::SettlePendingEdit() {
  DataSet* ds = showMode_ != 0 ? CurrentDataSet() : nullptr;
  if (ds == nullptr || !ds->Active()) return true;
  if (ds->State() != DataSetState::Edit && ds->State() != DataSetState::Insert) return true;
  if (!ds->Modified() && !grid_->TypingPending()) return true;
  BusyScope busy(*this);
  switch (Dialogs().AskYesNoCancel(this, kPendingEditQuestion)) {
    case ModalResult::Yes:
      // A post that fails (a value the field refuses, a lock) keeps the
      // window and the edit.
      return Guarded([ds] { ds->Post(); });
    case ModalResult::No:
      return Guarded([ds] { ds->Cancel(); });
    default:
      return false;
  }
}

void TDBViewerFrm::closeEvent(QCloseEvent* event) {
  if (isVisible() && !SettlePendingEdit()) {
    event->ignore();
    return;
  }
  Form::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Query actions.

void TDBViewerFrm::OpenQueryActExecute() {
  std::string path = userDatabase_->Directory();
  if (!Dialogs().ChooseOpenFile(this, "Open", kQueryFilter, path)) return;
  const QueryFile query = ReadQueryFile(path);
  EditQuery(query.directory, StringList(query.sql).Text());
}

void TDBViewerFrm::NewQueryActExecute() {
  // A new query starts in the directory of the table or query shown; with
  // nothing shown, in the process's current directory.
  std::error_code ec;
  const std::string directory =
      showMode_ != 0 ? userDatabase_->Directory() : std::filesystem::current_path(ec).string();
  EditQuery(directory, std::nullopt);
}

void TDBViewerFrm::EditQueryActExecute() {
  EditQuery(userDatabase_->Directory(), userVdbQuery_->SQL().Text());
}

void TDBViewerFrm::SaveQueryActExecute() {
  std::string path = userDatabase_->Directory();
  if (!Dialogs().ChooseSaveFile(this, "Save As", kQueryFilter, path)) return;
  if (ExtractFileExt(path).empty()) path += ".sql";
  QueryFile query;
  query.directory = userDatabase_->Directory();
  query.sql = userVdbQuery_->SQL().Items();
  WriteQueryFile(path, query);
}

void TDBViewerFrm::EditQuery(const std::string& directory, const std::optional<std::string>& sql) {
  TEditSQLFrm dialog(this, Dialogs());
  dialog.SetDirectory(directory);
  if (sql) dialog.SetSql(*sql);
  // Cancelling leaves the window as it was: what is shown closes only for a
  // query the user confirmed. A query that fails to open shows its message
  // over what was shown before, which comes back first, and the dialog
  // shows again over it, with the text as entered. A statement without a
  // result set runs, is told as done and the dialog comes back too; when
  // it changed records, Cancel is preset, so that Enter does not run it
  // again.
  const ShownState before = Shown();
  bool opened = false;
  do {
    if (dialog.ShowModal() != ModalResult::Ok) break;
    CloseDataSet();
    userDatabase_->SetDirectory(dialog.Directory());
    StringList sql;
    sql.SetText(dialog.Sql());
    userVdbQuery_->SetSQL(sql);
    const std::optional<Notice> notice = OpenDataSet(1);
    opened = showMode_ == 1;
    const bool changed = userVdbQuery_->RowsAffected() > 0;
    // What was shown comes back at once, behind the box and the dialog
    // shown again.
    if (!opened) Reshow(before);
    Tell(notice);
    dialog.PresetCancel(!opened && changed);
  } while (!opened);
}

TDBViewerFrm::ShownState TDBViewerFrm::Shown() {
  ShownState state;
  state.mode = showMode_;
  state.directory = userDatabase_->Directory();
  state.tableName = userVdbTable_->TableName();
  state.indexName = userVdbTable_->IndexName();
  state.password = userVdbTable_->Password;
  state.key = userVdbTable_->Key;
  state.sql = userVdbQuery_->SQL();
  DataSet* ds = CurrentDataSet();
  if (showMode_ != 0 && ds->Active() && !ds->IsEmpty()) state.position = ds->GetBookmark();
  return state;
}

void TDBViewerFrm::Reshow(const ShownState& state) {
  CloseDataSet();
  userDatabase_->SetDirectory(state.directory);
  userVdbTable_->SetTableName(state.tableName);
  userVdbTable_->Password = state.password;
  userVdbTable_->Key = state.key;
  userVdbQuery_->SetSQL(state.sql);
  if (state.mode == 0) return;
  ShowDataSet(state.mode);
  if (showMode_ != state.mode) return;
  if (showMode_ == 2 && !state.indexName.empty()) {
    IndexDefs& defs = userVdbTable_->GetIndexDefs();
    for (int i = 0; i < defs.Count(); ++i) {
      if (!SameText(defs.Items(i)->Name(), state.indexName)) continue;
      userVdbTable_->SetIndexName(defs.Items(i)->Name());
      const QSignalBlocker block(indexBox_);
      indexBox_->setCurrentIndex(i + 1);
      break;
    }
  }
  if (!state.position.empty()) {
    try {
      CurrentDataSet()->GotoBookmark(state.position);
    } catch (const std::exception&) {
      // The record is gone: the window starts at the first one.
    }
  }
}

// ---------------------------------------------------------------------------
// The dialogs of the viewer's own wizards and of the table designer.

bool TDBViewerFrm::RunTableDesigner(bool newTable) {
  TVdbTableDesigner designer(this, Dialogs(), userVdbTable_.get());
  if (newTable) designer.SetNewTable(true);
  return designer.ShowModal() == ModalResult::Ok && designer.Written();
}

bool TDBViewerFrm::RunFullTextWizard() {
  TFxtBrownieForm wizard(this, Dialogs());
  wizard.SetTable(userVdbTable_.get());
  if (!wizard.Ready() || wizard.ShowModal() != ModalResult::Ok) return false;
  // The keyword table the wizard made is its own: closed before it goes.
  if (TVdbDataSet* keywords = userVdbTable_->FullTextTable()) keywords->Close();
  CloseDataSet();
  return true;
}

void TDBViewerFrm::RunTransferWizard() {
  TVdbBatchMoveWizardForm wizard(this, Dialogs());
  wizard.SetTableName(userVdbTable_->TableName());
  wizard.SetDatabaseName(userVdbTable_->DatabaseName());
  wizard.ShowModal();
}


// ---------------------------------------------------------------------------
// The grid.

void TDBViewerFrm::GridSetupColumns() { grid_->SetupColumns(); }

void TDBViewerFrm::GridCloseFieldWindows() { grid_->CloseFieldWindows(); }

}  // namespace vdb
