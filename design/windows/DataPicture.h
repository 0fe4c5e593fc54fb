// The picture control: the picture held in a blob field of the active
// record, over a data source, scaled to fit while keeping its proportions.
// A blob the control cannot read as a picture shows empty. Blobs written
// through the components start with a 2-byte type word; the control reads
// the picture after it when the bytes themselves are no picture.
#pragma once

#include <QLabel>
#include <string>

#include "design/windows/FieldDataLink.h"

namespace vdb {

class DataSource;
class Field;

// The picture in the bytes of a blob (format recognized from the data; the
// bytes after a 2-byte type word when the bytes themselves are no picture);
// a null image when they hold none.
QImage PictureFromBlob(const std::string& bytes);
// The picture held in `field` (null for no field, an empty one, or a value
// that cannot be read: painting raises nothing).
QImage PictureOfField(const Field* field);

class TDataPicture : public QLabel {
 public:
  explicit TDataPicture(QWidget* parent);
  ~TDataPicture() override;
  TDataPicture(const TDataPicture&) = delete;
  TDataPicture& operator=(const TDataPicture&) = delete;

  void SetDataSource(DataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  // The picture as read (null when none).
  const QImage& Picture() const { return picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LoadFromField();
  void ShowScaled();

  FieldDataLink link_;
  QImage picture_;
};

}  // namespace vdb
