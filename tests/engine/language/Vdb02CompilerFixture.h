// Shared fixture of the compiler and reconversion tests: a started variable
// table, three open tables built in memory, and helpers that compile a text
// and show p-code as hex with its length byte first.
//
// Tables (DF slots 1..3, FileNo 1, tables 1 and 2 active):
//   1 ORDERS.DAT:   1 Name (string), 2 Amount (float), 3 Status (enumeration
//                   Open, Closed), 4 Customer (link to 2), 5 Items (relation
//                   through table 3 to table 2, link index 1), 6 Flag
//                   (Boolean)
//   2 CUSTOMER.DAT: 1 Name, 2 City (strings), 3 Kind (enumeration Retail,
//                   Wholesale, Closed, Amount), 4 Parent (link to 2)
//   3 ITEMS.REL:    1 A, 2 B (long integers)
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/VdbRelation.h"

namespace vdb::test {

// "42 00 01" -> the three bytes.
inline std::string H(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The bytes as hex, the length byte first (the short-string form).
inline std::string HexWithLength(const std::string& code) {
  std::string out;
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(code.size() & 0xFF));
  out += buf;
  for (unsigned char c : code) {
    std::snprintf(buf, sizeof buf, " %02X", c);
    out += buf;
  }
  return out;
}

// Little-endian bytes of a double, as hex.
inline std::string DoubleHex(double x) {
  uint8_t b[8];
  std::memcpy(b, &x, 8);
  std::string out;
  char buf[4];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    out += buf;
  }
  return out;
}

struct CompileResult {
  std::string code;
  int16_t err = 0;
  uint16_t pos = 0;
  TableSet files = 0;
  std::string missed;
};

inline CompileResult Compile(const std::string& text) {
  CompileResult r;
  r.code = text;
  Missed.clear();
  CheckExpression(r.code, r.pos, r.files, r.err);
  r.missed = Missed;
  return r;
}

// Stands in for the interpreter's evaluation of the compile-time probes: for
// the Choice probe (0xD6 and the argument code) it returns the offset table
// of the top-level alternatives; everything else evaluates to nothing (0).
inline int16_t FakeEval(const std::string& code, uint16_t&, uint8_t, void* res, uint16_t& resType,
                        uint16_t& depend) {
  depend = 0;
  resType = 0;
  if (code.empty() || static_cast<uint8_t>(code[0]) != kTokChoiceTable) return 0;
  const std::string args = code.substr(1);
  std::string table;
  int depth = 0;
  size_t i = 0;
  while (i < args.size()) {
    const auto b = static_cast<uint8_t>(args[i]);
    size_t len = 1;
    switch (b) {
      case kTokByte: len = 2; break;
      case kTokWord: len = 3; break;
      case kTokDouble: len = 9; break;
      case kTokString: len = 2 + static_cast<uint8_t>(args[i + 1]); break;
      case kTokVar: len = 3; break;
      case kTokColumn: len = 4; break;
      case '(': ++depth; break;
      case ')': --depth; break;
      case kTokAnd:
        if (depth == 0) table.push_back(static_cast<char>(i + 2));
        break;
      default: break;
    }
    i += len;
  }
  table.push_back(static_cast<char>(args.size() + 1));
  auto* out = static_cast<uint8_t*>(res);
  out[0] = static_cast<uint8_t>(table.size());
  std::memcpy(out + 1, table.data(), table.size());
  resType = kVarTypeString;
  return 0;
}

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartVdbVars();
    stackDepth_ = StackDepth();
    savedFileNo_ = FileNo;
    savedFilesOffen_ = FilesOffen;
    savedAktiv_ = AktivFiles;

    MakeTable(1, "ORDERS.DAT",
              {Col("Name", kColString, 20), Col("Amount", kColFloat, 8),
               Col("Status", kColEnum, 1), Link("Customer", kColLink, 2, 0, 0),
               Link("Items", kColRelation, 3, 2, 1), Col("Flag", kColBoolean, 1)});
    DF[1]->EnumList.push_back(SelRec{3, {"Open", "Closed"}});
    MakeTable(2, "CUSTOMER.DAT",
              {Col("Name", kColString, 20), Col("City", kColString, 20),
               Col("Kind", kColEnum, 1), Link("Parent", kColLink, 2, 0, 0)});
    DF[2]->EnumList.push_back(SelRec{3, {"Retail", "Wholesale", "Closed", "Amount"}});
    MakeTable(3, "ITEMS.REL", {Col("A", kColLongInt, 4), Col("B", kColLongInt, 4)});
    FilesOffen = 3;
    FileNo = 1;
    AktivFiles = 0;
    Include(AktivFiles, 1);
    Include(AktivFiles, 2);
    LinkFileSet = 0;
    hooks_.Save();
    LanguageHooks.CompileEval = FakeEval;
  }

  void TearDown() override {
    for (int t = 1; t <= 3; ++t) {
      delete DF[t];
      DF[t] = nullptr;
    }
    FileNo = savedFileNo_;
    FilesOffen = savedFilesOffen_;
    AktivFiles = savedAktiv_;
    LinkFileSet = 0;
    CheckDef = true;
    ActProcNr = 0;
    hooks_.Restore();
    EXPECT_EQ(StackDepth(), stackDepth_) << "save stack left unbalanced";
    StartVdbVars();
  }

  static TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size) {
    TColumnDefinition c;
    c.Name = name;
    c.DataType = type;
    c.Size = static_cast<uint16_t>(size - 1);
    c.Width = type == kColEnum ? 0xF0 : 10;
    return c;
  }
  static TColumnDefinition Link(const std::string& name, uint8_t type, uint8_t linkTable,
                                uint8_t related, uint8_t linkIndex) {
    TColumnDefinition c = Col(name, type, 4);
    if (type == kColRelation) c.Width = 0;
    c.LinkTable = linkTable;
    c.RelatedTable = related;
    c.LinkIndex = linkIndex;
    return c;
  }
  static void MakeTable(FNr t, const std::string& file, std::vector<TColumnDefinition> cols) {
    auto* rel = new TVdbRelation();
    rel->Level = 3;
    rel->FileName = file;
    rel->Columns = std::move(cols);
    rel->ColumnCount = static_cast<uint16_t>(rel->Columns.size());
    for (const auto& c : rel->Columns)
      if (ShowLabel(c)) ++rel->VisibleColumns;
    DF[t] = rel;
    InitTable(t);
  }

  // Declares globals; returns the number of the last one.
  static uint16_t Declare(const std::string& text) {
    uint16_t pos = 1;
    int16_t err = -1;
    DefineVars(0, text, pos, false, err);
    EXPECT_EQ(err, 0) << text;
    return VarCount;
  }

 private:
  size_t stackDepth_ = 0;
  FNr savedFileNo_ = 0;
  FNr savedFilesOffen_ = 0;
  TableSet savedAktiv_ = 0;
  // The compiler's hooks as the engine's start left them; tests replace
  // them and get them back.
  struct Hooks {
    TLoadMakroProc loadMakro;
    TUnloadMakroProc unloadMakro;
    TFontNrProc fontNr;
    TCompileEvalProc eval;
    TFindCallProc findExtCall, findSystemFunction;
    TGetExtCallNameProc extCallName;
    TGetSystemFunctionNameProc systemFunctionName;
    TGetUserFuncProc userFunc;
    TGetUserFuncNameProc userFuncName;
    TGetSelfProc self;
    TGetObjectClassIdProc classId;
    TFindMemberProc findMember;
    TGetMemberInfoProc memberInfo;
    void Save() {
      loadMakro = LoadMakro;
      unloadMakro = UnloadMakro;
      fontNr = FontNr;
      eval = LanguageHooks.CompileEval;
      findExtCall = LanguageHooks.FindExtCall;
      findSystemFunction = LanguageHooks.FindSystemFunction;
      extCallName = LanguageHooks.GetExtCallName;
      systemFunctionName = LanguageHooks.GetSystemFunctionName;
      userFunc = LanguageHooks.GetUserFunc;
      userFuncName = LanguageHooks.GetUserFuncName;
      self = LanguageHooks.GetSelf;
      classId = LanguageHooks.GetObjectClassId;
      findMember = LanguageHooks.FindMember;
      memberInfo = LanguageHooks.GetMemberInfo;
    }
    void Restore() const {
      LoadMakro = loadMakro;
      UnloadMakro = unloadMakro;
      FontNr = fontNr;
      LanguageHooks.CompileEval = eval;
      LanguageHooks.FindExtCall = findExtCall;
      LanguageHooks.FindSystemFunction = findSystemFunction;
      LanguageHooks.GetExtCallName = extCallName;
      LanguageHooks.GetSystemFunctionName = systemFunctionName;
      LanguageHooks.GetUserFunc = userFunc;
      LanguageHooks.GetUserFuncName = userFuncName;
      LanguageHooks.GetSelf = self;
      LanguageHooks.GetObjectClassId = classId;
      LanguageHooks.FindMember = findMember;
      LanguageHooks.GetMemberInfo = memberInfo;
    }
  } hooks_{};
};

}  // namespace vdb::test
