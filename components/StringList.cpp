/*
 * Implements the list's storage, its bounds checks and its change notification: each mutator edits
 * items_ and then calls Changed, which either fires OnChange at once or, inside a BeginUpdate
 * bracket, only records that something changed so that EndUpdate can report it. The text forms
 * (comma text, line text, name=value lines) are built on these mutators. The two text setters wrap
 * their Clear and Adds in an UpdateScope, so a whole reload reports one change. A bad index raises
 * ListError before anything is modified, so the list and OnChange are left untouched.
 */
#include "components/StringList.h"

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/TextConversions.h"

namespace vdb {

StringList::StringList(const std::vector<std::string>& items) : items_(items) {}

// Assign skips itself, so self-assignment raises no OnChange. The case flag is copied either way,
// while OnChange and the update counters stay those of this list.
StringList& StringList::operator=(const StringList& other) {
  if (this != &other) Assign(other);
  caseSensitive_ = other.caseSensitive_;
  return *this;
}

// allowEnd admits Count() itself, the slot after the last item that Insert may use. With 3 items
// the limit is 3 for Insert and 2 for reads, Put, Delete and Move.
void StringList::CheckIndex(int index, bool allowEnd) const {
  int limit = allowEnd ? Count() : Count() - 1;
  if (index < 0 || index > limit) throw ListError(Format("List index out of bounds (%d)", {index}));
}

// Inside an update bracket the change is only recorded; EndUpdate fires OnChange once the
// outermost bracket closes.
void StringList::Changed() {
  if (updateCount_ > 0) {
    changedInUpdate_ = true;
    return;
  }
  if (OnChange) OnChange();
}

const std::string& StringList::operator[](int index) const {
  CheckIndex(index, false);
  return items_[static_cast<size_t>(index)];
}

void StringList::Put(int index, const std::string& text) {
  CheckIndex(index, false);
  items_[static_cast<size_t>(index)] = text;
  Changed();
}

int StringList::Add(const std::string& text) {
  items_.push_back(text);
  Changed();
  return Count() - 1;
}

void StringList::Insert(int index, const std::string& text) {
  CheckIndex(index, true);
  items_.insert(items_.begin() + index, text);
  Changed();
}

void StringList::Delete(int index) {
  CheckIndex(index, false);
  items_.erase(items_.begin() + index);
  Changed();
}

// Both ends must name existing items. The item is erased and then inserted at `to`, so moving
// index 0 to 2 of a,b,c gives b,c,a.
void StringList::Move(int from, int to) {
  CheckIndex(from, false);
  CheckIndex(to, false);
  if (from == to) return;
  // Copied rather than referenced, because the erase below destroys the element.
  std::string item = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
  Changed();
}

// An empty list stays silent, so SetText or SetCommaText of empty text on an empty list raises no
// OnChange.
void StringList::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void StringList::Assign(const StringList& source) {
  if (this == &source) return;
  items_ = source.items_;
  Changed();
}

int StringList::IndexOf(const std::string& text) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& item = items_[static_cast<size_t>(i)];
    if (caseSensitive_ ? item == text : SameText(item, text)) return i;
  }
  return -1;
}

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

}  // namespace

// A single empty item gets its quotes so that reading it back yields one item rather than none.
// Any other empty item is written as nothing, as in a,,b.
std::string StringList::CommaText() const {
  if (items_.size() == 1 && items_[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& item = items_[i];
    bool quote = false;
    for (char c : item)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (i > 0) out += ',';
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void StringList::SetCommaText(const std::string& text) {
  UpdateScope scope(*this);
  // The scope makes the Clear and every Add below report a single OnChange when it ends.
  Clear();
  {
    size_t i = 0;
    size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    while (i < n) {
      std::string item;
      // In a quoted item a doubled quote adds one quote and a single quote closes the item. Text
      // right after the closing quote starts the next item, so "a"b reads as a and b.
      if (text[i] == '"') {
        ++i;
        while (i < n) {
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              item += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
      } else {
        while (i < n && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
      }
      // Example: a, "b ""c""" reads as a and b "c". A leading comma gives an empty first item.
      Add(item);
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && text[i] == ',') {
        // Only a comma that is the very last byte adds the empty item. "a, " gives just a, because
        // the blanks after the comma are skipped only after this check.
        if (i + 1 == n) Add("");
        ++i;
        while (i < n && IsBlank(text[i])) ++i;
      }
    }
  }
}

std::string StringList::Text() const {
  std::string out;
  for (const std::string& item : items_) out += item + "\n";
  return out;
}

void StringList::SetText(const std::string& text) {
  UpdateScope scope(*this);
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    // An ending break adds no empty line, so "a\nb\n" gives two items and "\n" gives one empty
    // item.
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      Add(text.substr(i));
      break;
    }
    Add(text.substr(i, end - i));
    i = end + 1;
    // A \r followed by \n is one break, while "\n\r" counts as two.
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
}

// A bad index raises through operator[]. The name is everything before the first '=', so a=b=c has
// name a and value b=c.
std::string StringList::Name(int index) const {
  const std::string& line = (*this)[index];
  size_t eq = line.find('=');
  return eq == std::string::npos ? "" : line.substr(0, eq);
}

std::string StringList::ValueFromIndex(int index) const {
  const std::string& line = (*this)[index];
  size_t eq = line.find('=');
  return eq == std::string::npos ? "" : line.substr(eq + 1);
}

// Lines without '=' never match, not even an empty name. Names compare with SameText whatever
// CaseSensitive says.
int StringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = items_[static_cast<size_t>(i)];
    size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), name)) return i;
  }
  return -1;
}

std::string StringList::Value(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? "" : ValueFromIndex(i);
}

// The line is rewritten with `name` as passed, so its spelling replaces the old one. An empty
// value for a name that is not there does nothing.
void StringList::SetValue(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i >= 0)
    Put(i, name + "=" + value);
  else
    Add(name + "=" + value);
}

// Only the outermost BeginUpdate clears the pending flag, so nested brackets share it.
void StringList::BeginUpdate() {
  if (updateCount_++ == 0) changedInUpdate_ = false;
}

void StringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0 && changedInUpdate_) {
    changedInUpdate_ = false;
    if (OnChange) OnChange();
  }
}

}  // namespace vdb
