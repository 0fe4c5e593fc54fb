#include "viewer/VdbPasswordDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <charconv>
#include <filesystem>
#include <utility>

#include "components/Exceptions.h"
#include "components/VdbDatabase.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbEng.h"

namespace vdb {

TVdbPasswordDlg::TVdbPasswordDlg(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "VdbPasswordDlg"),
      tableNameEdit_(new QLineEdit(this)),
      passwordEdit_(new QLineEdit(this)),
      keyEdit_(new QLineEdit(this)) {
  SetCaption("VireoDB Password");
  auto* text = new QLabel(
      ToQt("The table is protected. Please enter the password. If the table is encrpyted you "
           "must enter a key as well."),
      this);
  text->setObjectName(QStringLiteral("Label1"));
  text->setWordWrap(true);
  tableNameEdit_->setObjectName(QStringLiteral("TableNameEdit"));
  tableNameEdit_->setReadOnly(true);
  passwordEdit_->setObjectName(QStringLiteral("PasswordEdit"));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  keyEdit_->setObjectName(QStringLiteral("KeyEdit"));
  keyEdit_->setEchoMode(QLineEdit::Password);

  auto* fields = new QGridLayout;
  const struct {
    const char* caption;
    QLineEdit* edit;
  } rows[] = {{"Table", tableNameEdit_}, {"Password", passwordEdit_}, {"Key", keyEdit_}};
  int row = 0;
  for (const auto& r : rows) {
    auto* label = new QLabel(ToQt(r.caption), this);
    label->setBuddy(r.edit);
    fields->addWidget(label, row, 0);
    fields->addWidget(r.edit, row++, 1);
  }
  QPushButton* ok = MakeButton("OkBtn", "Ok", ModalResult::Ok);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton("CancelBtn", "Cancel", ModalResult::Cancel);
  QHBoxLayout* buttons = RightAlignedRow({ok, cancel});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  resize(360, 180);
  passwordEdit_->setFocus();
}

int32_t ParsePasswordKey(const std::string& text) {
  uint32_t key = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, key);
  if (error != std::errc() || stop != end) return 0;
  return static_cast<int32_t>(key);
}

std::string PasswordKeyText(int32_t key) { return std::to_string(static_cast<uint32_t>(key)); }

bool RequestPassword(DialogService& dialogs, const std::string& tableName, std::string& password,
                     int32_t& key) {
  TVdbPasswordDlg dialog(nullptr, dialogs);
  dialog.TableNameEdit()->setText(PathToQt(tableName));
  dialog.PasswordEdit()->setText(ToQt(password));
  // No key (0) leaves the field empty: a masked "0" would look typed.
  dialog.KeyEdit()->setText(key == 0 ? QString() : QString::fromStdString(PasswordKeyText(key)));
  if (dialog.ShowModal() != ModalResult::Ok) return false;
  password = FromQt(dialog.PasswordEdit()->text());
  key = ParsePasswordKey(FromQt(dialog.KeyEdit()->text()));
  return true;
}

TPasswordRequester::TPasswordRequester(DialogService& dialogs) : dialogs_(dialogs) {
  SetGlobalOnPassword([this](Component* sender, const std::string& tableName,
                             std::string& password, int32_t& key, bool& retry) {
    PasswordCallback(sender, tableName, password, key, retry);
  });
}

TPasswordRequester::~TPasswordRequester() { SetGlobalOnPassword({}); }

namespace {

// The key of a table's file among the unlocked ones: its absolute, normal
// path (the name as given when it has none).
std::string FileKey(const std::string& tableName) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(tableName, ec);
  return ec ? tableName : path.lexically_normal().string();
}

}  // namespace

void TPasswordRequester::PasswordCallback(Component* sender, const std::string& tableName,
                                          std::string& password, int32_t& key, bool& retry) {
  const std::string file = FileKey(tableName);
  const bool gaveKept = std::exchange(gaveKept_, std::string()) == file;
  // The database says when the answer just given for this file was
  // refused; a sender that cannot say is asked again only after a kept
  // answer, which must not be given twice in a row.
  const auto* db = dynamic_cast<const TVdbDatabase*>(sender);
  const bool refused = db != nullptr ? db->PasswordRefused() : gaveKept;
  if (refused) {
    unlocked_.erase(file);
    // The answer typed just before was wrong. A kept one (the table got
    // another password since) was nobody's mistake: just asked anew.
    if (!gaveKept) {
      char text[256] = {};
      VdbGetErrorMsg(-12, text, sizeof text - 1);
      dialogs_.ShowMessage(nullptr, text, BoxKind::Error);
    }
  } else if (const auto kept = unlocked_.find(file); kept != unlocked_.end()) {
    password = kept->second.password;
    key = kept->second.key;
    retry = true;
    gaveKept_ = file;
    return;
  }
  if (!RequestPassword(dialogs_, tableName, password, key)) throw AbortError();
  // Kept while it unlocks the table: a refusal takes it back (above).
  unlocked_[file] = Answer{password, key};
  retry = true;
}

}  // namespace vdb
