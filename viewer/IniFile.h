// IniFile: a small settings file of sections and keys ("[Section]" lines
// followed by "Key=Value" lines), read whole when the object is created and
// written whole by UpdateFile. Section and key names compare ignoring ASCII
// case; values are kept as written (bytes, no conversion). Lines that are
// neither a section header nor a key line (comments, blank lines) are not
// kept. All file access goes through the engine's file layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vdb {

class IniFile {
 public:
  // Reads `fileName`; a missing or unreadable file gives an empty set.
  explicit IniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // The value as a decimal integer; `defaultValue` when the key is missing
  // or its value is no integer of 32 bits.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  // Sets the value, adding the section (at the end) and the key (at the end
  // of its section) when missing.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void EraseSection(const std::string& section);
  // The whole contents as the file holds them.
  std::string Text() const;
  // Writes the file; raises StreamError when it cannot be written.
  void UpdateFile() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const Section* FindSection(const std::string& name) const;
  void Parse(const std::string& text);

  std::string fileName_;
  std::vector<Section> sections_;
};

}  // namespace vdb
