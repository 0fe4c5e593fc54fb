/*
 * Freeing the adapter reports its field to the data set as changed.
 */
#include "components/VdbStreamStream.h"

#include "components/VdbDataSet.h"

namespace vdb {

TStreamStream::~TStreamStream() {
  if (dataSet_ && field_) dataSet_->FieldChanged(field_);
}

}  // namespace vdb
