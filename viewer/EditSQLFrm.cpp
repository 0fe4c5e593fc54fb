/*
 * Builds the SQL query dialog, which has a directory line edit, a plain-text statement editor, and
 * Build Query, OK and Cancel buttons. The caller fills and reads both fields through the string
 * accessors, which convert between std::string and Qt text. Any edit of either field hands the
 * default button back to OK. Build Query passes the current statement to EditSQL with two
 * callbacks: one lists the ".dat" tables of DatabaseDirectory and the other lists one table's
 * field names. The builder's text is written back only when EditSQL reports an edit.
 */
#include "viewer/EditSQLFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/TextConversions.h"
#include "components/VdbTable.h"
#include "design/SqlEditForm.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbFileServices.h"

namespace vdb {

TEditSQLFrm::TEditSQLFrm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "EditSQLFrm"), dbDir_(new QLineEdit(this)),
      sqlData_(new QPlainTextEdit(this)) {
  SetCaption("SQL Query");
  dbDir_->setObjectName(QStringLiteral("DBDir"));
  dbDir_->setMaxLength(32767);
  sqlData_->setObjectName(QStringLiteral("SQLData"));
  // Tab types a tab character into the statement instead of moving the focus to the next control.
  sqlData_->setTabChangesFocus(false);
  sqlData_->setPlainText(QStringLiteral("SELECT * FROM"));
  auto* dbLabel = new QLabel(QStringLiteral("Database"), this);
  dbLabel->setBuddy(dbDir_);
  QPushButton* selectDb = MakeButton("SelectDBBtn", "...", ModalResult::None,
                                     [this] { SelectDBBtnClick(); });
  QPushButton* build = MakeButton("BuildQueryBtn", "Build Query", ModalResult::None,
                                  [this] { BuildQueryBtnClick(); });
  okBtn_ = MakeButton("OKBtn", "&Ok", ModalResult::Ok);
  okBtn_->setDefault(true);
  cancelBtn_ = MakeButton("CancelBtn", "&Cancel", ModalResult::Cancel);
  // PresetCancel returns at once when OK is already the default, so a call on every keystroke
  // changes nothing after the first one.
  QObject::connect(sqlData_, &QPlainTextEdit::textChanged, this, [this] { PresetCancel(false); });
  QObject::connect(dbDir_, &QLineEdit::textChanged, this, [this] { PresetCancel(false); });

  auto* top = new QHBoxLayout;
  top->addWidget(dbLabel);
  top->addWidget(dbDir_, 1);
  top->addWidget(selectDb);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(build);
  buttons->addStretch();
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(sqlData_, 1);
  layout->addLayout(buttons);
  resize(520, 360);
  dbDir_->setFocus();
}

void TEditSQLFrm::PresetCancel(bool cancel) {
  // A repeated call does nothing, so a preset Cancel does not take the focus again and again.
  if (cancel == cancelPreset_) return;
  cancelPreset_ = cancel;
  // Exactly one of the two buttons is the default at any time.
  okBtn_->setDefault(!cancel);
  cancelBtn_->setDefault(cancel);
  if (cancel) cancelBtn_->setFocus(Qt::OtherFocusReason);
}

std::string TEditSQLFrm::Directory() const { return PathFromQt(dbDir_->text()); }

void TEditSQLFrm::SetDirectory(const std::string& dir) { dbDir_->setText(PathToQt(dir)); }

std::string TEditSQLFrm::Sql() const { return FromQt(sqlData_->toPlainText()); }

void TEditSQLFrm::SetSql(const std::string& sql) { sqlData_->setPlainText(ToQt(sql)); }

void TEditSQLFrm::SelectDBBtnClick() {
  std::string dir;
  if (Dialogs().ChooseDirectory(this, "Select Database Directory", dir)) SetDirectory(dir);
}

std::string TEditSQLFrm::DatabaseDirectory() const {
  std::string dir = Directory();
  // An empty DBDir falls back to the process's current directory. If current_path fails, it yields
  // an empty path, and the method returns "/".
  if (dir.empty()) {
    std::error_code error;
    dir = std::filesystem::current_path(error).string();
  }
  dir = Trim(dir);
  // A trailing separator is added only when it is missing. For example, "db/data" becomes
  // "db/data/", while "db/data/" stays as it is.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

void TEditSQLFrm::GetTableNames(std::vector<std::string>& list) const {
  list.clear();
  std::vector<std::string> files;
  ListFiles(DatabaseDirectory(), files);
  for (const std::string& name : files) {
    const std::string ext = ExtractFileExt(name);
    // The extension is matched without regard to case, and only the extension is cut off. For
    // example, "Orders.DAT" is listed as "Orders", while "Orders.idx" is skipped.
    if (SameText(ext, ".dat")) list.push_back(name.substr(0, name.size() - ext.size()));
  }
}

void TEditSQLFrm::GetFieldNames(const std::string& tableName,
                                std::vector<std::string>& list) const {
  list.clear();
  try {
    TVdbTable table;
    table.SetDatabaseName(DatabaseDirectory());
    // The extension that GetTableNames stripped is put back, so the name the builder picked opens
    // the same file.
    table.SetTableName(tableName + ".dat");
    StringList names;
    table.GetFieldNames(names);
    list = names.Items();
  } catch (...) {
    // A table that cannot be opened has no fields to offer; the builder
    // shows an empty list without a message.
    list.clear();
  }
}

void TEditSQLFrm::BuildQueryBtnClick() {
  std::string sql = Sql();
  // The builder's bool argument to the table callback is ignored, so every call gets the same full
  // table list.
  const bool edited = EditSQL(
      Dialogs(), sql, [this](std::vector<std::string>& list, bool) { GetTableNames(list); },
      [this](const std::string& table, std::vector<std::string>& list) {
        GetFieldNames(table, list);
      });
  // A cancelled builder leaves the statement, and therefore the default-button state, untouched.
  if (edited) SetSql(sql);
}

}  // namespace vdb
