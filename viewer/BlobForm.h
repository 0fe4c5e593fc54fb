// TBlobForm: the grid's picture window. It shows the picture held in one
// blob field, centred, and follows the field's data set: every move or
// change of the data set shows the current record's picture (through a data
// source of its own on that data set). Its context menu loads a picture file
// into the field (the data set enters Edit; posting is left to the user),
// saves the shown picture to a file (BMP, or JPEG for a ".jpg" name) and
// keeps the window on top. Files go through the engine's file layer.
//
// The window holds the field object it was initialized with; when the data
// set closes it lets go of it (the field may be freed with the data set).
#pragma once

#include <QImage>
#include <memory>

#include "viewer/FieldWindow.h"

class QLabel;

namespace vdb {

class BlobField;
class DataSource;

class TBlobForm : public TFieldWindow {
 public:
  TBlobForm(QWidget* owner, DialogService& dialogs);
  ~TBlobForm() override;

  // Shows `field` and follows its data set.
  void Initialize(BlobField* field);
  BlobField* ShownField() const { return field_; }
  // The picture shown (null when the field holds none).
  const QImage& Picture() const { return picture_; }

  // Reads the field's contents into the picture again.
  void LoadPicture();
  // "&Open...": the data set enters Edit and the field loads the chosen
  // file; the picture is loaded again.
  void FileOpenExecute();
  // "&Save...": saves the shown picture to the chosen file.
  void FileSaveExecute();

 private:
  QLabel* image_;
  std::unique_ptr<DataSource> source_;
  BlobField* field_ = nullptr;
  QImage picture_;
};

}  // namespace vdb
