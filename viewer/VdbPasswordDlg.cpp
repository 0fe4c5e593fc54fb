#include "viewer/VdbPasswordDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <charconv>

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

void TPasswordRequester::PasswordCallback(Component* sender, const std::string& tableName,
                                          std::string& password, int32_t& key, bool& retry) {
  const auto* db = dynamic_cast<const TVdbDatabase*>(sender);
  const bool refused = db != nullptr && db->PasswordRefused();
  const bool again = !refused && answered_ && answered_->tableName == tableName;
  Answer last = std::move(answered_).value_or(Answer{});
  answered_.reset();
  // A table shown is opened more than once in a row (its definitions are
  // read before it opens): the answer just accepted for the same file is
  // given once more without asking.
  if (again) {
    password = std::move(last.password);
    key = last.key;
    retry = true;
    return;
  }
  // Asked again at once after an answer: the answer was wrong.
  if (refused) {
    char text[256] = {};
    VdbGetErrorMsg(-12, text, sizeof text - 1);
    dialogs_.ShowMessage(nullptr, text, BoxKind::Error);
  }
  retry = RequestPassword(dialogs_, tableName, password, key);
  if (!retry) return;
  // Kept until the program waits for the user again, no longer.
  answered_ = Answer{tableName, password, key};
  QTimer::singleShot(0, &forgetter_, [this] { answered_.reset(); });
}

}  // namespace vdb
