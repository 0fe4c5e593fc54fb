// The password dialog: through it every data set of the viewer asks for the
// password and key of a protected table. The password is typed masked; the
// key is a decimal unsigned 32-bit number (text that is none counts as 0),
// handed to the engine as the same 32 bits. No key (0) shows an empty field.
//
// TPasswordRequester installs the dialog as the process-wide password
// handler of the database components for as long as it lives (the program
// creates one at its start, for the whole run). It keeps, in memory only,
// the answer that unlocked each table, so that a table the user unlocked
// is not asked for again in the same run (see PasswordCallback).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "design/windows/Form.h"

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

  // The handler. A table the user unlocked before in this run gets the
  // answer that unlocked it, without a question. Otherwise it asks through
  // RequestPassword; another attempt follows OK, and Cancel stops the
  // opening silently (AbortError): nothing opens and no error is shown.
  // When the database asks again because the answer was refused, the
  // answer is forgotten and the dialog asks anew, after the engine's text
  // of a wrong password when the refused answer was the one just typed.
  void PasswordCallback(Component* sender, const std::string& tableName, std::string& password,
                        int32_t& key, bool& retry);

 private:
  struct Answer {
    std::string password;
    int32_t key = 0;
  };
  DialogService& dialogs_;
  // The answers that unlocked tables, by the table's file (made absolute
  // and normal, so that two spellings of one file find one answer).
  std::map<std::string, Answer> unlocked_;
  // The file whose kept answer the last request gave (empty: the last
  // answer, if any, was typed).
  std::string gaveKept_;
};

}  // namespace vdb
