// A window with the viewer's grid over a real table of every column kind the
// grid treats apart (Boolean, enumeration, link, relation, memo, two blobs),
// three records: the first with a note and a red and a blue picture, the
// second with a green picture, the third with none.
#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include "components/DataSource.h"
#include "components/VdbTable.h"
#include "design/windows/ScriptedDialogs.h"
#include "tests/components/VdbTables.h"
#include "viewer/fLDbGrid.h"

namespace vdb::test {

// A one-colour picture as PNG bytes.
std::string PngOf(Qt::GlobalColor colour, int width = 24, int height = 16);

class FieldWindowsFixture : public VdbTablesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` into blob or memo field `name` of the current record.
  void SetBlob(const char* name, const std::string& bytes);

  std::unique_ptr<TVdbDatabase> db;
  TVdbTable table;
  DataSource source;
  ScriptedDialogs dialogs;
  QWidget window;
  TfLDbGrid* grid = nullptr;  // child of window
};

}  // namespace vdb::test
