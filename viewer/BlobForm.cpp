/*
 * Shows the picture held in one blob field and follows that field's data set through a data source
 * of its own. Initialize wires the source's callbacks, and each data change or close of the data
 * set reloads the picture. Opening a file puts the data set into Edit and loads the file into the
 * field. Saving encodes the shown picture in memory and then writes it to a file.
 */
#include "viewer/BlobForm.h"

#include <QBuffer>
#include <QLabel>
#include <QPixmap>

#include "components/DataSet.h"
#include "components/DataSource.h"
#include "components/Field.h"
#include "components/FilePaths.h"
#include "components/Stream.h"
#include "components/TextConversions.h"
#include "design/windows/DataPicture.h"

namespace vdb {
namespace {

constexpr char kPictureFilter[] = "Bitmap (*.bmp);;JPEG (*.jpg)";

}  // namespace

TBlobForm::TBlobForm(QWidget* owner, DialogService& dialogs)
    : TFieldWindow(owner, dialogs, "BlobForm", "BlobForm"), image_(new QLabel(this)) {
  image_->setObjectName(QStringLiteral("Image"));
  image_->setAlignment(Qt::AlignCenter);
  SetContent(image_);
  AddMenuAction("FileOpen", "&Open...", [this] { FileOpenExecute(); });
  AddMenuAction("FileSave", "&Save...", [this] { FileSaveExecute(); },
                [this] { return !picture_.isNull(); });
  AddMenuSeparator();
  AddStayOnTop();
}

// Detaching the data set stops its callbacks from reaching a destroyed window.
TBlobForm::~TBlobForm() {
  if (source_) source_->SetDataSet(nullptr);
}

void TBlobForm::Initialize(BlobField* field) {
  field_ = field;
  source_ = std::make_unique<DataSource>();
  source_->OnDataChange = [this](DataSource&, Field*) { LoadPicture(); };
  source_->OnStateChange = [this](DataSource& source) {
    // A closed data set may free its fields: the window forgets the field.
    if (source.State() == DataSetState::Inactive) {
      field_ = nullptr;
      LoadPicture();
    }
  };
  source_->SetDataSet(field ? field->GetDataSet() : nullptr);
  LoadPicture();
}

void TBlobForm::LoadPicture() {
  picture_ = PictureOfField(field_);
  if (picture_.isNull())
    image_->clear();
  else
    image_->setPixmap(QPixmap::fromImage(picture_));
  // Save's enabled state depends on picture_ being non-null, so actions are re-evaluated after
  // each load.
  UpdateActions();
}

void TBlobForm::FileOpenExecute() {
  if (!field_) return;
  std::string path;
  if (!Dialogs().ChooseOpenFile(this, "Open", kPictureFilter, path)) return;
  field_->GetDataSet()->Edit();
  field_->LoadFromFile(path);
  LoadPicture();
}

void TBlobForm::FileSaveExecute() {
  if (picture_.isNull()) return;
  std::string path;
  if (!Dialogs().ChooseSaveFile(this, "Save As", kPictureFilter, path)) return;
  std::string ext = ExtractFileExt(path);
  // With no extension, ".bmp" is appended and becomes ext, so "pic" is saved as "pic.bmp" in BMP
  // format.
  if (ext.empty()) path += ext = ".bmp";
  const bool jpeg = SameText(ext, ".jpg") || SameText(ext, ".jpeg");
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  // Encoding failure throws before any file is written.
  if (!picture_.save(&buffer, jpeg ? "JPG" : "BMP"))
    throw StreamError("Cannot create file \"" + path + "\"");
  MemoryStream file;
  file.Write(encoded.constData(), encoded.size());
  file.SaveToFile(path);
}

}  // namespace vdb
