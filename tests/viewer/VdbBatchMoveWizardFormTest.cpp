// The export and import wizard on a real table, driven as a user would:
// which pages the direction and file make visible, Back and Continue, the
// file type following the name, the preview of a text file with its guess
// of separator and quotes (made once per file, so the user's choice
// stands), the source columns of text, dBase and table files, the mapping
// list's buttons and automatic assignment, the mapping lines the transfer
// hands on, and transfers ending in files (read back with Python's csv and
// dbfread when installed) and in the table.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/VdbTable.h"
#include "design/windows/WidgetText.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/ExternalTools.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"
#include "viewer/VdbBatchMoveWizardForm.h"

namespace vdb {
namespace {

using test::Click;
using test::Find;
using Wizard = TVdbBatchMoveWizardForm;

std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(FromQt(list->item(i)->text()));
  return items;
}

std::vector<std::string> Strings(std::initializer_list<const char*> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

void WriteText(const std::string& path, const std::string& text) {
  test::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class BatchMoveWizardTest : public test::VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    DefaultDatabase()->Open();
    const std::string path = CreateTable("People.dat", test::PeopleSpecs());
    AddRows(path, {"Name", "Num"}, {{"Ann", "1"}, {"Bob", "2"}, {"Cid", "3"}});
    TVdbTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName("People");
    t.AddIndex("ByName", "Name", 0);
  }
  void TearDown() override {
    wizard.reset();
    VdbTablesTest::TearDown();
  }

  // The wizard on People, shown.
  Wizard& Show() {
    wizard = std::make_unique<Wizard>(nullptr, dialogs);
    wizard->SetTableName("People");
    wizard->SetDatabaseName(dir.Path());
    test::ShowActive(*wizard);
    return *wizard;
  }
  template <class T>
  T* Control(const char* name) {
    return Find<T>(*wizard, name);
  }
  QTabWidget* Pages() { return Control<QTabWidget>("PageControl"); }
  // The captions of the visible pages, in order.
  std::vector<std::string> VisiblePages() {
    std::vector<std::string> pages;
    for (int i = 0; i < Pages()->count(); ++i)
      if (Pages()->isTabVisible(i)) pages.push_back(FromQt(Pages()->tabText(i)));
    return pages;
  }
  std::string Memo(const char* name) { return FromQt(Control<QPlainTextEdit>(name)->toPlainText()); }
  // Enters a file name as a user would: typed, then the focus leaves.
  void EnterFile(const std::string& path) {
    test::TypeInto(Control<QLineEdit>("FileNameEdit"), PathToQt(path));
    test::Leave(Control<QComboBox>("FileTypeComboBox"));
  }
  // Chooses import of `file` (in the test directory), entered by name.
  void Import(const std::string& file) {
    Click(Control<QRadioButton>("ImportRadioButton"));
    EnterFile(dir.File(file));
  }
  void Continue() { Click(Control<QPushButton>("ContinueButton")); }
  QListWidget* Mappings() { return Control<QListWidget>("MappingsListBox"); }
  QListWidget* Sources() { return Control<QListWidget>("SourceColumnsListBox"); }
  // Selects mapping line `row` and source `label`, then "<".
  void Assign(int row, const char* label) {
    Mappings()->setCurrentRow(row);
    const auto found = Sources()->findItems(ToQt(label), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << label;
    Sources()->setCurrentItem(found[0]);
    Click(Control<QPushButton>("AssignColumnButton"));
  }

  // Walks on to the transfer page and starts the transfer; the result memo.
  std::string Transfer() {
    while (Pages()->currentIndex() != Wizard::kTransferPage) {
      const int page = Pages()->currentIndex();
      Continue();
      if (Pages()->currentIndex() == page) return "(stuck on page " + std::to_string(page) + ")";
    }
    Continue();
    return Memo("ResultMemo");
  }
  // "Name:Num," of every record of table `name` in record order.
  std::string Rows(const std::string& name) {
    TVdbTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName(name);
    t.Open();
    std::string rows;
    for (t.First(); !t.Eof(); t.Next())
      rows += t.FieldByName("Name")->AsString() + ":" + t.FieldByName("Num")->AsString() + ",";
    return rows;
  }
  static std::string Done(int count) {
    return "The batch move completed successfully.\n" + std::to_string(count) +
           " records have been transfered.";
  }

  ScriptedDialogs dialogs;
  std::unique_ptr<Wizard> wizard;
};

TEST_F(BatchMoveWizardTest, StartsOnTheDataSourcePageWithExportToAFile) {
  Wizard& w = Show();
  EXPECT_EQ(FromQt(w.windowTitle()), "VireoDB Batch Move Wizard");
  EXPECT_EQ(Pages()->currentIndex(), Wizard::kDataSourcePage);
  std::vector<std::string> captions;
  for (int i = 0; i < Pages()->count(); ++i) captions.push_back(FromQt(Pages()->tabText(i)));
  EXPECT_EQ(captions, Strings({"Data Source", "Text File Format", "Column Mapping",
                               "Batch Move Mode", "Transfer"}));
  EXPECT_EQ(VisiblePages(), Strings({"Data Source"}));
  EXPECT_TRUE(Control<QRadioButton>("ExportRadioButton")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>("FileRadioButton")->isChecked());
  for (const char* ado : {"ADORadioButton", "SelectAdoBtn", "SQLEdit", "SQLEditBtn"})
    EXPECT_FALSE(Control<QWidget>(ado)->isEnabled()) << ado;
  auto* type = Control<QComboBox>("FileTypeComboBox");
  std::vector<std::string> types;
  for (int i = 0; i < type->count(); ++i) types.push_back(FromQt(type->itemText(i)));
  EXPECT_EQ(types, Strings({"Text file", "dBase table", "XML data packet", "VireoDB Table"}));
  EXPECT_TRUE(Control<QRadioButton>("SemicolonRadioButton")->isChecked());
  EXPECT_EQ(FromQt(Control<QComboBox>("TextQuotesBox")->currentText()), "None");
  EXPECT_EQ(FromQt(Control<QComboBox>("CharsetBox")->currentText()), "Ansi");
  EXPECT_FALSE(Control<QComboBox>("CharsetBox")->isEnabled());
  EXPECT_TRUE(Control<QRadioButton>("FieldNamesRadioButton")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>("AppendRadioButton")->isChecked());
  EXPECT_FALSE(Control<QAction>("ChangeFileFormat")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("BackButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("ContinueButton")->isEnabled());
  EXPECT_EQ(FromQt(Control<QPushButton>("CloseButton")->text()), "Cancel");
  // The table's indexes, shown once it opened.
  auto* indexes = Control<QComboBox>("TableIndexComboBox");
  std::vector<std::string> lines;
  for (int i = 0; i < indexes->count(); ++i) lines.push_back(FromQt(indexes->itemText(i)));
  EXPECT_EQ(lines, Strings({"Id (People.inr)", "Name (People.id)", "Name (ByName.ind)"}));
  // Proposed: the first the searching modes can use (not over the record id).
  EXPECT_EQ(indexes->currentIndex(), 1);
  test::SaveScreenshot(w, "batch_move_wizard_data_source");
  Click(Control<QPushButton>("CloseButton"));
  EXPECT_EQ(w.Result(), ModalResult::Cancel);
}

TEST_F(BatchMoveWizardTest, ExportToATextFileWalksFormatAndTransferWithAPreview) {
  Wizard& w = Show();
  EnterFile(dir.File("out.txt"));
  EXPECT_EQ(VisiblePages(), Strings({"Data Source", "Text File Format", "Transfer"}));
  EXPECT_TRUE(Control<QPushButton>("ContinueButton")->isEnabled());
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kTextFileFormatPage);
  EXPECT_TRUE(Control<QPushButton>("BackButton")->isEnabled());
  EXPECT_EQ(Memo("TextFileMemo"), "Id;Name;Num;Note\n1;Ann;1;\n2;Bob;2;\n3;Cid;3;");
  // Another separator and quotes change the export preview.
  Click(Control<QRadioButton>("CommaRadioButton"));
  auto* quotes = Control<QComboBox>("TextQuotesBox");
  quotes->setCurrentIndex(2);
  emit quotes->activated(2);
  Click(Control<QRadioButton>("AllDataRowsRadioButton"));
  EXPECT_EQ(Memo("TextFileMemo"), "\"1\",\"Ann\",\"1\",\"\"\n\"2\",\"Bob\",\"2\",\"\"\n\"3\",\"Cid\",\"3\",\"\"");
  EXPECT_EQ(w.BatchMove().Separator, ',');
  EXPECT_EQ(w.BatchMove().Quote, '"');
  EXPECT_FALSE(w.BatchMove().ColumnNames);
  test::SaveScreenshot(w, "batch_move_wizard_export_format");
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kTransferPage);
  EXPECT_EQ(FromQt(Control<QPushButton>("ContinueButton")->text()), "Transfer");
  EXPECT_TRUE(Control<QPushButton>("ContinueButton")->isEnabled());
  Click(Control<QPushButton>("BackButton"));
  EXPECT_EQ(Pages()->currentIndex(), Wizard::kTextFileFormatPage);
  EXPECT_EQ(FromQt(Control<QPushButton>("ContinueButton")->text()), "Continue");
}

TEST_F(BatchMoveWizardTest, TheFileTypeFollowsTheNameAndDecidesThePages) {
  struct Case {
    const char* file;
    int type;
    std::vector<std::string> exportPages;
  } cases[] = {
      {"a.DBF", Wizard::kDBaseTable, {"Data Source", "Transfer"}},
      {"a.Xml", Wizard::kXmlDataPacket, {"Data Source", "Transfer"}},
      {"a.dat", Wizard::kVdbTable, {"Data Source", "Transfer"}},
      {"a.csv", Wizard::kTextFile, {"Data Source", "Text File Format", "Transfer"}},
      {"a", Wizard::kTextFile, {"Data Source", "Text File Format", "Transfer"}},
  };
  Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EnterFile(dir.File(c.file));
    EXPECT_EQ(Control<QComboBox>("FileTypeComboBox")->currentIndex(), c.type);
    EXPECT_EQ(VisiblePages(), c.exportPages);
  }
  // An import needs an existing file; then mapping and mode pages show.
  Click(Control<QRadioButton>("ImportRadioButton"));
  EXPECT_EQ(VisiblePages(), Strings({"Data Source"}));
  WriteText(dir.File("a"), "x;y\n");
  EnterFile(dir.File("a"));
  EXPECT_EQ(VisiblePages(), Strings({"Data Source", "Text File Format", "Column Mapping",
                                     "Batch Move Mode", "Transfer"}));
}

TEST_F(BatchMoveWizardTest, PreviewGuessesSeparatorAndQuotes) {
  struct Case {
    const char* content;
    const char* separator;
    const char* quotes;
    const char* memo;
  } cases[] = {
      // Both separators on the first line: comma.
      {"Name,Num;Note\nBob,2;x\n", "CommaRadioButton", "None", "Name,Num;Note\nBob,2;x"},
      {"Name;Num\n\"Bob\";2\n", "SemicolonRadioButton", "Doublequote", "Name;Num\n\"Bob\";2"},
      // The quote guess reads the second line, the first when alone.
      {"Name|Num\r\n'Bob'|2\r\n", "CustomRadioButton", "Singlequote", "Name|Num\n'Bob'|2"},
      {"'Name'", "CustomRadioButton", "Singlequote", "'Name'"},
      {"", "SemicolonRadioButton", "None", "Preview not available"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string file = "in" + std::to_string(++n) + ".txt";
    WriteText(dir.File(file), c.content);
    Show();
    Import(file);
    EXPECT_EQ(Memo("TextFileMemo"), c.memo);
    EXPECT_TRUE(Control<QRadioButton>(c.separator)->isChecked());
    EXPECT_EQ(FromQt(Control<QComboBox>("TextQuotesBox")->currentText()), c.quotes);
    EXPECT_EQ(!Control<QLineEdit>("SeparatorEdit")->isHidden(),
              std::string(c.separator) == "CustomRadioButton");
    EXPECT_TRUE(Control<QAction>("ChangeFileFormat")->isEnabled());
  }
}

TEST_F(BatchMoveWizardTest, PreviewShowsTenLinesWithoutEmptyOnesAndMarksTheCut) {
  std::string content = "A;B\n\n";
  for (int i = 1; i <= 9; ++i) content += "v" + std::to_string(i) + ";x\n";
  WriteText(dir.File("long.txt"), content);
  Show();
  Import("long.txt");
  // Ten lines read, the empty one not shown, and more follow.
  EXPECT_EQ(Memo("TextFileMemo"),
            "A;B\nv1;x\nv2;x\nv3;x\nv4;x\nv5;x\nv6;x\nv7;x\nv8;x\n...<textfile cutted>...");
  // Exactly ten lines: nothing is cut.
  WriteText(dir.File("ten.txt"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  EnterFile(dir.File("ten.txt"));
  EXPECT_EQ(Memo("TextFileMemo"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
}

TEST_F(BatchMoveWizardTest, TheUsersFormatChoiceStandsAndRereadsTheSourceColumns) {
  WriteText(dir.File("in.txt"), "Name,Num;Code\nBob,2;7\n");
  Show();
  Import("in.txt");
  ASSERT_TRUE(Control<QRadioButton>("CommaRadioButton")->isChecked());
  EXPECT_EQ(Items(Sources()), Strings({"Name", "Num;Code"}));
  Click(Control<QRadioButton>("SemicolonRadioButton"));
  EXPECT_TRUE(Control<QRadioButton>("SemicolonRadioButton")->isChecked());
  EXPECT_EQ(Items(Sources()), Strings({"Name,Num", "Code"}));
  // A custom separator, typed.
  Click(Control<QRadioButton>("CustomRadioButton"));
  EXPECT_FALSE(Control<QLineEdit>("SeparatorEdit")->isHidden());
  test::TypeInto(Control<QLineEdit>("SeparatorEdit"), "N");
  EXPECT_TRUE(Control<QRadioButton>("CustomRadioButton")->isChecked());
  EXPECT_EQ(wizard->BatchMove().Separator, 'N');
  EXPECT_EQ(Items(Sources()), Strings({"", "ame,", "um;Code"}));
  // Without a header line the sources are labelled by number and value.
  Click(Control<QRadioButton>("CommaRadioButton"));
  Click(Control<QRadioButton>("AllDataRowsRadioButton"));
  EXPECT_EQ(Items(Sources()), Strings({"Column #1 (Name)", "Column #2 (Num;Code)"}));
  // A new file is guessed anew.
  WriteText(dir.File("semi.txt"), "a;b\n");
  EnterFile(dir.File("semi.txt"));
  EXPECT_TRUE(Control<QRadioButton>("SemicolonRadioButton")->isChecked());
}

TEST_F(BatchMoveWizardTest, MappingListAssignsAndReturnsSources) {
  WriteText(dir.File("in.txt"), "Bob;7;x\nAnn;8;y\n");
  Show();
  Import("in.txt");
  Click(Control<QRadioButton>("AllDataRowsRadioButton"));
  Continue();
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kColumnMappingPage);
  // Without a header line only sorted assignment is offered.
  EXPECT_TRUE(Control<QRadioButton>("SortedAssignRadioButton")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>("NameAssignRadioButton")->isEnabled());
  EXPECT_EQ(Items(Mappings()), Strings({"Id", "Name", "Num", "Note"}));
  EXPECT_EQ(Items(Sources()), Strings({"Column #1 (Bob)", "Column #2 (7)", "Column #3 (x)"}));

  // The second file column on Name: written "$2".
  Assign(1, "Column #2 (7)");
  EXPECT_EQ(Items(Mappings())[1], "Name=Column #2 (7)");
  EXPECT_EQ(Mappings()->currentRow(), 2);  // the selection moved on
  EXPECT_EQ(Items(Sources()), Strings({"Column #1 (Bob)", "Column #3 (x)"}));
  EXPECT_EQ(Sources()->currentRow(), 1);  // the same position
  EXPECT_EQ(wizard->TransferMappings(), Strings({"Name=$2"}));
  // Assigning to a line that has a source returns the old one to the end.
  Assign(1, "Column #1 (Bob)");
  EXPECT_EQ(Items(Mappings())[1], "Name=Column #1 (Bob)");
  EXPECT_EQ(Items(Sources()), Strings({"Column #3 (x)", "Column #2 (7)"}));
  // The last source removed: the selection goes to the one before.
  Assign(2, "Column #2 (7)");
  EXPECT_EQ(Sources()->currentRow(), 0);
  EXPECT_EQ(wizard->TransferMappings(), Strings({"Name=$1", "Num=$2"}));
  test::SaveScreenshot(*wizard, "batch_move_wizard_mapping");

  // ">" returns one line's source, ">>" all of them.
  Mappings()->setCurrentRow(1);
  Click(Control<QPushButton>("UnAssignColumnButton"));
  EXPECT_EQ(Items(Mappings()), Strings({"Id", "Name", "Num=Column #2 (7)", "Note"}));
  EXPECT_EQ(Items(Sources()), Strings({"Column #3 (x)", "Column #1 (Bob)"}));
  Click(Control<QPushButton>("UnassignAllColumnsButton"));
  EXPECT_EQ(Items(Mappings()), Strings({"Id", "Name", "Num", "Note"}));
  EXPECT_EQ(Sources()->count(), 3);

  // "<<" fills from the first line while sources remain.
  Click(Control<QPushButton>("AssignAllColumnsButton"));
  EXPECT_EQ(Items(Mappings()), Strings({"Id=Column #3 (x)", "Name=Column #1 (Bob)",
                                        "Num=Column #2 (7)", "Note"}));
  EXPECT_EQ(Sources()->count(), 0);
  EXPECT_FALSE(Control<QPushButton>("AssignAllColumnsButton")->isEnabled());
  EXPECT_FALSE(Control<QPushButton>("AssignColumnButton")->isEnabled());
  EXPECT_EQ(wizard->TransferMappings(), Strings({"Id=$3", "Name=$1", "Num=$2"}));

  // Sorted automatic assignment: the sources in their order.
  Click(Control<QPushButton>("AutoAssignBtn"));
  EXPECT_EQ(Items(Mappings()), Strings({"Id=Column #3 (x)", "Name=Column #1 (Bob)",
                                        "Num=Column #2 (7)", "Note"}));
  Click(Control<QPushButton>("UnassignAllColumnsButton"));
  EXPECT_TRUE(Control<QPushButton>("AssignColumnButton")->isEnabled());
}

TEST_F(BatchMoveWizardTest, NameAssignmentMatchesHeaderNamesIgnoringCase) {
  WriteText(dir.File("in.txt"), "num;Extra;NAME\n1;2;3\n");
  Show();
  Import("in.txt");
  Continue();
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kColumnMappingPage);
  ASSERT_TRUE(Control<QRadioButton>("NameAssignRadioButton")->isEnabled());
  Click(Control<QRadioButton>("NameAssignRadioButton"));
  Click(Control<QPushButton>("AutoAssignBtn"));
  EXPECT_EQ(Items(Mappings()), Strings({"Id", "Name=NAME", "Num=num", "Note"}));
  EXPECT_EQ(Items(Sources()), Strings({"Extra"}));
  // With a header line the source number is the name's position.
  EXPECT_EQ(wizard->TransferMappings(), Strings({"Name=$3", "Num=$1"}));
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kBatchModePage);
  // The index box only for the modes that search the target.
  auto* index = Control<QComboBox>("TableIndexComboBox");
  EXPECT_FALSE(index->isEnabled());
  Click(Control<QRadioButton>("UpdateRadioButton"));
  EXPECT_TRUE(index->isEnabled());
  Click(Control<QRadioButton>("CopyRadioButton"));
  EXPECT_FALSE(index->isEnabled());
  test::SaveScreenshot(*wizard, "batch_move_wizard_mode");
}

TEST_F(BatchMoveWizardTest, SourceColumnsOfDBaseAndTableFiles) {
  // A dBase file and a table file with the columns of People.
  {
    TVdbTable people;
    people.SetDatabaseName(dir.Path());
    people.SetTableName("People");
    people.Open();
    ASSERT_EQ(VdbTableExportToDBase(people.TableHandle(), dir.File("people.dbf").c_str(), 0, "",
                                    nullptr),
              3);
  }
  CreateTable("Other.dat", {test::Spec("Code", test::kColString, 8), test::Spec("When", test::kColDate)});
  Show();
  Import("people.dbf");
  EXPECT_EQ(VisiblePages(), Strings({"Data Source", "Column Mapping", "Batch Move Mode", "Transfer"}));
  Continue();
  ASSERT_EQ(Pages()->currentIndex(), Wizard::kColumnMappingPage);
  EXPECT_EQ(Items(Sources()), Strings({"ID", "NAME", "NUM", "NOTE"}));
  Click(Control<QPushButton>("BackButton"));
  EnterFile(dir.File("Other.dat"));
  Continue();
  EXPECT_EQ(Items(Sources()), Strings({"Code", "When"}));
  // A damaged dBase file: the reader's error reaches the user.
  WriteText(dir.File("bad.dbf"), "no dBase file");
  Click(Control<QPushButton>("BackButton"));
  dialogs.Clear();
  EnterFile(dir.File("bad.dbf"));
  EXPECT_EQ(dialogs.Texts("error").size(), 1u);
}

TEST_F(BatchMoveWizardTest, AnXmlDataPacketCannotBeASource) {
  WriteText(dir.File("in.xml"), "<DATAPACKET/>");
  Show();
  Import("in.xml");
  EXPECT_EQ(dialogs.Texts("message"), Strings({"Import-Format not supported"}));
  Continue();
  EXPECT_EQ(Items(Sources()), Strings({}));
}

TEST_F(BatchMoveWizardTest, BrowseUsesTheChooserOfTheDirection) {
  Wizard& w = Show();
  dialogs.paths.push_back(dir.File("saved"));
  Click(Control<QPushButton>("BrowseButton"));
  ASSERT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(dialogs.log[0].what, "save");
  EXPECT_EQ(dialogs.log[0].text, "Save exported data as");
  // The default extension is added to a name without one.
  EXPECT_EQ(PathFromQt(Control<QLineEdit>("FileNameEdit")->text()), dir.File("saved.txt"));
  EXPECT_TRUE(Control<QAction>("ChangeFileFormat")->isEnabled());
  EXPECT_EQ(Memo("TextFileMemo").substr(0, 16), "Id;Name;Num;Note");

  WriteText(dir.File("in.DBF"), "");
  Click(Control<QRadioButton>("ImportRadioButton"));
  dialogs.Clear();
  dialogs.paths.push_back(dir.File("in.DBF"));
  Click(Control<QPushButton>("BrowseButton"));
  EXPECT_EQ(dialogs.Texts("open"), Strings({"Import data from"}));
  EXPECT_EQ(Control<QComboBox>("FileTypeComboBox")->currentIndex(), Wizard::kDBaseTable);
  EXPECT_FALSE(Control<QAction>("ChangeFileFormat")->isEnabled());
  (void)w;
}

TEST_F(BatchMoveWizardTest, ExportsATextFileOncePerShowingOfTheTransferPage) {
  Wizard& w = Show();
  EnterFile(dir.File("out.txt"));
  Continue();
  Click(Control<QRadioButton>("CommaRadioButton"));
  auto* quotes = Control<QComboBox>("TextQuotesBox");
  quotes->setCurrentIndex(2);
  emit quotes->activated(2);
  EXPECT_EQ(Transfer(), Done(3));
  EXPECT_EQ(Control<QProgressBar>("BatchMoveProgressBar")->value(), 100);
  test::SaveScreenshot(w, "batch_move_wizard_transfer");
  // Transfer stays disabled until the page is shown again.
  auto* transfer = Control<QPushButton>("ContinueButton");
  EXPECT_FALSE(transfer->isEnabled());
  Click(Control<QPushButton>("BackButton"));
  Continue();
  EXPECT_TRUE(transfer->isEnabled());
  EXPECT_EQ(Memo("ResultMemo"), "");
  EXPECT_EQ(Control<QProgressBar>("BatchMoveProgressBar")->value(), 0);

  const std::vector<uint8_t> bytes = test::ReadAll(dir.File("out.txt"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, text.find('\n')), "\"Id\",\"Name\",\"Num\",\"Note\"");
  if (!test::HavePython("csv")) GTEST_SKIP() << "python3 not installed";
  const test::ToolRun csv = test::RunTool(
      std::string(test::kPython) + " -c \"import csv,sys; [print('|'.join(r)) for r in "
      "csv.reader(open(sys.argv[1], newline=''))]\" " + dir.File("out.txt"));
  ASSERT_EQ(csv.Status, 0) << csv.Out;
  EXPECT_EQ(csv.Out, "Id|Name|Num|Note\n1|Ann|1|\n2|Bob|2|\n3|Cid|3|\n");
}

TEST_F(BatchMoveWizardTest, ExportsDBaseXmlAndTableFiles) {
  Show();
  EnterFile(dir.File("out.dbf"));
  EXPECT_EQ(Transfer(), Done(3));
  Click(Control<QPushButton>("BackButton"));
  EnterFile(dir.File("out.xml"));
  EXPECT_EQ(Transfer(), Done(3));
  Click(Control<QPushButton>("BackButton"));
  EnterFile(dir.File("Copy.dat"));
  EXPECT_EQ(Transfer(), Done(3));
  wizard.reset();
  EXPECT_EQ(Rows("Copy"), "Ann:1,Bob:2,Cid:3,");
  const std::vector<uint8_t> xml = test::ReadAll(dir.File("out.xml"));
  EXPECT_NE(std::string(xml.begin(), xml.end()).find("Cid"), std::string::npos);
  if (!test::HavePython("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
  const test::ToolRun dbf = test::RunTool(
      std::string(test::kPython) + " -c \"import dbfread,sys; [print(r['NAME'], r['NUM']) for r in "
      "dbfread.DBF(sys.argv[1])]\" " + dir.File("out.dbf"));
  ASSERT_EQ(dbf.Status, 0) << dbf.Out;
  EXPECT_EQ(dbf.Out, "Ann 1\nBob 2\nCid 3\n");
}

// A memo's line break goes into an XML data packet as CR LF, as a text or
// dBase export writes it (it went out as a CR alone); xmllint reads it.
TEST_F(BatchMoveWizardTest, AnXmlExportKeepsAMemosLineBreakAsCrLf) {
  {
    TVdbTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName("People");
    t.Open();
    t.Edit();
    t.FieldByName("Note")->SetAsString("first line\r\nsecond line");
    t.Post();
  }
  Show();
  EnterFile(dir.File("out.xml"));
  EXPECT_EQ(Transfer(), Done(3));
  wizard.reset();
  const std::vector<uint8_t> bytes = test::ReadAll(dir.File("out.xml"));
  const std::string xml(bytes.begin(), bytes.end());
  EXPECT_NE(xml.find("Note=\"first line&#13;&#10;second line\""), std::string::npos) << xml;
  if (!test::HaveProgram("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint not installed";
  const test::ToolRun note = test::RunTool("/usr/bin/xmllint --xpath 'string(//ROW[1]/@Note)' " +
                                           dir.File("out.xml"));
  ASSERT_EQ(note.Status, 0) << note.Out;
  EXPECT_EQ(note.Out, "first line\r\nsecond line\n");
}

TEST_F(BatchMoveWizardTest, ImportsTextColumnsByNumberThroughTheFilter) {
  WriteText(dir.File("in.txt"), "x;Dan;7\ny;Eve;8\nz;Fay;9\n");
  Show();
  Import("in.txt");
  Click(Control<QRadioButton>("AllDataRowsRadioButton"));
  Continue();
  Continue();
  Assign(1, "Column #2 (Dan)");
  Assign(2, "Column #3 (7)");
  Continue();
  test::TypeInto(Control<QLineEdit>("FilterEdit"), "Num > 7");
  EXPECT_EQ(Transfer(), Done(2));
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,Eve:8,Fay:9,");
}

TEST_F(BatchMoveWizardTest, TheResultTellsOfValuesLeftEmptyAndLinesJoined) {
  // "abc" is no number, and an opening quote without its closing one takes
  // in the line after it (and the name then does not convert either): the
  // records are kept, and the result says so.
  WriteText(dir.File("in.txt"), "x;Dan;7\ny;Eve;abc\nz;\"Fay;9\nw;Gus;10\n");
  Show();
  Import("in.txt");
  Click(Control<QRadioButton>("AllDataRowsRadioButton"));
  auto* quotes = Control<QComboBox>("TextQuotesBox");
  quotes->setCurrentIndex(2);  // double quotes
  emit quotes->activated(2);
  Continue();
  Continue();
  Assign(1, "Column #2 (Dan)");
  Assign(2, "Column #3 (7)");
  EXPECT_EQ(Transfer(), Done(3) +
                            "\nRecords with a value that could not be converted: 2 (the first at "
                            "line 2); their values from there on were not read."
                            "\nValues stored as 0: 2 (the first at line 2)."
                            "\nRecords that ran over more than one line: 1 (the first at line 3); "
                            "a quoted value held a line break or lacked its closing quote.");
}

TEST_F(BatchMoveWizardTest, UpdatesThroughTheChosenIndex) {
  WriteText(dir.File("in.txt"), "Name;Num\nBob;20\nDan;4\n");
  Show();
  Import("in.txt");
  Continue();
  Continue();
  Click(Control<QPushButton>("AutoAssignBtn"));
  EXPECT_EQ(wizard->TransferMappings(), Strings({"Name=$1", "Num=$2"}));
  Continue();
  Click(Control<QRadioButton>("AppendUpdateRadioButton"));
  auto* index = Control<QComboBox>("TableIndexComboBox");
  index->setCurrentIndex(index->findText(QStringLiteral("Name (ByName.ind)")));
  EXPECT_EQ(Transfer(), Done(2));
  EXPECT_EQ(wizard->VdbTable().IndexName(), "ByName.ind");
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:20,Cid:3,Dan:4,");
}

// The record-id index cannot find the records an import would update or
// delete: an import never fills record ids. The modes that match by key
// are refused over it with the reason, and the table stays as it was
// (update did nothing and said it succeeded, append or update appended
// every row once more).
TEST_F(BatchMoveWizardTest, ModesThatMatchByKeyAreRefusedOverTheRecordIdIndex) {
  WriteText(dir.File("in.txt"), "Name;Num\nBob;20\nDan;4\n");
  for (const char* mode : {"UpdateRadioButton", "AppendUpdateRadioButton", "DeleteRadioButton"}) {
    SCOPED_TRACE(mode);
    Show();
    Import("in.txt");
    Continue();
    Continue();
    Click(Control<QPushButton>("AutoAssignBtn"));
    Continue();
    Click(Control<QRadioButton>(mode));
    auto* index = Control<QComboBox>("TableIndexComboBox");
    index->setCurrentIndex(index->findText(QStringLiteral("Id (People.inr)")));
    EXPECT_EQ(Transfer(), "An error occured during the batch move:\nImporting from file " +
                              dir.File("in.txt") +
                              " into table People: Import failed. Illegal operation: index "
                              "People.inr cannot find the records to match: its key column "
                              "\"Id\" holds record ids, which an import never fills.");
    test::SaveScreenshot(*wizard, "batch_move_wizard_record_id_refused");
    wizard.reset();
    EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,");
  }
}

// The mode page proposes an index the searching modes can use: not the
// record-id index, nor one over a column the mapping leaves without a
// source, and a descending index is shown with its "-" as the Sorting
// Order box shows it. Through the proposal the update finds its record
// (and, as an update does, replaces it: a column without a source empties).
TEST_F(BatchMoveWizardTest, TheModePageProposesAnIndexTheImportCanUse) {
  {
    TVdbTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName("People");
    t.AddIndex("ByNumDown", "Num", kIndexDescending, "Num");
  }
  WriteText(dir.File("in.txt"), "Num;Name\n2;Bob\n");
  const struct {
    bool name;  // Name gets its source too
    const char* proposed;
  } cases[] = {{true, "Name (People.id)"}, {false, "-Num (ByNumDown.ind)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    Show();
    auto* index = Control<QComboBox>("TableIndexComboBox");
    std::vector<std::string> lines;
    for (int i = 0; i < index->count(); ++i) lines.push_back(FromQt(index->itemText(i)));
    EXPECT_EQ(lines, Strings({"Id (People.inr)", "Name (People.id)", "Name (ByName.ind)",
                              "-Num (ByNumDown.ind)"}));
    Import("in.txt");
    Continue();
    Continue();
    Assign(2, "Num");
    if (c.name) Assign(1, "Name");
    Continue();
    Click(Control<QRadioButton>("UpdateRadioButton"));
    EXPECT_EQ(FromQt(index->currentText()), c.proposed);
    test::SaveScreenshot(*wizard, "batch_move_wizard_index_proposed");
    EXPECT_EQ(Transfer(), Done(1));
    wizard.reset();
  }
  EXPECT_EQ(Rows("People"), "Ann:1,:2,Cid:3,");
}

// A value the import changes is told with its count and first line: a
// word in a number column stored as 0, a name longer than its column cut
// to its width.
TEST_F(BatchMoveWizardTest, TheResultTellsOfEveryValueTheImportChanges) {
  const std::string longName(64, 'M');
  WriteText(dir.File("in.txt"), "Name;Num\nDan;4\n" + longName + ";5\nEve;zehn\n");
  Show();
  Import("in.txt");
  Continue();
  Continue();
  Click(Control<QPushButton>("AutoAssignBtn"));
  EXPECT_EQ(Transfer(), Done(3) +
                            "\nRecords with a value that could not be converted: 1 (the first at "
                            "line 4); their values from there on were not read."
                            "\nValues stored as 0: 1 (the first at line 4)."
                            "\nValues cut to the width of their column: 1 (the first at line 3).");
  test::SaveScreenshot(*wizard, "batch_move_wizard_values_changed");
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,Dan:4," + longName.substr(0, 20) + ":5,Eve:0,");
}

// An enumeration value that is not in the column's list is stored empty,
// and the result counts it with its line like the other changed values.
TEST_F(BatchMoveWizardTest, TheResultTellsOfAnEnumerationValueOutsideItsList) {
  CreateTable("Members.dat", {test::Spec("Name", test::kColString, 10),
                              test::Spec("Class", test::kColEnum, 0, "Bronze,Silber,Gold2")});
  WriteText(dir.File("in.txt"), "Name;Class\nDan;Silber\nEve;Gold\nFay;Bronze\n");
  wizard = std::make_unique<Wizard>(nullptr, dialogs);
  wizard->SetTableName("Members");
  wizard->SetDatabaseName(dir.Path());
  test::ShowActive(*wizard);
  Import("in.txt");
  Continue();
  Continue();
  Click(Control<QPushButton>("AutoAssignBtn"));
  EXPECT_EQ(Transfer(), Done(3) + "\nValues left empty: 1 (the first at line 3).");
  test::SaveScreenshot(*wizard, "batch_move_wizard_enumeration_left_empty");
}

// A filter that names a column like a built-in function (read as the
// function, which wants its "(") refuses the transfer, naming the error,
// in both directions: nothing is told as done, nothing moves.
TEST_F(BatchMoveWizardTest, AFilterThatIsNoValidConditionRefusesTheTransfer) {
  WriteText(dir.File("in.txt"), "Name;Num\nDan;4\n");
  for (const bool importing : {true, false}) {
    SCOPED_TRACE(importing ? "import" : "export");
    Show();
    if (importing) {
      Import("in.txt");
    } else {
      EnterFile(dir.File("out.txt"));
    }
    Continue();
    Continue();
    if (importing) Click(Control<QPushButton>("AutoAssignBtn"));
    while (Pages()->currentIndex() != Wizard::kTransferPage &&
           !Control<QLineEdit>("FilterEdit")->isVisible())
      Continue();
    test::TypeInto(Control<QLineEdit>("FilterEdit"), "Num > 1 and Year = 2026");
    const std::string result = Transfer();
    EXPECT_EQ(result.rfind("An error occured during the batch move:\n", 0), 0u) << result;
    EXPECT_NE(result.find(importing ? "Import failed. \"(\" expected."
                                    : "Export failed. \"(\" expected."),
              std::string::npos)
        << result;
    EXPECT_EQ(result.find("transfered"), std::string::npos) << result;
    if (!importing) test::SaveScreenshot(*wizard, "batch_move_wizard_invalid_filter");
    wizard.reset();
  }
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,");
}

// The device fills up in the middle of an import whose rows carry memos
// (from the progress shown past half the file on, every write of the file
// layer fails with ENOSPC): the run is rolled back as a whole, and the
// result says so plainly, with where it stopped and the system's reason,
// instead of a line a user would restart from.
TEST_F(BatchMoveWizardTest, AnImportRolledBackOnAFullDeviceSaysNothingWasImported) {
  std::string text = "Name;Num;Note\n";
  for (int i = 1; i <= 40; ++i)
    text += "N" + std::to_string(i) + ";" + std::to_string(i) + ";note " + std::to_string(i) + "\n";
  WriteText(dir.File("in.txt"), text);
  Show();
  Import("in.txt");
  Continue();
  Continue();
  Click(Control<QPushButton>("AutoAssignBtn"));
  Continue();
  struct Heal {
    ~Heal() { ClearLowFileFaults(); }
  } heal;
  auto* progress = Control<QProgressBar>("BatchMoveProgressBar");
  const QMetaObject::Connection filling =
      QObject::connect(progress, &QProgressBar::valueChanged, [](int percent) {
        if (percent < 50) return;
        TLowFileFaults full;
        full.DiskFullAfter = 0;
        SetLowFileFaults(full);
      });
  const std::string result = Transfer();
  QObject::disconnect(filling);
  ClearLowFileFaults();
  const std::string failed = "An error occured during the batch move:\nImporting from file " +
                             dir.File("in.txt") + " into table People: Import failed. ";
  EXPECT_EQ(result.substr(0, failed.size()), failed) << result;
  const size_t nothing = result.find("\nNothing was imported: the import stopped at line ");
  ASSERT_NE(nothing, std::string::npos) << result;
  EXPECT_TRUE(result.ends_with(" and kept none of the records before it.\n"
                               "The system gave as the reason: No space left on device."))
      << result;
  EXPECT_EQ(result.find("records have been transfered"), std::string::npos) << result;
  test::SaveScreenshot(*wizard, "batch_move_wizard_rolled_back");
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,");
}

// A write that fails in the middle of an import ends it as a failure, and
// the result memo says how many records it kept and where it stopped (the
// memo of the second row cannot be written: it took the first one along
// and said it succeeded).
TEST_F(BatchMoveWizardTest, AWriteThatFailsMidRunIsReportedWithTheRecordsKept) {
  WriteText(dir.File("in.txt"), "Name;Num;Note\nDan;4;d\nEve;5;e\nFay;6;f\n");
  Show();
  Import("in.txt");
  Continue();
  Continue();
  Click(Control<QPushButton>("AutoAssignBtn"));
  Continue();
  // A short memo takes two writes of the memo file: the third is the
  // second row's.
  LowFile* memo = DF[wizard->VdbTable().RelationHandle()]->MemoFile;
  test::FaultyFileIo io;
  io.FailWrite(3);
  io.Attach(memo);
  const std::string result = Transfer();
  io.Attach(memo, false);
  EXPECT_TRUE(io.Failed());
  EXPECT_EQ(result, "An error occured during the batch move:\nImporting from file " +
                        dir.File("in.txt") +
                        " into table People: Import failed. Error while writing to memo file."
                        "\n1 records have been transfered.\nThe import stopped at line 3; the 1 "
                        "records imported before it were kept.\nThe system gave as the reason: "
                        "Input/output error.");
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,Dan:4,");
}

TEST_F(BatchMoveWizardTest, AFailedTransferIsReportedInTheResultMemo) {
  WriteText(dir.File("in.xml"), "<DATAPACKET/>");
  Show();
  Import("in.xml");
  EXPECT_EQ(Transfer(),
            "An error occured during the batch move:\nCannot import from this table format.");
  EXPECT_EQ(wizard->result(), 0);
  EXPECT_TRUE(wizard->isVisible());
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,");
}

TEST_F(BatchMoveWizardTest, TheTableIsNeitherExportedOntoNorImportedFromItself) {
  const std::string file = dir.File("People.dat");
  const std::string failed = "An error occured during the batch move:\n";
  Show();
  EnterFile(file);
  std::string expected = failed + "Exporting from table People into file " + file + ":";
  EXPECT_EQ(Transfer().substr(0, expected.size()), expected);
  Click(Control<QPushButton>("BackButton"));
  Import("People.dat");
  expected = failed + "Importing from file " + file + " into table People:";
  EXPECT_EQ(Transfer().substr(0, expected.size()), expected);
  wizard.reset();
  EXPECT_EQ(Rows("People"), "Ann:1,Bob:2,Cid:3,");
}

}  // namespace
}  // namespace vdb
