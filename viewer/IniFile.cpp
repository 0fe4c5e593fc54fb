/*
 * Keeps a settings file in memory as an ordered list of sections, each an ordered list of
 * key/value pairs. The constructor loads and parses the whole file once. Reads and writes then
 * work only on these lists, finding sections and keys by case-insensitive search. Nothing reaches
 * the disk until UpdateFile writes the text that Text builds.
 */
#include "viewer/IniFile.h"

#include <charconv>

#include "components/Stream.h"
#include "components/TextConversions.h"

namespace vdb {

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {
  MemoryStream contents;
  try {
    contents.LoadFromFile(fileName_);
  } catch (const StreamError&) {
    return;  // no file yet: no settings
  }
  const std::vector<uint8_t>& bytes = contents.Memory();
  Parse(std::string(bytes.begin(), bytes.end()));
}

void IniFile::Parse(const std::string& text) {
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Lines may end in CR LF; the CR is dropped so that it does not become part of a value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      // A header without ']' is skipped, and the previous section stays current.
      if (close == std::string::npos) continue;
      // Text after ']' is ignored. A header that names an existing section, in any case, continues
      // that section instead of adding a second one.
      const std::string name = Trim(trimmed.substr(1, close - 1));
      current = const_cast<Section*>(FindSection(name));
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    // The split is made on the untrimmed line, so a value keeps its blanks: "Key = v" gives the
    // value " v". Key lines before the first header have no section and are dropped.
    const size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    bool replaced = false;
    for (auto& kv : current->keys)
      if (SameText(kv.first, key)) {
        kv.second = line.substr(eq + 1);  // the last one counts
        replaced = true;
      }
    if (!replaced) current->keys.emplace_back(key, line.substr(eq + 1));
  }
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  if (const Section* s = FindSection(section))
    for (const auto& kv : s->keys)
      if (SameText(kv.first, key)) return true;
  return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  if (const Section* s = FindSection(section))
    for (const auto& kv : s->keys)
      if (SameText(kv.first, key)) return kv.second;
  return defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int defaultValue) const {
  const std::string text = Trim(ReadString(section, key, std::string()));
  if (text.empty()) return defaultValue;
  const char* first = text.data();
  // from_chars accepts no leading '+', so it is stepped over; " +42 " reads as 42. "12x", or a
  // number that does not fit in 32 bits, gives the default, because the whole text must be read
  // without a range error.
  if (*first == '+') ++first;
  int value = 0;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return defaultValue;
  return value;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  // FindSection hands back a const pointer, but the section lives in sections_, which this
  // non-const method may change.
  auto* s = const_cast<Section*>(FindSection(section));
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  for (auto& kv : s->keys)
    if (SameText(kv.first, key)) {
      kv.second = value;
      return;
    }
  s->keys.emplace_back(key, value);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::EraseSection(const std::string& section) {
  std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); });
}

std::string IniFile::Text() const {
  std::string text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    // A blank line goes between sections. Each key is written as "key=value" with the value
    // exactly as held.
    if (i > 0) text += "\n";
    text += "[" + sections_[i].name + "]\n";
    for (const auto& kv : sections_[i].keys) text += kv.first + "=" + kv.second + "\n";
  }
  return text;
}

void IniFile::UpdateFile() const {
  const std::string text = Text();
  MemoryStream contents;
  contents.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // A failed write must not cost the old file.
  contents.SaveToFileReplacing(fileName_);
}

}  // namespace vdb
