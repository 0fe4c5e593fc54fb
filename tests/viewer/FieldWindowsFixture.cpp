/*
 * Builds the grid window that the field-window tests share. SetUp creates a two-row Town table and
 * an All table with every column kind, then opens All through the fixture's table. It appends
 * three records whose memo and blob contents come from PngOf, returns to the first record and puts
 * the grid on a data source over the table. TearDown undoes this in reverse order: field windows
 * first, then the table, then the database, then the base fixture.
 */
#include "tests/viewer/FieldWindowsFixture.h"

#include <QBuffer>
#include <QImage>

#include "components/Field.h"
#include "components/Stream.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb::test {

// Renders a solid-colour RGB32 image into an in-memory PNG and returns the raw file bytes, so
// equal arguments give equal strings that tests can compare with a field's contents.
std::string PngOf(Qt::GlobalColor colour, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

void FieldWindowsFixture::SetUp() {
  VdbTablesTest::SetUp();
  const std::string town =
      CreateTable("Town.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  AddRows(town, {"Name"}, {{"Paris"}, {"Lyon"}});
  CreateTable("All.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                          Spec("Yes", kColBoolean),
                          Spec("Colour", kColEnum, 0, "red,green,blue"),
                          Spec("Town", kColLink, 0, "Town"), Spec("Tags", kColRelation, 0, "Town"),
                          Spec("Note", kColMemo), Spec("Pic", kColBlob), Spec("Pic2", kColBlob)});
  // The database is created before the table opens under the database name "Main".
  db = Database();
  table.SetDatabaseName("Main");
  table.SetTableName("All.dat");
  table.Open();
  const struct {
    const char* name;
    std::string note, pic, pic2;
  } rows[] = {{"A", "first note", PngOf(Qt::red), PngOf(Qt::blue)},
              {"B", "", PngOf(Qt::green), ""},
              {"C", "", "", ""}};
  // An empty string skips SetBlob, so record B gets no note and no Pic2, and record C gets no memo
  // or blob content at all.
  for (const auto& row : rows) {
    table.Append();
    table.FieldByName("Name")->SetAsString(row.name);
    if (!row.note.empty()) SetBlob("Note", row.note);
    if (!row.pic.empty()) SetBlob("Pic", row.pic);
    if (!row.pic2.empty()) SetBlob("Pic2", row.pic2);
    table.Post();
  }
  // Back to record A, so each test starts on the record with a note and both pictures.
  table.First();

  source.SetDataSet(&table);
  window.resize(900, 300);
  auto* layout = new QVBoxLayout(&window);
  grid = new TfLDbGrid(&window, dialogs);
  layout->addWidget(grid);
  grid->SetDataSource(&source);
  // SetupColumns runs after SetDataSource, so the columns come from the All table's fields.
  grid->SetupColumns();
  ShowActive(window);
}

void FieldWindowsFixture::TearDown() {
  // Field windows are closed first, while the table they show is still open.
  grid->CloseFieldWindows();
  table.Close();
  db.reset();
  VdbTablesTest::TearDown();
}

// The stream is rewound after writing so that LoadFromStream reads from the first byte.
void FieldWindowsFixture::SetBlob(const char* name, const std::string& bytes) {
  MemoryStream content;
  content.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  content.SetPosition(0);
  static_cast<BlobField*>(table.FieldByName(name))->LoadFromStream(content);
}

}  // namespace vdb::test
