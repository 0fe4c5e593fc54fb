// Fixture of the language's table tests: the linked tables of the link
// tests (customers Cust with a link to their town and an n:m relation to
// tags through TAGS.REL; towns Town with a link to their country Land)
// opened for the language, a started language module, and helpers that
// compile a text with the current table and run it in full evaluation,
// with side effects on or off.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/language/Formeln.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb::test {

class LanguageTablesTest : public LinkTablesTest {
 protected:
  void SetUp() override {
    LinkTablesTest::SetUp();
    StartVdbVars();
    StartVdb02();
    StartFormeln();
    StartMakeIV();
    BuildAll();
    LegalFiles = ~TableSet{0};
    ChangeFile(cust);
  }
  void TearDown() override {
    ExtendedMode = false;
    ExecuteFlag = false;
    IndexAutomatik = false;
    InRecordSet = false;
    Funktion = false;
    LinkTablesTest::TearDown();
    StartVdbVars();
    StartVdb02();
  }

  struct Result {
    int16_t err = 0;
    TVdbVariant value;
    double Number() const { return value.AsDouble(); }
  };

  // Compiles text with the current table FileNo (expecting no error).
  static std::string Compiled(const std::string& text) {
    std::string code = text;
    TableSet files = 0;
    EXPECT_EQ(TransForm(code, files), 0) << text << ": " << LastErrorMsg;
    return code;
  }

  // Runs p-code in the mode; exec turns the side effects on.
  static Result RunCode(const std::string& code, bool exec = true, uint8_t mode = kModeFull) {
    ExtendedMode = exec;
    Result r;
    uint16_t pos = 1;
    uint16_t depend = 0;
    r.err = CalcExpression(code, pos, mode, r.value, depend);
    ExtendedMode = false;
    return r;
  }

  // Compiles and runs text.
  static Result Run(const std::string& text, bool exec = true, uint8_t mode = kModeFull) {
    return RunCode(Compiled(text), exec, mode);
  }
  static double Num(const std::string& text, bool exec = true) {
    const Result r = Run(text, exec);
    EXPECT_EQ(r.err, 0) << text << ": " << LastErrorMsg;
    return r.Number();
  }
  static std::string Str(const std::string& text, bool exec = true) {
    const Result r = Run(text, exec);
    EXPECT_EQ(r.err, 0) << text << ": " << LastErrorMsg;
    return r.value.Text;
  }

  // Declares global variables; the number of the last one.
  static uint16_t Declare(const std::string& text) {
    uint16_t pos = 1;
    int16_t err = -1;
    DefineVars(0, text, pos, false, err);
    EXPECT_EQ(err, 0) << text;
    return VarCount;
  }
};

}  // namespace vdb::test
