// TVdbTableProperties: the table-level settings the table designer edits
// beside the columns: the table file's path (shown only), the format level,
// the password, the encryption key and the language driver. The setters
// refuse what the engine cannot store with EVdbTableDesigner and keep the
// previous value.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

class TVdbTableProperties {
 public:
  static constexpr int kMaxPasswordLength = 10;

  const std::string& Path() const { return path_; }
  void SetPath(const std::string& value) { path_ = value; }
  int TableLevel() const { return tableLevel_; }
  // 1 to 3.
  void SetTableLevel(int value);
  const std::string& Password() const { return password_; }
  // At most 10 characters.
  void SetPassword(const std::string& value);
  uint32_t Key() const { return key_; }
  // 0 to 4294967295 (0: not encrypted).
  void SetKey(int64_t value);
  const std::string& LangDriver() const { return langDriver_; }
  void SetLangDriver(const std::string& value) { langDriver_ = value; }

 private:
  std::string path_;
  int tableLevel_ = 2;
  std::string password_;
  uint32_t key_ = 0;
  std::string langDriver_;
};

// A key typed as text: optional blanks, an optional sign and decimal
// digits. A number outside the key's range comes back as it is (saturated
// far outside), so SetKey refuses it with its own message; a text that is
// no integer raises ConvertError.
int64_t ParseKeyText(const std::string& text);

}  // namespace vdb
