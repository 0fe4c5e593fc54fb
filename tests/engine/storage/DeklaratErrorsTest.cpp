/*
 * Checks the engine's global error state: SetLastError, DoError, Error_99 and TestError store a
 * negated code in LastErrorCode and a message in LastErrorMsg, and MessageText looks up a numbered
 * text. The fixture resets LastErrorCode, LastErrorMsg, Missed and the GetUserErrMsg callback
 * before each test. These are shared globals, so a test that left them changed would alter the
 * next test's result. The tests cover the whole numbered table, how %s is filled, codes with no
 * text or past the table, host codes sent to the callback, and the 255-character cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {
namespace {

class ErrorStateTest : public ::testing::Test {
 protected:
  // Missed goes back to a single space, the idle value the other tests in this document also
  // restore. GetUserErrMsg goes back to DefaultUserErrMsg, so a host code yields the
  // callback-not-available text.
  void SetUp() override {
    LastErrorCode = 0;
    LastErrorMsg.clear();
    Missed = " ";
    GetUserErrMsg = DefaultUserErrMsg;
  }
  // Only Missed is restored here; SetUp clears the other globals before the next test starts.
  void TearDown() override { Missed = " "; }
};

// Every numbered message, with its exact text (typos kept).
struct MessageCase {
  int n;
  const char* text;
};

// Numbers run 1 to 154 with 100 left out, and each text holds at most one %s. That is why the test
// below expects nullptr from MessageText for 100 and 155, and why it replaces only the first %s.
const MessageCase kAllMessages[] = {
    {1, "Cannot open table"}, {2, "Error while reading from file"}, {3, "Error while writing to file"},
    {4, "Error while creating index"}, {5, "Error while deleting index"}, {6, "Index not found"},
    {7, "Error in search-condition"}, {8, "Import error"}, {9, "Error in output format"},
    {10, "Error while closing file"}, {11, "Index key size must not exceed 256 bytes"},
    {12, "Error while opening index"}, {13, "Index does not match table"}, {14, "Not a data field"},
    {15, "Invalid subdirectory"}, {16, "Invalid table link"}, {17, "Relation handle already used"},
    {18, "No file in current directory"}, {19, "Record not found"}, {20, "Module not found"},
    {21, "Error in header"}, {22, "Index file already exists"}, {23, "Index already open"},
    {24, "Printer not ready"}, {25, "Syntax error"}, {26, "Invalid file name"}, {27, "Error in footer"},
    {28, "Index description is damaged"}, {29, "Wrong program file version"}, {30, "Duplicate entry"},
    {31, "Cannot open memo file"}, {32, "Memo not allowed here"}, {33, "Error while writing to memo file"},
    {34, "Illegal operation"}, {35, "Table is already open"}, {36, "Invalid access"},
    {37, "File not found or access denied"}, {38, "Wrong key"}, {39, "Error in include file"},
    {40, "There is no linked record"}, {41, "Expression not complete"},
    {42, "Operator not allowed for operand"}, {43, "Real overflow"}, {44, "Type mismatch: %s"},
    {45, "Invalid character %s"}, {46, "%s is not a valid number"}, {47, "Not used"},
    {48, "Logical operand missing"}, {49, "Illegal operand"}, {50, "Unknown identifier: %s"},
    {51, "Array variable expected"}, {52, "Unknown error: %s"}, {53, "Too many variables"},
    {54, "'=' missing"}, {55, "Number expected"}, {56, "\"%s\" expected"}, {57, "Invalid table structure"},
    {58, "Table name expected"}, {59, "Too many table columns"}, {60, "Expression too complex"},
    {61, "Not a number range"}, {62, "Error in expression"}, {63, "Cannot open table"},
    {64, "Not an ADL table"}, {65, "Table not found for L(NAME) or R(NAME)"}, {66, "More than 8 pages"},
    {67, "Number of indexes per table exceeds the maximum of 15"}, {68, "Selection is empty"},
    {69, "Missing formula"}, {70, "Area not defined"}, {71, "Duplicate identifier"},
    {72, "Table file already exists"}, {73, "Too many relation fields"}, {74, "Up to 15 digits allowed"},
    {75, "String too long"}, {76, "More than one auto increment field"}, {77, "Not enough place holders"},
    {78, "Too many place holders"}, {79, "Right margin too small"}, {80, "More than one standard indexes"},
    {81, "Range overflow"}, {82, "Illegal command"}, {83, "Data field not found: %s"},
    {84, "No standard index defined"}, {85, "Definition missing"}, {86, "Invalid area sequence"},
    {87, "Invalid access"}, {88, "Table \"%s\" not open"}, {89, "Variable expected"},
    {90, "Error while writing index"}, {91, "Error while reading index"}, {92, "End of subreport not found"},
    {93, "Keyword not allowed in current area"}, {94, "Cannot open more than 62 tables at the same time"},
    {95, "Index is damaged"}, {96, "<until> expected"}, {97, "<end> expected"},
    {98, "Invalid index specification \"%s\""}, {99, "Not enough memory"},
    {101, "Local procedures not permitted"}, {102, "<endproc> missing"},
    {103, "Table is in use by another application"}, {104, "Network operation canceled"},
    {105, "Record is being edited by another user"}, {106, "Error in login"}, {107, "IPX not installed"},
    {108, "Timeout"}, {109, "Unknown network error"}, {110, "Locking error"}, {111, "Cannot open Blob file"},
    {112, "Memo file is damaged"}, {113, "Blob file is damaged"}, {114, "Operation canceled"},
    {115, "No write access to file"}, {116, "The index is still in use"}, {117, "Invalid table structure"},
    {118, "Fatal error while executing external procedure %s"}, {119, "External procedure not found: %s"},
    {120, "Cannot inititialize ODBC"}, {121, "Cannot open ODBC data source"}, {122, "Error in SQL query"},
    {123, "Exception in VDB Engine"}, {124, "Old version of table file"}, {125, "Cannot assign to constant"},
    {126, "'.' must be preceeded by an object"}, {127, "Array to large (up to 2 GB allowed)"},
    {128, "Full-text search condition contains an error"}, {129, "The version of the dBase file is unknown."},
    {130, "The file is in use by another user"}, {131, "Cannot open file %s"}, {132, "Unknown class %s"},
    {133, "Invalid object reference"}, {134, "Table file header is corrupt"},
    {135, "Error in libarary call: %s"}, {136, "Unknown class member"}, {137, "\"%s\" ist not a valid date"},
    {138, "Language driver %s cannot be found or does not match specification"},
    {139, "The argument of an aggregate must be a numeric expression"}, {140, "\"%s\" is not a valid time"},
    {141, "Permission denied to create file %s"}, {142, "Permission denied to read file %s"},
    {143, "Field size of field \"%s\" is zero"}, {144, "Unknown field type %s"},
    {145, "Indication for AutoInc field \"%s\" undefined"}, {146, "Invalid join \"%s\""},
    {147, "All tables within one session must use the same language driver"},
    {148, "\"%s\" is not a valid value"}, {149, "Permission denied to create an index"},
    {150, "Too many values in list"}, {151, "Equate join has exactly one table on each side of the ="},
    {152, "DBase III files unable to hold this data structure"}, {153, "External table error: %s"},
    {154, "Too few values in list"},
};

TEST_F(ErrorStateTest, EveryMessageHasItsExactText) {
  for (const MessageCase& c : kAllMessages) {
    std::string expected = c.text;
    // The expected text swaps the first %s for ARG, so 44 gives "Type mismatch: ARG"; texts
    // without %s are compared unchanged.
    size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, "ARG");
    SetLastError(static_cast<uint16_t>(c.n), "ARG");
    // Codes are stored negated: SetLastError(44, ...) leaves LastErrorCode at -44.
    EXPECT_EQ(LastErrorCode, -c.n) << c.n;
    EXPECT_EQ(LastErrorMsg, expected) << c.n;
  }
  // 100 lies inside the range but has no text, and 155 is one past the last number.
  EXPECT_EQ(MessageText(100), nullptr);
  EXPECT_EQ(MessageText(155), nullptr);
}

TEST_F(ErrorStateTest, SetLastErrorUsesItsArgumentDoErrorUsesMissed) {
  Missed = "xyz";
  SetLastError(44, "abc");
  EXPECT_EQ(LastErrorCode, -44);
  EXPECT_EQ(LastErrorMsg, "Type mismatch: abc");
  // DoError fills %s from the global Missed rather than from its second argument, so the text
  // reads xyz, not abc.
  DoError(44, "abc");
  EXPECT_EQ(LastErrorMsg, "Type mismatch: xyz");
}

TEST_F(ErrorStateTest, NumbersWithoutTextAndOutOfRange) {
  Missed = "zzz";
  // Error_99 takes no argument and reports code 99 with its table text.
  Error_99();
  EXPECT_EQ(LastErrorCode, -99);
  EXPECT_EQ(LastErrorMsg, "Not enough memory");

  // Code 0 clears the state to code 0 and an empty message, even when an argument is given.
  SetLastError(0, "x");
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(LastErrorMsg, "");

  // SetLastError(30, ...) first leaves "Duplicate entry" in place, so the next step shows whether
  // a call replaces the message.
  SetLastError(30, "");
  DoError(0);  // keeps the previous message
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(LastErrorMsg, "Duplicate entry");

  // Past the table (160), SetLastError still stores the negated code but empties the message.
  SetLastError(160, "x");
  EXPECT_EQ(LastErrorCode, -160);
  EXPECT_EQ(LastErrorMsg, "");

  SetLastError(30, "");
  // DoError behaves differently here: for 100, a number with no text, it stores -100 yet keeps the
  // earlier message.
  DoError(100);
  EXPECT_EQ(LastErrorCode, -100);
  EXPECT_EQ(LastErrorMsg, "Duplicate entry");
}

TEST_F(ErrorStateTest, HostCodesUseTheCallback) {
  // With DefaultUserErrMsg installed, code 1000 gives a message that names the negated code and
  // says the callback is missing.
  SetLastError(1000, "");
  EXPECT_EQ(LastErrorCode, -1000);
  EXPECT_EQ(LastErrorMsg, "Error -1000 (GetUserErrMsg callback not available).");

  // The callback receives the negated code (-1234 here), writes into buf and returns 0. The lambda
  // treats size as the room without the terminator, so it passes size + 1 to snprintf.
  GetUserErrMsg = [](int16_t code, char* buf, int16_t size) -> int16_t {
    std::snprintf(buf, static_cast<size_t>(size) + 1, "host %d", code);
    return 0;
  };
  DoError(1234);
  EXPECT_EQ(LastErrorCode, -1234);
  EXPECT_EQ(LastErrorMsg, "host -1234");
  // Restores the default so the test leaves the callback as it found it.
  GetUserErrMsg = DefaultUserErrMsg;
}

TEST_F(ErrorStateTest, LongMessagesAreCutTo255) {
  // Code 50 with a 400-character argument would make 20 + 400 = 420 characters; only the first 255
  // are kept, fixed prefix first.
  SetLastError(50, std::string(400, 'q'));
  EXPECT_EQ(LastErrorMsg.size(), 255u);
  EXPECT_EQ(LastErrorMsg.substr(0, 20), "Unknown identifier: ");
}

TEST_F(ErrorStateTest, TestErrorOnlyActsOnACondition) {
  // TestError reports only when its first argument is nonzero: 0 leaves LastErrorCode at 0, and 1
  // sets -30.
  TestError(0, 30, "");
  EXPECT_EQ(LastErrorCode, 0);
  TestError(1, 30, "");
  EXPECT_EQ(LastErrorCode, -30);
}

}  // namespace
}  // namespace vdb
