// The compiler: expression texts and the p-code bytes (length byte first) or
// the compile error they give.
#include <gtest/gtest.h>

#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "tests/engine/language/Vdb02CompilerFixture.h"

namespace vdb::test {
namespace {

struct CodeCase {
  const char* text;
  std::string hex;  // length byte first
};

void ExpectCodes(const std::vector<CodeCase>& cases) {
  for (const CodeCase& c : cases) {
    const CompileResult r = Compile(c.text);
    EXPECT_EQ(r.err, 0) << c.text << " missed " << r.missed;
    EXPECT_EQ(HexWithLength(r.code), c.hex) << c.text;
  }
}

// 1 February 2020 as a day number (day 1 = 1 January of year 0).
constexpr double kFeb1st2020 = 737822;

TEST_F(CompilerTest, LiteralsOfEveryKind) {
  ExpectCodes({
      {"256", "03 42 00 01"},
      {"255", "02 43 FF"},
      {"1", "02 43 01"},
      {"65535", "03 42 FF FF"},
      {"0", "09 40 00 00 00 00 00 00 00 00"},
      {"1.5", "09 40 " + DoubleHex(1.5)},
      {"65536", "09 40 " + DoubleHex(65536)},
      {"007", "02 43 07"},
      {"'abc'", "05 41 03 61 62 63"},
      {"\"it's\"", "06 41 04 69 74 27 73"},
      {"''", "02 41 00"},
      {"^M", "03 41 01 0D"},
      {"^m", "03 41 01 0D"},
      {"12:30", "03 42 EE 02"},
      {"0:05", "02 43 05"},
      {"0:00", "02 43 00"},
      {"T'12:30'", "09 40 " + DoubleHex(750)},
      {"t\"0:10\"", "09 40 " + DoubleHex(10)},
      {"D'01.02.2020'", "09 40 " + DoubleHex(kFeb1st2020)},
      {"1.2.2020", "09 40 " + DoubleHex(kFeb1st2020)},
      {"1.2.2020_12:00", "09 40 " + DoubleHex(kFeb1st2020 + 0.5)},
      {"True", "02 43 01"},
      {"ja", "02 43 01"},
      {"FALSE", "02 43 00"},
      {"Nein", "02 43 00"},
      // a final point is the next token
      {"5.", "03 43 05 2E"},
  });
}

TEST_F(CompilerTest, OperatorsAndKeywordsAsTheirBytes) {
  ExpectCodes({
      {"1 + 2 * 3 - 4 / 5", "0E 43 01 2B 43 02 2A 43 03 2D 43 04 2F 43 05"},
      {"-(1)", "05 2D 28 43 01 29"},
      {"7 mod 2 DIV 3", "08 43 07 99 43 02 9A 43 03"},
      {"1 and 2 & 3, 4 und 5", "0E 43 01 2C 43 02 2C 43 03 2C 43 04 2C 43 05"},
      {"1 or 2 \\ 3 oder 4", "0B 43 01 5C 43 02 5C 43 03 5C 43 04"},
      {"not 1 ~ nicht 2", "07 7E 43 01 7E 7E 43 02"},
      {"1<2", "05 43 01 80 43 02"},
      {"1<=2 1 upto 2 1 bis 2", "0F 43 01 81 43 02 43 01 81 43 02 43 01 81 43 02"},
      {"1=2 1 Equal 2 1 ist 2", "0F 43 01 82 43 02 43 01 82 43 02 43 01 82 43 02"},
      {"1<>2 1><2 1#2 1 Not_Equal 2 1 ungleich 2",
       "19 43 01 83 43 02 43 01 83 43 02 43 01 83 43 02 43 01 83 43 02 43 01 83 43 02"},
      {"1>=2 1 From 2 1 ab 2", "0F 43 01 84 43 02 43 01 84 43 02 43 01 84 43 02"},
      {"1>2 1 greater 2", "0A 43 01 85 43 02 43 01 85 43 02"},
      {"1|2 1 Has 2 1 hat 2", "0F 43 01 86 43 02 43 01 86 43 02 43 01 86 43 02"},
      {"1?2 1 like 2 1 wie 2", "0F 43 01 87 43 02 43 01 87 43 02 43 01 87 43 02"},
      {"1 similar 2", "05 43 01 88 43 02"},
      {"von 1 bis 2", "06 7F 43 01 81 43 02"},
      {"1;2!", "06 43 01 3B 43 02 21"},
      {"HL VL EVL VX", "04 49 4A 4B 4C"},
      {"C_Form L_Form R_Form", "03 58 59 5A"},
      {"Default", "03 E2 00 00"},
      {"Alles", "01 D3"},
  });
}

TEST_F(CompilerTest, FormatItems) {
  ExpectCodes({
      {"L 10", "03 59 43 0A"},
      {"R 300F", "05 5A 42 2C 01 46"},
      {"R 3 f", "04 5A 43 03 46"},
      {":10.2", "06 3A 43 0A 2E 43 02"},
      {": 8_", "04 3A 43 08 5F"},
      {":= 2", "03 FD 43 02"},
  });
  // ':' before a name keeps the name; 'L' and a blank and a name are names.
  const uint16_t x = Declare("L, x: REAL");
  EXPECT_EQ(Compile(":x").code, H("3A FF") + std::string(1, static_cast<char>(x)) + H("00"));
  const CompileResult r = Compile("L x");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.code, H("FF") + std::string(1, static_cast<char>(x - 1)) + H("00 FF") +
                        std::string(1, static_cast<char>(x)) + H("00"));
}

TEST_F(CompilerTest, TwoPointsEndTheTextAsAComment) {
  ExpectCodes({
      {"1 = 1 .. whatever %$ follows", "05 43 01 82 43 01"},
      {"1 = 5.. whatever", "05 43 01 82 43 05"},
  });
}

TEST_F(CompilerTest, BuiltInsAsGroupAndCode) {
  ExpectCodes({
      {"Upper('a')", "07 C9 03 28 41 01 61 29"},
      {"GROSS('a')", "07 C9 03 28 41 01 61 29"},
      {"Day(1)", "06 C8 01 28 43 01 29"},
      {"Abs(1)", "06 CA 01 28 43 01 29"},
      {"NextRec", "02 CB 04"},
      {"EoT", "02 CC 07"},
      {"LTrim", "02 CE 0F"},
      {"Today", "02 CF 21"},
      {"Bold", "02 D1 01"},
      {"getstars", "02 DC 3B"},
      {"ISSTAR", "02 DC 3E"},
  });
}

TEST_F(CompilerTest, ArgumentBlocks) {
  ExpectCodes({
      // Print and Fields: counted argument code
      {"Print(1, 'a')", "08 D2 06 43 01 2C 41 01 61"},
      {"Fields(Name)", "06 F8 04 B9 01 01 00"},
      // record-set constructs: table set, counted code, optional S flag
      {"Sel(Name = 'x')", "12 D8 02 00 00 00 00 00 00 00 08 B9 01 01 00 82 41 01 78"},
      {"Exists(1)S", "0D DA 00 00 00 00 00 00 00 00 02 43 01 47"},
      {"Sub(1)", "0C DA 00 00 00 00 00 00 00 00 02 43 01"},
      {"LinkCount(City) + 1", "11 DB 04 00 00 00 00 00 00 00 04 B9 02 02 00 2B 43 01"},
      {"LinkSum(1)", "0C E1 00 00 00 00 00 00 00 00 02 43 01"},
      {"Link ( 1 )", "0C D9 00 00 00 00 00 00 00 00 02 43 01"},
      // a doubled '?' is Like followed by a Sel over the block
      {"'a' ?? ('b')", "11 41 01 61 87 D8 00 00 00 00 00 00 00 00 03 41 01 62"},
      // Choice: offset table (L = alternatives + 1), the code, a zero byte
      {"Choice(1, 10, 20)", "0E D5 03 04 07 09 43 01 2C 43 0A 2C 43 14 00"},
      {"XWert(2, 'a')", "0B D5 02 04 07 43 02 2C 41 01 61 00"},
      // NLoop: 0xFA, the counted code, a zero byte
      {"NLoop(3, 1)", "09 D7 FA 05 43 03 2C 43 01 00"},
  });
  // An S that starts a name is no flag.
  const CompileResult r = Compile("Exists(1)Sx");
  EXPECT_EQ(r.err, 50);
  EXPECT_EQ(r.missed, "Sx");
}

TEST_F(CompilerTest, TablesOfBlocks) {
  // Print's tables count for the expression; Sel's do not.
  EXPECT_EQ(Compile("Print(City)").files, TableSet{1} << 2);
  EXPECT_EQ(Compile("Sel(City = 'x')").files, TableSet{0});
  EXPECT_EQ(Compile("Alles").files, TableSet{1} << 1);
}

TEST_F(CompilerTest, VariablesArraysAndAssignment) {
  const uint16_t x = Declare("x: REAL");
  const uint16_t a = Declare("a: REAL[3, 4]");
  const uint16_t s = Declare("s: STRING");
  const std::string X(1, static_cast<char>(x)), A(1, static_cast<char>(a)),
      S(1, static_cast<char>(s));
  EXPECT_EQ(Compile("x").code, H("FF") + X + H("00"));
  EXPECT_EQ(Compile("x := x + 1").code, H("FF") + X + H("00 FD FF") + X + H("00 2B 43 01"));
  EXPECT_EQ(Compile("a[1, x]").code,
            H("FB") + A + H("00 02 5B 43 01 2C FF") + X + H("00 5D"));
  EXPECT_EQ(Compile("s := 'a'").code, H("FF") + S + H("00 FD 41 01 61"));
  // '$' takes a column, a table or a variable.
  EXPECT_EQ(Compile("$x").code, H("FF") + X + H("00"));
  EXPECT_EQ(Compile("$nothing").err, 50);
  // Variables are tried before the truth values.
  const uint16_t t = Declare("True: REAL");
  EXPECT_EQ(Compile("True").code, H("FF") + std::string(1, static_cast<char>(t)) + H("00"));
  // A system variable.
  const CompileResult err = Compile("Error");
  EXPECT_EQ(err.err, 0);
  EXPECT_EQ(err.code, H("FF 01 02"));
}

TEST_F(CompilerTest, DefinitionInBracesMakesADefinedVariable) {
  const CompileResult r = Compile("{d = 2 * 3} + 1");
  ASSERT_EQ(r.err, 0) << r.missed;
  const uint16_t d = VarNr("d");
  ASSERT_NE(d, 0);
  EXPECT_EQ(r.code, H("FF") + std::string(1, static_cast<char>(d)) + H("00 2B 43 01"));
  EXPECT_EQ(GetVarType(d), kVarTypeDef);
  EXPECT_EQ(dynamic_cast<TVdbSingleVariable&>(*VarGetVariable(d)).Text, H("43 02 2A 43 03"));
  // A second definition replaces the text of the same variable.
  EXPECT_EQ(Compile("{d = 4}").code, r.code.substr(0, 3));
  EXPECT_EQ(dynamic_cast<TVdbSingleVariable&>(*VarGetVariable(d)).Text, H("43 04"));
  // A definition reading columns: its tables are the expression's, and a
  // later use of the variable brings them along unless CheckDef is off.
  EXPECT_EQ(Compile("{e = City}").files, TableSet{1} << 2);
  EXPECT_EQ(Compile("e").files, TableSet{1} << 2);
  CheckDef = false;
  EXPECT_EQ(Compile("e").files, TableSet{0});
}

TEST_F(CompilerTest, DefinitionErrors) {
  struct Case {
    const char* text;
    int16_t err;
  };
  const Case cases[] = {
      {"{Error = 1}", 53},  // a system variable
      {"{x 1}", 54},
      {"{x = %}", 45},
      {"{x = 1", 56},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text).err, c.err) << c.text;
  // A trial evaluation that fails refuses the definition with its error.
  LanguageHooks.CompileEval = [](const std::string&, uint16_t&, uint8_t, void*, uint16_t& t,
                   uint16_t& d) -> int16_t {
    t = 0;
    d = 0;
    return 44;
  };
  EXPECT_EQ(Compile("{y = 1}").err, 44);
  EXPECT_EQ(VarNr("y"), 0);
}

TEST_F(CompilerTest, AggregatesBecomeHiddenStatisticVariables) {
  const CompileResult a = Compile("Sum(Amount)");
  ASSERT_EQ(a.err, 0);
  ASSERT_EQ(a.code.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(a.code[0]), kTokVar);
  const uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(a.code[1]));
  uint16_t type = 0;
  EXPECT_EQ(VarName(v, type), H("F0 00 B9 01 02 00"));
  EXPECT_EQ(type, kVarTypeReal);
  EXPECT_TRUE(VarIsDef(v));
  EXPECT_EQ(VarGetFiles(v), TableSet{1} << 1);
  // The same aggregate again is the same variable; with a group number, or
  // another aggregate, a different one.
  EXPECT_EQ(Compile("Sum(Amount) + Sum(Amount)").code, a.code + H("2B") + a.code);
  const CompileResult g = Compile("Sum [2] (Amount)");
  ASSERT_EQ(g.err, 0);
  EXPECT_NE(g.code, a.code);
  EXPECT_EQ(VarName(static_cast<uint8_t>(g.code[1]), type), H("F0 02 B9 01 02 00"));
  EXPECT_NE(Compile("Max(Amount)").code, a.code);
  EXPECT_NE(Compile("Mean(Amount)").code, Compile("Count(Amount)").code);
  EXPECT_EQ(Compile("Avg(Amount)").code, Compile("Mean(Amount)").code);
  // Blocks holding a point byte or longer than 40 bytes are found again too.
  const std::string longBlock = "Count(Name = 'abcdefghijklmnopqrstuvwxyz0123456789.')";
  EXPECT_EQ(Compile(longBlock).code, Compile(longBlock).code);
  const uint16_t before = VarCount;
  Compile(longBlock);
  EXPECT_EQ(VarCount, before);
}

TEST_F(CompilerTest, AggregateOfADefinedVariableReadsItsTables) {
  ASSERT_EQ(Compile("{e = City}").err, 0);
  const CompileResult r = Compile("ZSum(e)");
  ASSERT_EQ(r.err, 0);
  const uint16_t v = static_cast<uint8_t>(r.code[1]);
  // e is no statistic variable: the block's own tables.
  EXPECT_EQ(VarGetFiles(v), TableSet{1} << 2);
  // A statistic variable inside: its tables and table 0.
  const CompileResult outer = Compile("ZCount(Sum(Amount))");
  ASSERT_EQ(outer.err, 0);
  EXPECT_EQ(VarGetFiles(static_cast<uint8_t>(outer.code[1])), (TableSet{1} << 1) | 1);
}

TEST_F(CompilerTest, ColumnsPathsAndTables) {
  ExpectCodes({
      {"Name", "04 B9 01 01 00"},
      {"$Name", "04 B9 01 01 00"},
      {"$2", "04 B9 01 02 00"},
      {"City", "04 B9 02 02 00"},               // a column of an active table
      {"ORDERS.Amount", "04 B9 01 02 00"},      // table name and column
      {"Customer.City", "08 FE 01 01 04 00 02 02 00"},
      {"Customer.Parent.City", "0B FE 02 01 04 00 02 04 00 02 02 00"},
      {"Items.City", "08 FE 01 03 02 00 02 02 00"},  // through the relation table
      {"CUSTOMER", "02 44 02"},
      {"items", "02 44 03"},                    // the table: the column is 'Items'
      {"$CUSTOMER", "02 44 02"},
      {"Customer", "04 B9 01 04 00"},           // the link column itself
  });
  EXPECT_EQ(Compile("Customer.Parent.City").files, TableSet{1} << 1);
  LinkFileSet = 0;
  Compile("Customer.Parent.City");
  EXPECT_EQ(LinkFileSet, TableSet{1} << 2);
  LinkFileSet = 0;
  Compile("ORDERS.Amount");
  EXPECT_EQ(LinkFileSet, TableSet{1} << 1);
  // A column of a table that is not active is unknown by its bare name.
  AktivFiles = TableSet{1} << 1;
  EXPECT_EQ(Compile("City").err, 50);
}

TEST_F(CompilerTest, PathOfMoreThanSixteenElementsIsTooComplex) {
  std::string path = "Customer";
  for (int i = 0; i < 14; ++i) path += ".Parent";
  EXPECT_EQ(Compile(path + ".City").err, 0);  // 16 elements
  const CompileResult r = Compile(path + ".Parent.City");
  EXPECT_EQ(r.err, 60);
}

TEST_F(CompilerTest, TableScopeChangesTheDefaultTableForItsParentheses) {
  const CompileResult r = Compile("CUSTOMER(Name) + Name");
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(HexWithLength(r.code), "0D 44 02 28 B9 02 01 00 29 2B B9 01 01 00");
  EXPECT_EQ(FileNo, 1);
  // Scopes nest.
  EXPECT_EQ(HexWithLength(Compile("CUSTOMER(ORDERS(Name) + Name) + Name").code),
            "16 44 02 28 44 01 28 B9 01 01 00 29 2B B9 02 01 00 29 2B B9 01 01 00");
  // A failing compilation inside a scope leaves FileNo as it was.
  EXPECT_EQ(Compile("CUSTOMER(Name + %)").err, 45);
  EXPECT_EQ(FileNo, 1);
}

TEST_F(CompilerTest, EnumerationValues) {
  ExpectCodes({
      // after an enumeration column its own values come first
      {"Status = Closed", "07 B9 01 03 00 82 43 02"},
      {"Kind = Closed", "07 B9 02 03 00 82 43 03"},
      // in a list after 'in' for every element
      {"Status in [Open, Closed]", "0C B9 01 03 00 8A 5B 05 43 01 2C 43 02"},
      // a value alone: the comparison with the first column that has it
      {"Retail", "07 B9 02 03 00 82 43 01"},
      {"Closed", "07 B9 01 03 00 82 43 02"},
      // after an arithmetic operator only the number
      {"1 + Wholesale", "05 43 01 2B 43 02"},
  });
  // A column of the current table wins over a value of another table's
  // enumeration.
  EXPECT_EQ(Compile("Amount").code, H("B9 01 02 00"));
  // A bracket after a variable is an index bracket.
  Declare("v: REAL[2]");
  EXPECT_EQ(static_cast<uint8_t>(Compile("v[1]").code[4]), kTokBracket);
}

TEST_F(CompilerTest, HooksOfFunctionsAndModules) {
  LanguageHooks.FindSystemFunction = [](const std::string& n, std::string& sig, int32_t,
                                        uint16_t& pc, uint16_t& cnt, uint8_t& g, uint16_t& num) {
    if (StrCmpIAnsi(n, "ASSIGNED") != 0) return false;
    sig = "R O";
    pc = 1;
    cnt = 1;
    g = kTokSysFunc;
    num = 6;
    return true;
  };
  LanguageHooks.GetUserFunc = [](const std::string& n, std::string& sig, uint8_t& id, uint8_t& g,
                       uint16_t& req) {
    if (StrCmpIAnsi(n, "SUM2") != 0) return false;
    sig = "R R R";
    id = 5;
    g = kTokUserFunc;
    req = 2;
    return true;
  };
  FontNr = [](const std::string& n) -> uint16_t { return n == "Arial" ? 300 : 0; };
  LoadMakro = [](const std::string& n) { return n == "Mod1"; };
  static int unloads = 0;
  unloads = 0;
  UnloadMakro = [] { ++unloads; };
  ExpectCodes({
      {"assigned(1)", "07 E8 06 00 28 43 01 29"},
      {"sum2(1, 2)", "11 E6 05 00 02 05 52 20 52 20 52 28 43 01 2C 43 02 29"},
      {"@Arial", "03 48 2C 01"},
      {"ExecMacro(Mod1, 1)", "0C F7 28 41 04 4D 6F 64 31 2C 43 01 29"},
  });
  EXPECT_EQ(unloads, 1);
  const CompileResult font = Compile("@Courier");
  EXPECT_EQ(font.err, 51);
  EXPECT_EQ(Compile("ExecMacro(Other)").err, 20);
  EXPECT_EQ(Compile("ExecMacro()").err, 20);
}

TEST_F(CompilerTest, ObjectMembers) {
  LanguageHooks.FindMember = [](uint16_t cls, const std::string& n) -> uint16_t {
    if (cls == 1000 && n == "Caption") return 2;
    if (cls == 1000 && n == "Parent") return 3;
    if (cls == 1001 && n == "Run") return 7;
    return 0;
  };
  LanguageHooks.GetMemberInfo = [](uint16_t cls, uint16_t m, std::string& name, bool& prop,
                         int32_t& type) -> uint16_t {
    if (cls == 1000 && m == 2) {
      name = "Caption";
      prop = true;
      type = 1;
      return 0;
    }
    if (cls == 1000 && m == 3) {
      name = "Parent";
      prop = true;
      type = 1001;
      return 0;
    }
    if (cls == 1001 && m == 7) {
      name = "Run";
      prop = false;
      type = 3;
      return 0;
    }
    return 1;
  };
  // A member of Self without object; a chain through the member's class.
  ExpectCodes({
      {"Caption", "07 B8 E8 03 2E B6 02 00"},
      {"Parent.Run", "0B B8 E8 03 2E B6 03 00 2E B7 07 00"},
  });
  EXPECT_EQ(Compile("Parent.Nothing").err, 50);
  // An object variable: the member is looked up in the class of its value.
  const uint16_t o = Declare("o: OBJECT");
  LanguageHooks.FindMember = [](uint16_t cls, const std::string& n) -> uint16_t {
    return cls == kVarTypeObject && n == "Run" ? 7 : 0;
  };
  LanguageHooks.GetMemberInfo = [](uint16_t cls, uint16_t m, std::string& name, bool& prop,
                         int32_t& type) -> uint16_t {
    if (cls != kVarTypeObject || m != 7) return 1;
    name = "Run";
    prop = false;
    type = 3;
    return 0;
  };
  EXPECT_EQ(Compile("o.Run(1)").code,
            H("B5") + std::string(1, static_cast<char>(o)) + H("00 2E B7 07 00 28 43 01 29"));
  EXPECT_EQ(Compile("o.Stop").err, 50);
}

struct ErrorCase {
  const char* text;
  int16_t err;
  const char* missed;
  uint16_t pos;
};

TEST_F(CompilerTest, CompileErrors) {
  const ErrorCase cases[] = {
      {"1 + %", 45, "%", 5},
      {"\xDF" "a", 45, "\xDF", 1},
      {"unknownName + 1", 50, "unknownName", 12},
      {"Na-me", 50, "Na-me", 6},
      {"1.2.3.4", 46, "1.2.3.4", 8},
      {"25:99", 46, "25:99", 6},
      {"(1 + (2)", 56, ")", 9},
      {"'abc", 56, "'", 5},
      {"D'xx'", 137, "xx", 6},
      {"T'25:99'", 140, "25:99", 9},
      {"Sum 1", 56, "(", 5},
      {"Sum[2 (Amount)", 56, "]", 7},
      {"1 + x.", 50, "x", 7},
      {"1 in [2, %]", 45, "%", 10},
      {"Print(1 + %)", 45, "%", 11},
  };
  // A number of more than 40 characters is refused rather than cut.
  const std::string digits(41, '1');
  const CompileResult n = Compile(digits);
  EXPECT_EQ(n.err, 46);
  EXPECT_EQ(n.missed, digits.substr(0, 40));
  for (const ErrorCase& c : cases) {
    const CompileResult r = Compile(c.text);
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(r.missed, c.missed) << c.text;
    EXPECT_EQ(r.pos, c.pos) << c.text;
    // The error is recorded with its position in the source text.
    EXPECT_EQ(LastError.Code, c.err) << c.text;
    EXPECT_EQ(LastError.Pos, c.pos) << c.text;
    EXPECT_EQ(LastError.Text, c.text) << c.text;
  }
}

TEST_F(CompilerTest, AParenthesisWithoutPartnerFailsBeforeItsInside) {
  // The inside holds an invalid character; the missing ')' is found first.
  const CompileResult r = Compile("1 + (% + 2");
  EXPECT_EQ(r.err, 56);
  EXPECT_EQ(r.missed, ")");
  EXPECT_EQ(r.code, H("43 01 2B"));
}

TEST_F(CompilerTest, MinusJoinsNamesWithoutBlanks) {
  const uint16_t a = Declare("a, b: REAL");
  EXPECT_EQ(Compile("a-b").err, 50);
  EXPECT_EQ(Compile("a - b").code, H("FF") + std::string(1, static_cast<char>(a - 1)) +
                                       H("00 2D FF") + std::string(1, static_cast<char>(a)) +
                                       H("00"));
}

TEST_F(CompilerTest, ChoiceWithoutEvaluatorIsRefused) {
  LanguageHooks.CompileEval = NoCompileEval;
  EXPECT_EQ(Compile("Choice(1, 2)").err, 41);
}

TEST_F(CompilerTest, OutputNeverPassesItsCapacity) {
  // Each "1+" adds three bytes: the output reaches 250 bytes.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "1+";
  text += "1";
  const CompileResult r = Compile(text);
  EXPECT_EQ(r.err, 60);
  EXPECT_LE(r.code.size(), kPcodeCapacity);
  // A string literal that would not fit any more.
  const CompileResult s = Compile("1+1+'" + std::string(248, 'a') + "'");
  EXPECT_EQ(s.err, 60);
  EXPECT_LE(s.code.size(), kPcodeCapacity);
  // 249 bytes are fine.
  std::string ok;
  for (int i = 0; i < 82; ++i) ok += "1+";
  ok += "1";
  const CompileResult fine = Compile(ok);
  EXPECT_EQ(fine.err, 0);
  EXPECT_EQ(fine.code.size(), 248u);
}

TEST_F(CompilerTest, NestingIsBounded) {
  // A font hook that compiles again from inside the compiler nests without
  // end; the nesting counter stops it with error 60.
  static int deepest = 0;
  deepest = 0;
  FontNr = [](const std::string&) -> uint16_t {
    std::string inner = "@f";
    TableSet files = 0;
    const int16_t e = TransForm(inner, files);
    if (e == 60) deepest = 60;
    return e == 0 ? 1 : 0;
  };
  EXPECT_EQ(Compile("@f").err, 51);
  EXPECT_EQ(deepest, 60);
  EXPECT_EQ(FileNo, 1);
}

TEST_F(CompilerTest, TransFormReturnsTheErrorAndCompilesInPlace) {
  std::string s = "1 + 2";
  TableSet files = 5;
  EXPECT_EQ(TransForm(s, files), 0);
  EXPECT_EQ(s, H("43 01 2B 43 02"));
  EXPECT_EQ(files, TableSet{0});
  // After an error the string holds the code written so far.
  s = "Name + %";
  EXPECT_EQ(TransForm(s, files), 45);
  EXPECT_EQ(s, H("B9 01 01 00 2B"));
  EXPECT_EQ(files, TableSet{1} << 1);
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

// With the language's own evaluator the probes give the same offset tables
// as the stand-in.
TEST_F(CompilerTest, ChoiceOffsetsFromTheInterpreter) {
  LanguageHooks.CompileEval = Berechne;
  ExpectCodes({
      {"Choice(1, 10, 20)", "0E D5 03 04 07 09 43 01 2C 43 0A 2C 43 14 00"},
      {"Choice(2, 'a', (1 + 2))", "14 D5 03 04 08 0F 43 02 2C 41 01 61 2C 28 43 01 2B 43 02 29 00"},
  });
  const uint16_t i = Declare("i: REAL");
  const std::string I(1, static_cast<char>(i));
  EXPECT_EQ(Compile("NLoop(i, 3, 1)").code,
            H("D7 FA 09 FF") + I + H("00 2C 43 03 2C 43 01 00"));
  // The probe reports what the interpreter finds wrong: a loop without its
  // variable.
  EXPECT_EQ(Compile("NLoop(3, 1)").err, 89);
  const CompileResult d = Compile("{w = 2 * 3}");
  EXPECT_EQ(d.err, 0);
}

}  // namespace
}  // namespace vdb::test
