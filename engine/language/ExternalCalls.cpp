/*
 * Implements the call-group registry. Each TFunctionList keeps names_ sorted byte-wise so it can
 * be searched by binary search, and keeps functions_ indexed by number minus one. AddFunction
 * links a name to a number and stores the function record. FindFunction maps a name to its number
 * and then reads the record through GetFunction, while GetFunctionName scans the names for a
 * number. The free functions all route to the one system-function list that SysCallList builds on
 * first use; any other group gets false.
 */
#include "engine/language/ExternalCalls.h"

#include <algorithm>

namespace vdb {

namespace {

// Output texts are cut to at most kShortStringMax characters; a negative MaxLen clamps to 0 and
// gives an empty text.
int32_t ClampMaxLen(int32_t maxLen) {
  return std::clamp<int32_t>(maxLen, 0, kShortStringMax);
}

}  // namespace

// lower_bound finds the first name not below the key; only an exact byte-wise match counts, so a
// prefix or a neighbour gives -1.
int32_t TFunctionList::IndexOfName(const std::string& name) const {
  const auto it = std::lower_bound(names_.begin(), names_.end(), name,
                                   [](const auto& item, const std::string& key) {
                                     return item.first.compare(key) < 0;
                                   });
  if (it == names_.end() || it->first != name) return -1;
  return static_cast<int32_t>(it - names_.begin());
}

// upper_bound puts the new pair after any equal names, so names_ stays sorted. Duplicates are not
// refused here: AddFunction checks first, Load does not.
void TFunctionList::InsertName(const std::string& name, uint16_t number) {
  const auto it = std::upper_bound(names_.begin(), names_.end(), name,
                                   [](const std::string& key, const auto& item) {
                                     return key.compare(item.first) < 0;
                                   });
  names_.insert(it, {name, number});
}

bool TFunctionList::AddFunction(int16_t number, const std::string& libName,
                                const std::string& name, const std::string& signature,
                                int16_t count) {
  // All refusals come before any change, so an existing name, an oversized signature or a negative
  // number leaves both vectors as they were.
  if (IndexOfName(name) >= 0 || !UserSignatureFits(signature) || number < 0) return false;
  Check(libName.empty(), "Library functions cannot be registered on this platform");
  // Number 0 becomes one past the current size: with 3 slots the new function is number 4, a slot
  // that is always free.
  if (number == 0) number = static_cast<int16_t>(functions_.size() + 1);
  InsertName(name, static_cast<uint16_t>(number));
  // Growing leaves nullptr in any skipped slots, the gaps that Save refuses; a number already in
  // range gets the new record in its slot, and names registered with it before still point there.
  if (functions_.size() < static_cast<size_t>(number)) functions_.resize(number);
  functions_[static_cast<size_t>(number) - 1] = std::make_unique<TFunction>(name, signature, count);
  return true;
}

bool TFunctionList::FindFunction(const std::string& name, std::string& signature, int32_t maxLen,
                                 uint16_t& paramCount, uint16_t& count, uint8_t& group,
                                 uint16_t& number) const {
  const int32_t i = IndexOfName(name);
  if (i < 0) return false;
  const uint16_t n = names_[static_cast<size_t>(i)].second;
  // A name whose number has an empty slot fails here, and Number stays unchanged.
  if (!GetFunction(n, signature, maxLen, paramCount, count, group)) return false;
  number = n;
  return true;
}

bool TFunctionList::GetFunction(uint16_t number, std::string& signature, int32_t maxLen,
                                uint16_t& paramCount, uint16_t& count, uint8_t& group) const {
  if (number < 1 || number > functions_.size() || functions_[number - 1] == nullptr) return false;
  const TFunction& f = *functions_[number - 1];
  signature = f.Signature().substr(0, static_cast<size_t>(ClampMaxLen(maxLen)));
  // The parameter count is taken from the cut signature: a 5-character signature gives (5-1) div 2
  // = 2, but cut to 3 characters it gives 1.
  paramCount = static_cast<uint16_t>(UserSignatureParamCount(signature));
  count = static_cast<uint16_t>(f.Count());
  group = group_;
  return true;
}

bool TFunctionList::GetFunctionName(uint16_t number, std::string& name, int32_t maxLen) const {
  // Linear scan in name order, so when several names share one number the first in sorted order is
  // returned.
  for (const auto& [n, num] : names_) {
    if (num != number) continue;
    name = n.substr(0, static_cast<size_t>(ClampMaxLen(maxLen)));
    return true;
  }
  return false;
}

void TFunctionList::Clear() {
  names_.clear();
  functions_.clear();
}

TFunctionList& SysCallList() {
  // Function-local static: built on the first call with group 0xE8, and it lives for the rest of
  // the process.
  static TFunctionList list(kGroupSysFunc);
  return list;
}

bool PutSysCall(int16_t number, const std::string& name, const std::string& signature,
                int32_t count) {
  // The library name is always empty, so AddFunction's library check passes; the count is narrowed
  // to 16 bits.
  return SysCallList().AddFunction(number, std::string(), name, signature,
                                   static_cast<int16_t>(count));
}

bool FindExtCall(const std::string& name, std::string& signature, int32_t maxLen,
                 uint16_t& paramCount, uint16_t& count, uint8_t& group, uint16_t& number) {
  return SysCallList().FindFunction(name, signature, maxLen, paramCount, count, group, number);
}

bool GetFunction(uint8_t group, uint16_t number, std::string& signature, int32_t maxLen,
                 uint16_t& paramCount, uint16_t& count) {
  if (group != kGroupSysFunc) return false;
  // The list's group output is discarded, because this overload has no group output.
  uint8_t g = 0;
  return SysCallList().GetFunction(number, signature, maxLen, paramCount, count, g);
}

bool GetExtCallName(uint8_t group, uint16_t number, std::string& name, int32_t maxLen) {
  if (group != kGroupSysFunc) return false;
  return SysCallList().GetFunctionName(number, name, maxLen);
}

}  // namespace vdb
