#include "design/windows/DataPicture.h"

#include <QPixmap>

#include "components/Field.h"

namespace vdb {

QImage PictureFromBlob(const std::string& bytes) {
  QImage picture;
  if (bytes.empty()) return picture;
  const auto* data = reinterpret_cast<const uchar*>(bytes.data());
  const auto size = static_cast<int>(bytes.size());
  if (!picture.loadFromData(data, size) && size > 2) picture.loadFromData(data + 2, size - 2);
  return picture;
}

QImage PictureOfField(const Field* field) {
  std::string bytes;
  try {
    // The contents as they stand: a picture loaded into a record that had
    // none shows before the record is posted (until then the stored column
    // still says it holds no value).
    if (field) bytes = field->AsString();
  } catch (...) {
    // A value that cannot be read shows no picture; reading it again when
    // the record changes may succeed.
    bytes.clear();
  }
  return PictureFromBlob(bytes);
}

TDataPicture::TDataPicture(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("DataPicture"));
  setAlignment(Qt::AlignCenter);
  setMinimumSize(16, 16);
  link_.OnDataChange = [this] { LoadFromField(); };
}

TDataPicture::~TDataPicture() { link_.SetDataSource(nullptr); }

void TDataPicture::LoadFromField() {
  picture_ = PictureOfField(link_.GetField());
  ShowScaled();
}

void TDataPicture::ShowScaled() {
  if (picture_.isNull()) {
    clear();
    return;
  }
  setPixmap(QPixmap::fromImage(picture_).scaled(size(), Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
}

void TDataPicture::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  ShowScaled();
}

}  // namespace vdb
