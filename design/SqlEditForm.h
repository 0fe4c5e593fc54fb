// The SQL builder: a modal dialog in which the text of an SQL statement is
// edited beside the list of tables the caller supplies and the columns of
// the selected table. Double-clicking a table or columns inserts them at the
// caret with just enough punctuation to keep the statement readable. The
// dialog knows nothing of databases: the caller passes procedures that list
// table and column names; what they raise is swallowed and leaves the lists
// as far as they were filled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "design/windows/Form.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace vdb {

class StringList;

// Fills `list` with the table names (system tables too when asked).
using TGetTableNamesProc = std::function<void(std::vector<std::string>& list, bool systemTables)>;
// Fills `list` with the column names of table `tableName`.
using TGetFieldNamesProc =
    std::function<void(const std::string& tableName, std::vector<std::string>& list)>;
// Whether a name must be quoted.
using TRequiresQuoteCharProc = std::function<bool(const std::string& name)>;

// True when the name holds a character other than '0'..'9', 'A'..'Z' and
// '_' (so a name with lower-case letters or blanks needs quoting).
bool DefaultReqQuoteChar(const std::string& name);

class TSQLEditForm : public Form {
 public:
  TSQLEditForm(QWidget* parent, DialogService& dialogs);

  void SetProcs(TGetTableNamesProc tables, TGetFieldNamesProc fields,
                TRequiresQuoteCharProc requiresQuote);
  void SetStartTable(const std::string& name) { startTable_ = name; }
  void SetQuoteChar(const std::string& quote) { quoteChar_ = quote; }
  void SetSql(const std::string& sql);
  std::string Sql() const;

  void PopulateTableList();
  void PopulateFieldList();
  // Inserts `text` at the caret (see the .cpp for the punctuation rules).
  void InsertText(std::string text, bool addComma);
  // The double-click handlers of the two lists.
  void AddTableButtonClick();
  void AddFieldButtonClick();
  // Shows the caret position while the focus is elsewhere.
  void DrawCaretPosIndicator();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::string Quoted(const std::string& name) const;

  TGetTableNamesProc getTableNames_;
  TGetFieldNamesProc getFieldNames_;
  TRequiresQuoteCharProc requiresQuote_;
  std::string startTable_;
  std::string quoteChar_;
  bool populated_ = false;
  QListWidget* tableList_;
  QListWidget* fieldList_;
  QPlainTextEdit* sqlMemo_;
  QLabel* caretIndicator_;  // Image1: hidden until drawn
  int charHeight_ = 0;
};

// Edits `sql` in the builder; true and the edited text on OK, false and
// `sql` unchanged otherwise.
bool EditSQL(DialogService& dialogs, std::string& sql, TGetTableNamesProc tables,
             TGetFieldNamesProc fields, const std::string& startTable = "",
             const std::string& quoteChar = "", TRequiresQuoteCharProc requiresQuote = {});
bool EditSQL(DialogService& dialogs, StringList& sql, TGetTableNamesProc tables,
             TGetFieldNamesProc fields, const std::string& startTable = "",
             const std::string& quoteChar = "", TRequiresQuoteCharProc requiresQuote = {});

}  // namespace vdb
