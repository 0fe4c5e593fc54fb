// StringList: an ordered list of texts, as statement texts, column mappings,
// enumeration values and name lists are kept.
//
// Comma text (CommaText / SetCommaText):
//   written: the items joined with ','; an item that holds a blank, a control
//   character, a comma or a double quote is written in double quotes with
//   each double quote doubled. An empty item is written as nothing, except
//   that a list of one empty item is written as "".
//   read: the list is cleared; blanks and control characters before an item
//   are skipped; an item is either quoted (up to the closing quote, a doubled
//   quote standing for one; an unclosed quote runs to the end) or runs up to
//   the next blank, control character or comma. After an item blanks are
//   skipped; a comma is skipped with the blanks after it, and a comma that
//   ends the text adds a final empty item. So items are separated by commas
//   or by blanks.
//
// Name=value lines: the name of a line is the text before its first '=' (the
// empty text when there is none), its value the text after it. Names compare
// ignoring case. SetValue of an empty value deletes the line; of a name that
// is not there appends "name=value".
//
// Text / SetText: lines joined with "\n" after each line; reading splits at
// "\n", "\r\n" or "\r" (a last line without line break counts).
//
// IndexOf compares ignoring case unless CaseSensitive is set.
//
// OnChange is called after every change (once for a whole BeginUpdate ..
// EndUpdate bracket, at its end; none when nothing changed inside it).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vdb {

class StringList {
 public:
  StringList() = default;
  explicit StringList(const std::vector<std::string>& items);
  StringList(const StringList& other) : items_(other.items_), caseSensitive_(other.caseSensitive_) {}
  StringList& operator=(const StringList& other);

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // A bad index raises ListError ("List index out of bounds (%d)").
  const std::string& operator[](int index) const;
  const std::vector<std::string>& Items() const { return items_; }

  void Put(int index, const std::string& text);
  int Add(const std::string& text);
  void Insert(int index, const std::string& text);
  void Delete(int index);
  void Move(int from, int to);
  void Clear();
  void Assign(const StringList& source);  // the lines; OnChange once

  int IndexOf(const std::string& text) const;
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value) { caseSensitive_ = value; }

  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string Text() const;
  void SetText(const std::string& text);

  std::string Name(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(const std::string& name) const;
  std::string Value(const std::string& name) const;  // "" when there is none
  void SetValue(const std::string& name, const std::string& value);

  void BeginUpdate();
  void EndUpdate();
  std::function<void()> OnChange;

  // BeginUpdate for the guard's lifetime.
  class UpdateScope {
   public:
    explicit UpdateScope(StringList& list) : list_(list) { list_.BeginUpdate(); }
    ~UpdateScope() { list_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    StringList& list_;
  };

 private:
  void CheckIndex(int index, bool allowEnd) const;
  void Changed();

  std::vector<std::string> items_;
  bool caseSensitive_ = false;
  int updateCount_ = 0;
  bool changedInUpdate_ = false;
};

}  // namespace vdb
