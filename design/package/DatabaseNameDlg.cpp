/*
 * Builds the fixed-size dialog for picking a data set's database name: an editable combo box, two
 * closing buttons and a Browse button. The list is filled once, at construction, with the names of
 * the database components from index 1 on. SetDatabaseName and GetDatabaseName move the name in
 * and out through the combo box's edit text. A browsed directory is both added to the list and put
 * in that text, so OK hands back whatever the box shows.
 */
#include "design/package/DatabaseNameDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "components/TextConversions.h"
#include "components/VdbDatabase.h"
#include "design/windows/WidgetText.h"

namespace vdb {

TDatabaseNameDlg::TDatabaseNameDlg(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "DatabaseNameDlg") {
  SetCaption("Database Name");
  setFixedSize(330, 130);

  auto* label = new QLabel(
      ToQt("Choose a database name  from the list or browse for a database directory."), this);
  label->setObjectName(QStringLiteral("DialogLabel"));
  label->setGeometry(8, 8, 314, 32);
  label->setWordWrap(true);

  dbComboBox_ = new QComboBox(this);
  dbComboBox_->setObjectName(QStringLiteral("DbComboBox"));
  dbComboBox_->setEditable(true);
  // NoInsert keeps a typed name from being added to the list on Enter; entries come only from the
  // constructor, SetDatabaseName and Browse.
  dbComboBox_->setInsertPolicy(QComboBox::NoInsert);
  dbComboBox_->setGeometry(8, 48, 314, 24);

  QPushButton* ok = MakeButton("OKBtn", "OK", ModalResult::Ok);
  ok->setGeometry(82, 96, 75, 25);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton("CancelBtn", "Cancel", ModalResult::Cancel);
  cancel->setGeometry(164, 96, 75, 25);
  QPushButton* browse = MakeButton("BrowseBtn", "Browse...", ModalResult::None,
                                   [this] { BrowseBtnClick(); });
  browse->setGeometry(246, 96, 75, 25);

  // The database components from index 1: the default database (index 0)
  // is not offered.
  dbComboBox_->clear();
  // The loop stops at the first index for which GetVdbDatabase returns null, so the list ends at
  // the first gap.
  for (int i = 1; TVdbDatabase* database = GetVdbDatabase(i); ++i)
    dbComboBox_->addItem(ToQt(database->DatabaseName()));
}

void TDatabaseNameDlg::SetDatabaseName(const std::string& value) {
  int found = -1;
  // found < 0 ends the scan at the first case-insensitive match, so with duplicate names the
  // earliest entry is selected.
  for (int i = 0; i < dbComboBox_->count() && found < 0; ++i)
    if (SameText(FromQt(dbComboBox_->itemText(i)), value)) found = i;
  if (found >= 0) {
    dbComboBox_->setCurrentIndex(found);
  } else if (!value.empty()) {
    dbComboBox_->addItem(ToQt(value));
  }
  // Runs after the selection so the text shows value exactly as given, even when the listed entry
  // differs in case; an empty value leaves the text empty.
  dbComboBox_->setEditText(ToQt(value));
}

std::string TDatabaseNameDlg::GetDatabaseName() const { return FromQt(dbComboBox_->currentText()); }

void TDatabaseNameDlg::BrowseBtnClick() {
  std::string directory;
  // A cancelled chooser returns here, leaving both the list and the text unchanged.
  if (!Dialogs().ChooseDirectory(this, "Browse for a database directory.", directory)) return;
  dbComboBox_->addItem(PathToQt(directory));
  dbComboBox_->setEditText(PathToQt(directory));
}

}  // namespace vdb
