// Shared fixture of the variable module's tests: a freshly started variable
// table per test, the hooks back at their defaults afterwards, and helpers to
// declare variables and build values in the old (type, buffer) form.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/language/VdbVars.h"
#include "engine/storage/StackLib.h"

namespace vdb::test {

// A value in the old form: a short string (length byte, text) or a double.
struct OldValue {
  std::array<uint8_t, 256> bytes{};
  static OldValue Str(const std::string& s) {
    OldValue v;
    v.bytes[0] = static_cast<uint8_t>(s.size());
    std::memcpy(v.bytes.data() + 1, s.data(), s.size());
    return v;
  }
  static OldValue Num(double d) {
    OldValue v;
    std::memcpy(v.bytes.data(), &d, 8);
    return v;
  }
  const void* data() const { return bytes.data(); }
  std::string AsStr() const { return std::string(reinterpret_cast<const char*>(&bytes[1]), bytes[0]); }
  double AsNum() const {
    double d;
    std::memcpy(&d, bytes.data(), 8);
    return d;
  }
};

class VarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartVdbVars();
    stackDepth_ = StackDepth();
    recordTableSize_ = VariableHooks.RecordTableSize;
  }
  void TearDown() override {
    EXPECT_EQ(StackDepth(), stackDepth_) << "save stack left unbalanced";
    CalcDefFunction = NoDefFunction;
    VariableHooks.IncObjRefCounter = NoObjRef;
    VariableHooks.DecObjRefCounter = NoObjRef;
    VariableHooks.FindClass = NoClass;
    VariableHooks.RecordTableSize = recordTableSize_;  // as the engine start left it
    VarCheck = false;
    _TestSel = false;
    StartVdbVars();  // frees what the test made and leaves a started module
  }

  // Declares globals; expects success and returns the last new number.
  uint16_t Declare(const std::string& text) {
    uint16_t pos = 1;
    int16_t err = -1;
    DefineVars(0, text, pos, false, err);
    EXPECT_EQ(err, 0) << text;
    return VarCount;
  }
  // Declares and returns the error.
  int16_t DeclareErr(const std::string& text, uint16_t* posOut = nullptr, uint16_t procNo = 0,
                     bool isParam = false) {
    uint16_t pos = 1;
    int16_t err = -1;
    DefineVars(procNo, text, pos, isParam, err);
    if (posOut) *posOut = pos;
    return err;
  }
  static TVdbSingleVariable& Single(uint16_t n) {
    return dynamic_cast<TVdbSingleVariable&>(*VarGetVariable(n));
  }
  static TVdbArrayVariable& Array(uint16_t n) {
    return dynamic_cast<TVdbArrayVariable&>(*VarGetVariable(n));
  }
  static double Elem(uint16_t arr, int64_t i) {
    double d;
    std::memcpy(&d, static_cast<uint8_t*>(Array(arr).Data) + 8 * i, 8);
    return d;
  }
  static void SetElem(uint16_t arr, int64_t i, double d) {
    std::memcpy(static_cast<uint8_t*>(Array(arr).Data) + 8 * i, &d, 8);
  }

 private:
  size_t stackDepth_ = 0;
  TRecordTableSizeProc recordTableSize_ = NoRecordTable;
};

}  // namespace vdb::test
