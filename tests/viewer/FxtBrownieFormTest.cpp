// The full-text wizard over real tables: which pages a table starts on,
// the buttons' states page by page, moving columns, the tables it refuses,
// and the finish that creates the keyword table, links it by a relation
// column and builds an index that finds the records' words; a second run
// refreshes that index.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "components/Field.h"
#include "components/TextConversions.h"
#include "components/VdbTable.h"
#include "design/windows/WidgetText.h"
#include "engine/storage/DeklaratSettings.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"
#include "viewer/FxtBrownieForm.h"

namespace vdb::test {
namespace {

using Names = std::vector<std::string>;

// Tests create tables in the fixture's directory and open them through Open, so TearDown can close
// them; dialog answers are queued in dialogs.
class FullTextWizardTest : public VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    // SetUp shrinks the time scale to 0.001, and TearDown puts the saved value back, so later
    // tests see it unchanged.
    savedScale_ = GetTimeScale();
    SetTimeScale(0.001);
    db = Database();
  }
  void TearDown() override {
    // The teardown runs in reverse order of creation: the wizard that was handed a table goes
    // first, then the tables, then the database.
    wizard.reset();
    for (auto& t : tables) t->Close();
    tables.clear();
    db.reset();
    SetTimeScale(savedScale_);
    VdbTablesTest::TearDown();
  }

  // The documents table: Id (record id), Title, Body (memo), Pages; rows
  // with words to find.
  void CreateDocs(std::vector<TFieldSpec> extra = {}) {
    std::vector<TFieldSpec> specs{Spec("Id", kColAutoInc, 1, "Title"),
                                  Spec("Title", kColString, 30),
                                  Spec("Body", kColMemo), Spec("Pages", kColSmallInt)};
    specs.insert(specs.end(), extra.begin(), extra.end());
    const std::string path = CreateTable("Docs.dat", specs);
    // Only Title is filled; Body stays empty, which is why a refresh over Body alone finds no
    // keywords.
    AddRows(path, {"Title"}, {{"apple harvest"}, {"pear orchard"}, {"apple pie"}});
  }
  TVdbTable& Open(const std::string& name) {
    tables.push_back(std::make_unique<TVdbTable>());
    TVdbTable& t = *tables.back();
    t.SetDatabaseName("Main");
    t.SetTableName(name);
    t.Open();
    return t;
  }
  // Docs with the keyword table "Words.dat" (created empty) as its
  // FullTextTable, both open, as the main window connects them.
  TVdbTable& DocsWithKeywordTable() {
    // The keyword table's columns: Keyword, Frequency and an AutoInc RecordId.
    CreateTable("Words.dat", {Spec("Keyword", kColString, 20), Spec("Frequency", kColSmallInt),
                              Spec("RecordId", kColAutoInc, 1, "Keyword")});
    TVdbTable& words = Open("Words.dat");
    TVdbTable& docs = Open("Docs");
    // The wizard reads this connection to decide whether it starts on page 1.
    docs.SetFullTextTable(&words);
    return docs;
  }
  // Replaces any earlier wizard. It is shown only when Ready, because a refused table leaves it
  // unready and the refusal tests check only the messages.
  TFxtBrownieForm& Wizard(TVdbTable& table) {
    wizard = std::make_unique<TFxtBrownieForm>(nullptr, dialogs);
    wizard->SetTable(&table);
    if (wizard->Ready()) ShowActive(*wizard);
    return *wizard;
  }
  template <class T = QWidget>
  T* W(const char* name) {
    // Looks up a child widget of the wizard by object name, cast to the requested type.
    return Find<T>(*wizard, name);
  }
  QPushButton* Next() { return W<QPushButton>("NextBtn"); }
  QPushButton* Prev() { return W<QPushButton>("PrevBtn"); }
  Names Entries(const char* list) {
    Names names;
    auto* l = W<QListWidget>(list);
    // Item texts in display order.
    for (int i = 0; i < l->count(); ++i) names.push_back(FromQt(l->item(i)->text()));
    return names;
  }
  // The keywords of the keyword table.
  std::set<std::string> Keywords(const std::string& name) {
    // Reads through a separate table on the file, so it sees what the wizard wrote, and closes it
    // again.
    TVdbTable words;
    words.SetDatabaseName("Main");
    words.SetTableName(name);
    words.Open();
    std::set<std::string> found;
    for (words.First(); !words.Eof(); words.Next())
      found.insert(words.FieldByName("Keyword")->AsString());
    words.Close();
    return found;
  }

  // Keyword (upper case) to the text of its Frequency column.
  std::map<std::string, std::string> Frequencies(const std::string& name) {
    TVdbTable words;
    words.SetDatabaseName("Main");
    words.SetTableName(name);
    words.Open();
    std::map<std::string, std::string> found;
    for (words.First(); !words.Eof(); words.Next())
      found[UpperCase(words.FieldByName("Keyword")->AsString())] =
          words.FieldByName("Frequency")->AsString();
    words.Close();
    return found;
  }
  std::unique_ptr<TVdbDatabase> db;
  std::vector<std::unique_ptr<TVdbTable>> tables;
  ScriptedDialogs dialogs;
  std::unique_ptr<TFxtBrownieForm> wizard;

 private:
  double savedScale_ = 1.0;
};

TEST_F(FullTextWizardTest, NewIndexFromPageTwoToFinish) {
  CreateDocs();
  TVdbTable& docs = Open("Docs");
  TFxtBrownieForm& w = Wizard(docs);
  ASSERT_TRUE(w.Ready());
  EXPECT_EQ(w.windowTitle(), "Fulltext Index");
  EXPECT_FALSE(W<QPushButton>("HelpBtn")->isVisible());
  EXPECT_EQ(W<QPushButton>("CancelBtn")->text(), "Cancel");
  // Without a keyword table: page 1 hidden, page 2 first, no way back.
  EXPECT_FALSE(w.PageVisible(TFxtBrownieForm::kStep1));
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep2);
  EXPECT_FALSE(Prev()->isVisible());
  EXPECT_EQ(W<QLineEdit>("FieldSelectEdit")->text(), "Keywords");
  EXPECT_EQ(W<QSpinBox>("MaxLengthSpinEdit")->value(), 20);
  EXPECT_EQ(Next()->text(), "&Next >");
  EXPECT_FALSE(Next()->isEnabled());  // no keyword table name yet
  TypeInto(W("TableSelectEdit"), "Words");
  EXPECT_TRUE(Next()->isEnabled());
  SaveScreenshot(w, "viewer_fulltext_wizard_names");

  Click(Next());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep3);
  // Only the string and memo columns are offered: Id and Pages are left out.
  EXPECT_EQ(Entries("ColumnsListBox"), (Names{"Body", "Title"}));
  EXPECT_FALSE(Next()->isEnabled());  // no column chosen
  Click(W("InsertAllBtn"));
  EXPECT_EQ(Entries("FTFieldsListBox"), (Names{"Body", "Title"}));
  EXPECT_TRUE(Next()->isEnabled());
  Click(Next());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep4);
  // Page 4's upper limit starts at 100.
  EXPECT_EQ(W<QSpinBox>("UpperLimitEdit")->value(), 100);
  Click(Next());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep5);
  EXPECT_EQ(Next()->text(), "Finish");
  // Finish on page 5 runs the indexing; afterwards the progress bar stands at 100.
  Click(Next());
  EXPECT_EQ(w.Result(), ModalResult::Ok);
  // The streamed front() is evaluated only when the expectation fails, that is, only when the list
  // is not empty.
  EXPECT_TRUE(dialogs.Texts("error").empty()) << dialogs.Texts("error").front();
  EXPECT_EQ(W<QProgressBar>("CreateIndexProgressBar")->value(), 100);
  SaveScreenshot(w, "viewer_fulltext_wizard_done");

  // The table got its relation column to the new keyword table, which
  // holds the records' words.
  ASSERT_NE(w.CreatedKeywordTable(), nullptr);
  EXPECT_EQ(docs.FullTextTable(), w.CreatedKeywordTable());
  TVdbFieldDef* relation = docs.FieldDefsVdb().Find("Keywords");
  ASSERT_NE(relation, nullptr);
  EXPECT_EQ(relation->DataTypeVdb(), TVdbDataType::dtRelation);
  std::set<std::string> keywords;
  // Upper-cased so the check ignores the case the keywords were stored in.
  for (const std::string& word : Keywords("Words")) keywords.insert(UpperCase(word));
  for (const char* word : {"APPLE", "HARVEST", "PEAR", "ORCHARD", "PIE"})
    EXPECT_TRUE(keywords.count(word)) << word;
  // Each keyword counts the records holding it.
  EXPECT_EQ(Frequencies("Words"),
            (std::map<std::string, std::string>{{"APPLE", "2"}, {"HARVEST", "1"}, {"ORCHARD", "1"},
                                                {"PEAR", "1"}, {"PIE", "1"}}));

  // A second run finds the new relation column and offers the refresh (the
  // caller connects the keyword table again, as the main window does).
  wizard.reset();
  TVdbTable& words = Open("Words");
  docs.SetFullTextTable(&words);
  TFxtBrownieForm& again = Wizard(docs);
  // Docs now has the relation column Keywords, so the wizard starts on page 1 with refresh chosen.
  EXPECT_EQ(again.ActivePage(), TFxtBrownieForm::kStep1);
  EXPECT_FALSE(again.NewIndex());
  EXPECT_TRUE(W<QRadioButton>("RefreshIndexRBtn")->isChecked());

  // The keyword filter finds the records with a word.
  docs.SetFilterType(TVdbFilterType::tftKeywords);
  docs.SetFilter("apple");
  docs.SetFiltered(true);
  // The keyword filter for "apple" matches the two records whose titles hold the word.
  EXPECT_EQ(docs.RecordCount(), 2);
}

TEST_F(FullTextWizardTest, LinkedTableRefreshesFromPageOne) {
  // Docs is created with the relation column Keywords to Words already in place.
  CreateDocs({Spec("Keywords", kColRelation, 0, "Words")});
  TFxtBrownieForm& w = Wizard(DocsWithKeywordTable());
  ASSERT_TRUE(w.Ready());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep1);
  EXPECT_TRUE(W<QRadioButton>("RefreshIndexRBtn")->isChecked());
  EXPECT_FALSE(W<QRadioButton>("NewIndexRBtn")->isChecked());
  EXPECT_FALSE(w.PageVisible(TFxtBrownieForm::kStep2));
  EXPECT_FALSE(Prev()->isVisible());
  EXPECT_EQ(FromQt(W<QLabel>("InfoLabel")->text()),
            "Die Tabelle ist bereits \xFC"
            "ber das Feld Keywords mit der Volltexttabelle Words.dat verkn\xFC"
            "pft.");
  SaveScreenshot(w, "viewer_fulltext_wizard_refresh");

  // Page 2 is skipped both ways.
  Click(Next());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep3);
  Click(Prev());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep1);
  // Choosing a new table shows page 2 again, with the way back.
  Click(W("NewIndexRBtn"));
  // NewIndex follows the radio buttons.
  EXPECT_TRUE(w.NewIndex());
  Click(Next());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep2);
  EXPECT_TRUE(Prev()->isVisible());
  Click(Prev());
  // Back to refresh before finishing, so the run refreshes the existing keyword table.
  Click(W("RefreshIndexRBtn"));
  EXPECT_FALSE(w.NewIndex());

  Click(Next());
  // InsertBtn takes the current column; at the start that is row 0 of the sorted list, Body.
  Click(W("InsertBtn"));  // Body
  Click(Next());
  Click(Next());
  Click(Next());
  EXPECT_EQ(w.Result(), ModalResult::Ok);
  // A refresh creates no table.
  EXPECT_EQ(w.CreatedKeywordTable(), nullptr);
  const std::set<std::string> found = Keywords("Words.dat");
  EXPECT_TRUE(found.empty());  // the bodies are empty
  EXPECT_TRUE(dialogs.Texts("error").empty());
}

TEST_F(FullTextWizardTest, KeywordTableWithoutRelationColumnOffersOnlyANewOne) {
  CreateDocs();
  TFxtBrownieForm& w = Wizard(DocsWithKeywordTable());
  EXPECT_EQ(w.ActivePage(), TFxtBrownieForm::kStep1);
  // Without a relation column to Words, refresh is disabled and a new table is forced, so page 2
  // stays visible.
  EXPECT_FALSE(W<QRadioButton>("RefreshIndexRBtn")->isEnabled());
  EXPECT_TRUE(W<QRadioButton>("NewIndexRBtn")->isChecked());
  EXPECT_TRUE(w.NewIndex());
  EXPECT_TRUE(w.PageVisible(TFxtBrownieForm::kStep2));
  EXPECT_EQ(FromQt(W<QLabel>("InfoLabel")->text()),
            "F\xFC"
            "r die Volltexttabelle Words.dat ist kein g\xFC"
            "ltiges Feld vorhanden.");
}

TEST_F(FullTextWizardTest, ExistingKeywordsColumnNeedsAnotherName) {
  CreateDocs({Spec("Keywords", kColString, 10)});
  TVdbTable& docs = Open("Docs");
  TFxtBrownieForm& w = Wizard(docs);
  // The default name "Keywords" is already a column, so the field name starts empty.
  EXPECT_EQ(W<QLineEdit>("FieldSelectEdit")->text(), "");
  TypeInto(W("TableSelectEdit"), "Words");
  EXPECT_FALSE(Next()->isEnabled());
  TypeInto(W("FieldSelectEdit"), "keywords");  // a column, in any case
  EXPECT_FALSE(Next()->isEnabled());
  Leave(W("TableSelectEdit"));
  // Leaving the table edit reports the clash once, naming the field as it was typed, in lower
  // case.
  EXPECT_EQ(dialogs.Texts("message"), (Names{"Field (keywords) already exists"}));
  TypeInto(W("FieldSelectEdit"), "Words");
  EXPECT_TRUE(Next()->isEnabled());
  // The field name edit takes at most 40 characters.
  EXPECT_EQ(W<QLineEdit>("FieldSelectEdit")->maxLength(), 40);
  (void)w;
}

TEST_F(FullTextWizardTest, ColumnsMoveBetweenTheLists) {
  CreateDocs({Spec("Author", kColString, 20), Spec("Zone", kColString, 5)});
  TVdbTable& docs = Open("Docs");
  TFxtBrownieForm& w = Wizard(docs);
  TypeInto(W("TableSelectEdit"), "Words");
  Click(Next());
  auto* columns = W<QListWidget>("ColumnsListBox");
  auto* chosen = W<QListWidget>("FTFieldsListBox");
  // Sorted by name, not in column order: Author was created after Title and Body but comes first.
  EXPECT_EQ(Entries("ColumnsListBox"), (Names{"Author", "Body", "Title", "Zone"}));
  EXPECT_EQ(columns->currentRow(), 0);
  // The selection stays at its position; taking the last selects the one
  // before.
  columns->setCurrentRow(1);
  Click(W("InsertBtn"));
  EXPECT_EQ(Entries("FTFieldsListBox"), (Names{"Body"}));
  EXPECT_EQ(chosen->currentItem()->text(), "Body");
  // With Body taken from row 1, Title moves up into row 1 and stays current.
  EXPECT_EQ(columns->currentItem()->text(), "Title");
  EXPECT_TRUE(Next()->isEnabled());
  // Row 2 is now Zone, the last entry of Author, Title, Zone; after it is taken, the one before,
  // Title, is current.
  columns->setCurrentRow(2);
  Click(W("InsertBtn"));
  EXPECT_EQ(columns->currentItem()->text(), "Title");
  EXPECT_EQ(Entries("FTFieldsListBox"), (Names{"Body", "Zone"}));
  EXPECT_EQ(chosen->currentItem()->text(), "Zone");
  Click(W("DeleteAllBtn"));
  EXPECT_TRUE(chosen->count() == 0);
  // DeleteAll moves every column back, row 0 becomes current, and Next is disabled with nothing
  // chosen.
  EXPECT_EQ(columns->currentRow(), 0);
  EXPECT_FALSE(Next()->isEnabled());
  Click(W("InsertAllBtn"));
  EXPECT_EQ(chosen->currentRow(), 0);
  Click(W("DeleteBtn"));
  // DeleteBtn takes back row 0 of the chosen list, Author, leaving Body, Title and Zone.
  EXPECT_EQ(Entries("FTFieldsListBox"), (Names{"Body", "Title", "Zone"}));
  SaveScreenshot(w, "viewer_fulltext_wizard_columns");
}

TEST_F(FullTextWizardTest, TablesThatCannotBeIndexed) {
  // One table without an AutoInc column and one whose only columns are an AutoInc and a SmallInt.
  const struct {
    const char* name;
    std::vector<TFieldSpec> specs;
    const char* message;
  } cases[] = {
      {"NoId.dat",
       {Spec("Title", kColString, 20)},
       "Table must contain an AutoInc field to proceed"},
      {"NoText.dat",
       {Spec("Id", kColAutoInc, 1, "N"), Spec("N", kColSmallInt)},
       "Table must contain at least one alphanumeric field to proceed"},
  };
  for (const auto& c : cases) {
    CreateTable(c.name, c.specs);
    // Cleared for each case, so each case sees only its own message.
    dialogs.Clear();
    TFxtBrownieForm& w = Wizard(Open(c.name));
    // A refused table leaves the wizard unready, so Wizard never showed it.
    EXPECT_FALSE(w.Ready()) << c.name;
    EXPECT_EQ(dialogs.Texts("message"), (Names{c.message}));
  }
}

}  // namespace
}  // namespace vdb::test
