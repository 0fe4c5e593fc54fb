// Registry of functions that live outside the interpreter, by call group
// (unit ExtCalls). Group 0xE8 holds the engine's own system functions
// (SystemFunctions.h); group 0xE7 is reserved for functions of loaded
// libraries, which this platform can neither load nor call, so it has no
// list. The compiler looks names up here and writes the group and the
// function number into the p-code; the call marshalling takes the signature
// and the count of arguments that a call must write from here; the
// reconversion turns numbers back into names.
//
// Signatures are short strings: the result type, then mode/type pairs
// (see HostFunctions.h). A list never holds a signature with more
// parameters than a parameter list has room for.
//
// Stream form of a list (little-endian; a stream string is a signed 16-bit
// length and that many characters, VdbClass.h):
//   32-bit count N; N times: name (stream string), 16-bit number; the names
//   in their sorted order;
//   32-bit count M; M times, in number order from 1: name, signature
//   (stream strings), 16-bit count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/EasyExec.h"
#include "engine/language/VdbClass.h"
#include "engine/storage/DeklaratErrors.h"

namespace vdb {

constexpr uint8_t kGroupLibFunc = 0xE7;
constexpr uint8_t kGroupSysFunc = 0xE8;
// Answer of a library call: nothing can be called on this platform.
constexpr int16_t kNoLibraryCall = -2;

namespace ext_calls_detail {
template <StringStream S>
void PutLE(S& s, uint32_t v, int bytes) {
  uint8_t b[4];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  s.Write(b, bytes);
}
template <StringStream S>
uint32_t GetLE(S& s, int bytes) {
  uint8_t b[4] = {0, 0, 0, 0};
  s.Read(b, bytes);
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}
}  // namespace ext_calls_detail

// One registered function.
class TFunction {
 public:
  TFunction() = default;
  TFunction(const std::string& Name, const std::string& Signature, int16_t Count)
      : name_(Name), signature_(Signature), count_(Count), named_(true) {}

  const std::string& Name() const { return name_; }
  const std::string& Signature() const { return signature_; }
  int16_t Count() const { return count_; }

  // Calls nothing: library functions cannot be called here (-2).
  int16_t Call(TUserStackEntry*) const { return kNoLibraryCall; }

  // Only for a function made without arguments; EAssertionFailed otherwise.
  template <StringStream S>
  void Load(S& stream) {
    Check(!named_, "Don't call Load after Create.");
    ReadAnsiString(stream, name_);
    ReadAnsiString(stream, signature_);
    count_ = static_cast<int16_t>(ext_calls_detail::GetLE(stream, 2));
    named_ = true;
  }
  template <StringStream S>
  void Save(S& stream) const {
    WriteAnsiString(stream, name_);
    WriteAnsiString(stream, signature_);
    ext_calls_detail::PutLE(stream, static_cast<uint16_t>(count_), 2);
  }

 private:
  std::string name_;
  std::string signature_;
  int16_t count_ = 0;
  bool named_ = false;
};

// The functions of one call group.
class TFunctionList {
 public:
  explicit TFunctionList(uint8_t Group) : group_(Group) {}
  TFunctionList(const TFunctionList&) = delete;
  TFunctionList& operator=(const TFunctionList&) = delete;

  uint8_t Group() const { return group_; }

  // False when Name is registered already, or when the signature does not
  // fit a parameter list (nothing changes). Number 0 takes the next number.
  // A non-empty library name raises EAssertionFailed (no libraries here).
  bool AddFunction(int16_t Number, const std::string& LibName, const std::string& Name,
                   const std::string& Signature, int16_t Count);
  // Exact (byte-wise) look-up of Name; when found fills the outputs as
  // GetFunction does and Number.
  bool FindFunction(const std::string& Name, std::string& Signature, int32_t MaxLen,
                    uint16_t& ParamCount, uint16_t& Count, uint8_t& Group,
                    uint16_t& Number) const;
  // Signature cut to MaxLen (1..255), its parameter count, Count and the
  // group of function Number; false (outputs unchanged) when Number is not
  // registered.
  bool GetFunction(uint16_t Number, std::string& Signature, int32_t MaxLen, uint16_t& ParamCount,
                   uint16_t& Count, uint8_t& Group) const;
  // The first name (in sorted order) registered with Number, cut to MaxLen.
  bool GetFunctionName(uint16_t Number, std::string& Name, int32_t MaxLen) const;
  void Clear();

  template <StringStream S>
  void Save(S& stream) const {
    using ext_calls_detail::PutLE;
    PutLE(stream, static_cast<uint32_t>(names_.size()), 4);
    for (const auto& [name, number] : names_) {
      WriteAnsiString(stream, name);
      PutLE(stream, number, 2);
    }
    PutLE(stream, static_cast<uint32_t>(functions_.size()), 4);
    for (const auto& f : functions_) {
      Check(f != nullptr, "Function list has gaps");
      f->Save(stream);
    }
  }
  // Clear, then reads the stream form.
  template <StringStream S>
  void Load(S& stream) {
    using ext_calls_detail::GetLE;
    Clear();
    const uint32_t n = GetLE(stream, 4);
    for (uint32_t i = 0; i < n; ++i) {
      std::string name;
      ReadAnsiString(stream, name);
      const auto number = static_cast<uint16_t>(GetLE(stream, 2));
      InsertName(name, number);
    }
    const uint32_t m = GetLE(stream, 4);
    for (uint32_t i = 0; i < m; ++i) {
      auto f = std::make_unique<TFunction>();
      f->Load(stream);
      functions_.push_back(std::move(f));
    }
  }

 private:
  // Index in names_ of Name, or -1.
  int32_t IndexOfName(const std::string& Name) const;
  void InsertName(const std::string& Name, uint16_t Number);

  uint8_t group_;
  // (name, number), ascending by byte-wise comparison of the names.
  std::vector<std::pair<std::string, uint16_t>> names_;
  // Function N at index N - 1; gaps are nullptr.
  std::vector<std::unique_ptr<TFunction>> functions_;
};

// The list of system functions (group 0xE8) of the process.
TFunctionList& SysCallList();

// Registers a system function.
bool PutSysCall(int16_t Number, const std::string& Name, const std::string& Signature,
                int32_t Count);
// Exact (case-sensitive) look-up in the system-function list.
bool FindExtCall(const std::string& Name, std::string& Signature, int32_t MaxLen,
                 uint16_t& ParamCount, uint16_t& Count, uint8_t& Group, uint16_t& Number);
// Group 0xE8: the list's GetFunction; any other group leaves the outputs
// unchanged and gives false (no library list here).
bool GetFunction(uint8_t Group, uint16_t Number, std::string& Signature, int32_t MaxLen,
                 uint16_t& ParamCount, uint16_t& Count);
// Group 0xE8: the list's GetFunctionName; any other group false.
bool GetExtCallName(uint8_t Group, uint16_t Number, std::string& Name, int32_t MaxLen);

}  // namespace vdb
