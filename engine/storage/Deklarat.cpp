/*
 * Holds the start routine and process-wide state of the declarations module, plus the SaveRec list
 * operations, which keep the ordered vector and the lookup set in step so Contains stays
 * constant-time.
 */
#include "engine/storage/Deklarat.h"

namespace vdb {

void StartDeklarat() {
  InitMessages();
  GetUserErrMsg = DefaultUserErrMsg;
  StartDeklaratSettings();
}

TableSet ReadFiles = 0;
TableSet WriteFiles = 0;
TableSet AktivFiles = 0;
char ExtChar = 'A';
int16_t DatError = 0;

bool AppendList(SaveRec& list, int32_t value) {
  if (!list.seen_.insert(value).second) return false;
  list.values_.push_back(value);
  return true;
}

void DeleteList(SaveRec& list) {
  list.values_.clear();
  list.values_.shrink_to_fit();
  list.seen_.clear();
}

// Drops values from the back and removes each from the set too, so a cut value can be appended
// again later.
void CutList(SaveRec& list, size_t count) {
  while (list.values_.size() > count) {
    list.seen_.erase(list.values_.back());
    list.values_.pop_back();
  }
}

bool MemFree(int32_t /*n*/) { return true; }

int32_t StackFree() { return 30000; }

FNr FileNo = 0;
bool DelHash = false;

}  // namespace vdb
