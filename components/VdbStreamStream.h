// TStreamStream: the stream a program receives from a data set for a memo or
// blob field. Every operation goes to an inner stream it does not own (the
// data set's cached content of the field); freed, it reports the field as
// changed to the data set (when it was given both), so that writing a memo
// through a stream marks the record modified. The inner stream stays alive
// at the position the last operation left; it must outlive the adapter (the
// data set keeps it until it scrolls, refreshes or closes).
#pragma once

#include "components/Stream.h"

namespace vdb {

class Field;
class TVdbDataSet;

class TStreamStream : public Stream {
 public:
  TStreamStream(Stream* inner, TVdbDataSet* dataSet, Field* field)
      : inner_(inner), dataSet_(dataSet), field_(field) {}
  ~TStreamStream() override;

  int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_->Seek(offset, origin); }
  void SetSize(int64_t size) override { inner_->SetSize(size); }

 private:
  Stream* inner_;
  TVdbDataSet* dataSet_;
  Field* field_;
};

}  // namespace vdb
