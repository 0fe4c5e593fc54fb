// The password dialog: through it every data set of the viewer asks for the
// password and key of a protected table. The password is typed masked; the
// key is a decimal unsigned 32-bit number (text that is none counts as 0),
// handed to the engine as the same 32 bits. No key (0) shows an empty field.
//
// TPasswordRequester installs the dialog as the process-wide password
// handler of the database components for as long as it lives (the program
// creates one at its start). Beyond the dialog service it holds only the
// last answer, briefly (see PasswordCallback).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "design/windows/Form.h"

#include <QObject>

class QLineEdit;

namespace vdb {

class Component;

class TVdbPasswordDlg : public Form {
 public:
  TVdbPasswordDlg(QWidget* parent, DialogService& dialogs);

  QLineEdit* TableNameEdit() const { return tableNameEdit_; }
  QLineEdit* PasswordEdit() const { return passwordEdit_; }
  QLineEdit* KeyEdit() const { return keyEdit_; }

 private:
  QLineEdit* tableNameEdit_;
  QLineEdit* passwordEdit_;
  QLineEdit* keyEdit_;
};

// A key as typed: a decimal number of 0 .. 4294967295 as its 32 bits, any
// other text 0.
int32_t ParsePasswordKey(const std::string& text);
// The key as the dialog shows it (unsigned decimal).
std::string PasswordKeyText(int32_t key);

// Shows the dialog for `tableName` with `password` and `key` filled in. On
// OK both take what was entered and the result is true; otherwise they stay
// unchanged and the result is false.
bool RequestPassword(DialogService& dialogs, const std::string& tableName, std::string& password,
                     int32_t& key);

class TPasswordRequester {
 public:
  // Installs PasswordCallback as the process-wide password handler.
  explicit TPasswordRequester(DialogService& dialogs);
  // Removes it again.
  ~TPasswordRequester();
  TPasswordRequester(const TPasswordRequester&) = delete;
  TPasswordRequester& operator=(const TPasswordRequester&) = delete;

  // The handler: asks through RequestPassword; another attempt follows OK.
  // When the database asks again because the answer was refused, the
  // engine's text of a wrong password is shown first. The last answer given
  // is kept for one more request for the same file in the same turn of the
  // event loop (the viewer opens a table twice in a row): it is forgotten at
  // the next request of any kind and when the program waits for the user.
  void PasswordCallback(Component* sender, const std::string& tableName, std::string& password,
                        int32_t& key, bool& retry);

 private:
  struct Answer {
    std::string tableName;
    std::string password;
    int32_t key = 0;
  };
  DialogService& dialogs_;
  std::optional<Answer> answered_;
  // The context of the timer that forgets the answer (gone with this).
  QObject forgetter_;
};

}  // namespace vdb
