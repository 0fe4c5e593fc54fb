// Tests of the value stack: value layouts, overflow and underflow, unwinding,
// and parameter lists read back by signature.
#include "engine/language/EasyExec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbText.h"

namespace vdb {
namespace {

int32_t Used(const TStack& s) { return static_cast<int32_t>(s.Top() - s.Base()); }

// Reads the packed pointer by value (no reference to a misaligned member).
void* Ptr(const TUserStackEntry& e) { return e.ValuePtr; }

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

// Pushes zeros until exactly `used` bytes are on an empty stack (an odd
// count by unwinding one byte of the last value).
void FillTo(TStack& s, int32_t used) {
  int32_t even = used + (used & 1);
  while (Used(s) + 8 <= even) s.PushDouble(0);
  while (Used(s) + 2 <= even) s.PushInt16(0);
  if (used & 1) s.Unwind(s.Top() - 1);
  ASSERT_EQ(Used(s), used);
}

TEST(EasyExecTest, NumbersTakeTheirWidthInLittleEndian) {
  TStack s;
  EXPECT_EQ(s.Capacity(), 0x10000);
  EXPECT_EQ(s.Top(), s.Base());

  s.PushInt16(-2);  // FE FF
  EXPECT_EQ(Bytes(s.Base(), 2), (std::vector<uint8_t>{0xFE, 0xFF}));
  s.PushInt32(0x01020304);
  EXPECT_EQ(Bytes(s.Base() + 2, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  s.PushDouble(1.0);  // 3FF0000000000000
  EXPECT_EQ(Bytes(s.Base() + 6, 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(Used(s), 14);

  double d = 0;
  int32_t i = 0;
  int16_t w = 0;
  s.PopDouble(d);
  s.PopInt32(i);
  s.PopInt16(w);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(w, -2);
  EXPECT_EQ(s.Top(), s.Base());
}

TEST(EasyExecTest, StringBlockLayoutAndRoundTrip) {
  struct Case {
    std::string pushed;
    std::string popped;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xE4\xF6\xFC\xDF", "\xE4\xF6\xFC\xDF"},
      {std::string(255, 'x'), std::string(255, 'x')},
      {std::string(300, 'y'), std::string(255, 'y')},  // cut to a short string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pushed.size());
    TStack s;
    s.PushString(c.pushed);
    ASSERT_EQ(Used(s), 260);  // 256-byte block, then its size
    size_t n = std::min<size_t>(c.pushed.size(), 255);
    EXPECT_EQ(std::memcmp(s.Base(), c.pushed.data(), n), 0);
    EXPECT_EQ(s.Base()[n], 0);               // NUL right after the text
    EXPECT_EQ(s.Base()[255], 0);             // NUL in the last byte
    int32_t size;
    std::memcpy(&size, s.Base() + 256, 4);
    EXPECT_EQ(size, 256);
    std::string out = "junk";
    s.PopString(out);
    EXPECT_EQ(out, c.popped);
    EXPECT_EQ(s.Top(), s.Base());
  }
}

TEST(EasyExecTest, StringWithNulPopsUpToTheNul) {
  TStack s;
  s.PushString(std::string("ab\0cd", 5));
  std::string out;
  s.PopString(out);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(s.Top(), s.Base());
}

TEST(EasyExecTest, StackErrorRaisesByCode) {
  struct Case {
    int code;
    const char* message;
    bool overflow;
    bool underflow;
  };
  const Case cases[] = {
      {1, "Revu Stack Overflow", true, false},
      {2, "Revu Stack Underflow", false, true},
      {0, "Unknown Error in Revu Stack", false, false},
      {3, "Unknown Error in Revu Stack", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      TStack::StackError(c.code);
      FAIL() << "StackError returned";
    } catch (const EEasyStackError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(dynamic_cast<const EEasyStackOverflow*>(&e) != nullptr, c.overflow);
      EXPECT_EQ(dynamic_cast<const EEasyStackUnderflow*>(&e) != nullptr, c.underflow);
    }
  }
}

// The room test counts equality as full: a push that would bring the used
// bytes to exactly 65,536 fails, one that brings them to 65,535 succeeds, and
// a failed push changes nothing.
TEST(EasyExecTest, OverflowAtTheLastByteStoresNothing) {
  struct Case {
    int32_t used;
    int width;  // bytes the push needs
    bool fits;
  };
  const Case cases[] = {
      {65530, 4, true},  {65532, 4, false}, {65527, 8, true},
      {65528, 8, false}, {65532, 2, true},  {65534, 2, false},
      {65274, 260, true},
      {65276, 260, false},  // the block would fit, its size not: nothing
      {65280, 260, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.used << "+" << c.width);
    TStack s;
    FillTo(s, c.used);
    std::vector<uint8_t> before = Bytes(s.Base(), TStack::kCapacity);
    auto push = [&] {
      switch (c.width) {
        case 2: s.PushInt16(0x5555); break;
        case 4: s.PushInt32(0x55555555); break;
        case 8: s.PushDouble(3.5); break;
        default: s.PushString("payload"); break;
      }
    };
    if (c.fits) {
      push();
      EXPECT_EQ(Used(s), c.used + c.width);
      EXPECT_LT(Used(s), TStack::kCapacity);
    } else {
      EXPECT_THROW(push(), EEasyStackOverflow);
      EXPECT_EQ(Used(s), c.used);
      EXPECT_EQ(Bytes(s.Base(), TStack::kCapacity), before);
    }
  }
}

TEST(EasyExecTest, UnderflowLeavesTheStackAsItWas) {
  {
    TStack s;
    int32_t v = 7;
    try {
      s.PopInt32(v);
      FAIL();
    } catch (const EEasyStackUnderflow& e) {
      EXPECT_STREQ(e.what(), "Revu Stack Underflow");
    }
    EXPECT_EQ(v, 7);
    EXPECT_EQ(s.Top(), s.Base());
  }
  {
    TStack s;
    s.PushInt32(1);
    double d;
    EXPECT_THROW(s.PopDouble(d), EEasyStackUnderflow);
    EXPECT_EQ(Used(s), 4);
    int16_t w;
    s.PopInt16(w);
    s.PopInt16(w);
    EXPECT_THROW(s.PopInt16(w), EEasyStackUnderflow);
  }
}

TEST(EasyExecTest, PopStringRefusesASizeTheStackDoesNotHold) {
  // A size larger than what lies below it (260 bytes here), or a negative one, would move Top
  // outside the block; the pop fails before anything moves.
  for (int32_t bad : {261, 1000000, -4, -1000}) {
    SCOPED_TRACE(bad);
    TStack s;
    s.PushString("abc");
    s.PushInt32(bad);
    uint8_t* top = s.Top();
    std::string out = "keep";
    EXPECT_THROW(s.PopString(out), EEasyStackUnderflow);
    EXPECT_EQ(s.Top(), top);
    EXPECT_EQ(out, "keep");
  }
  TStack s;
  s.PushInt16(1);
  std::string out;
  EXPECT_THROW(s.PopString(out), EEasyStackUnderflow);  // not even a size
  EXPECT_EQ(Used(s), 2);
}

TEST(EasyExecTest, PopStringOfASmallBlockReadsOnlyThatBlock) {
  // Blocks smaller than 256 bytes: the text ends at the block's end or at
  // its first NUL, never in the bytes below the block.
  TStack s;
  s.PushString("under");
  s.PushInt16(0x7978);  // bytes 'x' 'y'
  s.PushInt32(2);       // a 2-byte block without a NUL
  std::string out;
  s.PopString(out);
  EXPECT_EQ(out, "xy");
  EXPECT_EQ(Used(s), 260);
  s.PushInt16(0x0078);  // bytes 'x' NUL
  s.PushInt32(2);
  s.PopString(out);
  EXPECT_EQ(out, "x");
  s.PushInt32(0);       // an empty block
  s.PopString(out);
  EXPECT_EQ(out, "");
  s.PopString(out);
  EXPECT_EQ(out, "under");
}

TEST(EasyExecTest, UnwindDropsEverythingSinceThePosition) {
  TStack s;
  s.PushInt32(11);
  uint8_t* mark = s.Top();
  s.PushString("a");
  s.PushDouble(2.0);
  s.PushInt16(3);
  s.Unwind(mark);
  EXPECT_EQ(s.Top(), mark);
  int32_t v;
  s.PopInt32(v);
  EXPECT_EQ(v, 11);
}

TEST(EasyExecTest, UnwindOutsideTheUsedPartIsAConsistencyFailure) {
  TStack s;
  s.PushInt32(1);
  uint8_t* top = s.Top();
  for (uint8_t* p : {top, top + 1, s.Base() + TStack::kCapacity, s.Base() - 1}) {
    try {
      s.Unwind(p);
      FAIL() << "Unwind accepted a position";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Assertion failure");
    }
    EXPECT_EQ(s.Top(), top);
  }
  TStack empty;
  EXPECT_THROW(empty.Unwind(empty.Base()), EAssertionFailed);
}

TEST(EasyExecTest, SignatureParameterCount) {
  struct Case {
    std::string sig;
    int count;
    bool fits;
  };
  const Case cases[] = {
      {"", 0, true},
      {"X", 0, true},
      {"RI", 0, true},  // a lone mode character does not make a parameter
      {"I I", 1, true},
      {"SVI R", 2, true},
      {"I" + std::string(36, 'I'), 18, true},
      {"I" + std::string(37, 'I'), 18, true},
      {"I" + std::string(38, 'I'), 19, false},
      {std::string(255, 'I'), 127, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    EXPECT_EQ(UserSignatureParamCount(c.sig), c.count);
    EXPECT_EQ(UserSignatureFits(c.sig), c.fits);
  }
}

TEST(EasyExecTest, ParameterListIndexing) {
  TUserStack list;
  EXPECT_EQ(list.Data(), &list[-2]);
  EXPECT_EQ(&list[17], &list.Entries[19]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&list[0]) - reinterpret_cast<uint8_t*>(list.Data()),
            2 * static_cast<ptrdiff_t>(sizeof(TUserStackEntry)));
  EXPECT_THROW(list[-3], EAssertionFailed);
  EXPECT_THROW(list[18], EAssertionFailed);
}

// The caller's order: result slot, object id, then per parameter its variable
// number (by reference only) and its value.
TEST(EasyExecTest, GetUserStackPointsAtTheStackedValues) {
  TStack s;
  s.PushString("");        // result slot for 'S'
  s.PushInt32(10001);      // object id
  s.PushInt16(42);         // variable number of the by-reference integer
  s.PushInt32(-5);         // the integer
  s.PushDouble(2.25);      // the double
  uint8_t* top = s.Top();

  TUserStack list;
  s.GetUserStack("SVI R", list);
  EXPECT_EQ(s.Top(), top);

  EXPECT_EQ(list[1].ValueType, 'R');
  EXPECT_EQ(list[1].Mode, ' ');
  EXPECT_EQ(Ptr(list[1]), top - 8);
  EXPECT_EQ(list[0].ValueType, 'I');
  EXPECT_EQ(list[0].Mode, 'V');
  EXPECT_EQ(Ptr(list[0]), top - 12);
  EXPECT_EQ(list[-1].ValueType, 'I');
  EXPECT_EQ(list[-1].Mode, ' ');
  EXPECT_EQ(Ptr(list[-1]), top - 18);  // below the variable number
  EXPECT_EQ(list[-2].ValueType, 'S');
  EXPECT_EQ(Ptr(list[-2]), s.Base());  // first byte of the result block

  // The callee writes in place; the caller's pops take the changes up.
  double d = 9.5;
  std::memcpy(list[1].ValuePtr, &d, 8);
  int32_t i = 77;
  std::memcpy(list[0].ValuePtr, &i, 4);
  std::strcpy(static_cast<char*>(list[-2].ValuePtr), "result");

  double pd;
  int32_t pi, id;
  int16_t var;
  std::string res;
  s.PopDouble(pd);
  s.PopInt32(pi);
  s.PopInt16(var);
  s.PopInt32(id);
  s.PopString(res);
  EXPECT_EQ(pd, 9.5);
  EXPECT_EQ(pi, 77);
  EXPECT_EQ(var, 42);
  EXPECT_EQ(id, 10001);
  EXPECT_EQ(res, "result");
}

TEST(EasyExecTest, GetUserStackWithoutResultOrParameters) {
  for (const char* sig : {"X", " "}) {
    SCOPED_TRACE(sig);
    TStack s;
    s.PushInt32(1000);
    TUserStack list;
    list[0].ValueType = '#';  // beyond the signature: left alone
    s.GetUserStack(sig, list);
    EXPECT_EQ(list[-2].ValueType, ' ');
    EXPECT_EQ(Ptr(list[-2]), nullptr);
    EXPECT_EQ(list[-1].ValueType, 'I');
    EXPECT_EQ(Ptr(list[-1]), s.Base());
    EXPECT_EQ(list[0].ValueType, '#');
  }
}

TEST(EasyExecTest, GetUserStackObjectAndStringParameters) {
  TStack s;
  s.PushInt32(0);          // result slot 'O'
  s.PushInt32(1000);       // object id
  s.PushInt32(10002);      // parameter 0: object id by value
  s.PushInt16(3);          // parameter 1: variable number
  s.PushString("text");    // parameter 1: string by reference
  TUserStack list;
  s.GetUserStack("O OVS", list);
  EXPECT_EQ(list[-2].ValueType, 'I');
  EXPECT_EQ(Ptr(list[-2]), s.Base());
  EXPECT_EQ(list[0].ValueType, 'I');
  EXPECT_EQ(Ptr(list[0]), s.Base() + 8);
  EXPECT_EQ(list[1].ValueType, 'S');
  EXPECT_EQ(list[1].Mode, 'V');
  EXPECT_EQ(Ptr(list[1]), s.Base() + 14);
  EXPECT_STREQ(static_cast<const char*>(list[1].ValuePtr), "text");
}

TEST(EasyExecTest, GetUserStackRefusesAnUnknownTypeCharacter) {
  TStack s;
  s.PushInt32(0);
  s.PushInt32(0);
  TUserStack list;
  try {
    s.GetUserStack("I Q", list);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unknown Parameter Type in TStack.GetUserStack");
  }
  EXPECT_THROW(s.GetUserStack("Z", list), EAssertionFailed);
}

TEST(EasyExecTest, GetUserStackHoldsAtMostEighteenParameters) {
  // 18 integer parameters fill the list up to entry 17.
  TStack s;
  s.PushInt32(0);  // result
  s.PushInt32(0);  // object
  for (int i = 0; i < 19; ++i) s.PushInt32(i);
  TUserStack list;
  std::string sig18 = "I";
  for (int i = 0; i < 18; ++i) sig18 += " I";
  s.GetUserStack(sig18, list);
  EXPECT_EQ(Ptr(list[17]), s.Top() - 4);
  EXPECT_EQ(Ptr(list[0]), s.Top() - 18 * 4);

  // A 19th parameter is refused before any entry is written: nothing lies
  // beyond the 20 entries to receive it.
  struct Guarded {
    TUserStack list;
    TUserStackEntry after;
  } g;
  for (auto& e : g.list.Entries) e.ValueType = '#';
  g.after.ValueType = '@';
  std::string sig19 = sig18 + " I";
  try {
    s.GetUserStack(sig19, g.list);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Too many parameters in TStack.GetUserStack");
  }
  for (const auto& e : g.list.Entries) EXPECT_EQ(e.ValueType, '#');
  EXPECT_EQ(g.after.ValueType, '@');
}

TEST(EasyExecTest, GetUserStackRefusesValuesTheStackDoesNotHold) {
  struct Case {
    const char* sig;
    int32_t pushed;  // bytes of Int16 zeros on the stack
  };
  const Case cases[] = {
      {"X", 2},         // no object id
      {"I", 6},         // result slot missing
      {"XVI", 8},       // variable number missing below the integer
      {"R", 8},         // 8 + 4 needed
      {"S", 4},         // no size below the object id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    TStack s;
    for (int i = 0; i < c.pushed / 2; ++i) s.PushInt16(0);
    TUserStack list;
    EXPECT_THROW(s.GetUserStack(c.sig, list), EEasyStackUnderflow);
    EXPECT_EQ(Used(s), c.pushed);
  }
  // A string whose stored size reaches below the base.
  TStack s;
  s.PushInt32(0);     // object id
  s.PushInt32(5000);  // claimed size of a string parameter
  TUserStack list;
  EXPECT_THROW(s.GetUserStack("X S", list), EEasyStackUnderflow);
  TStack neg;
  neg.PushInt32(0);
  neg.PushInt32(-8);
  EXPECT_THROW(neg.GetUserStack("X S", list), EEasyStackUnderflow);
}

// ---------------------------------------------------------------------------
// Text blocks.

TTextZeile* Lines(std::initializer_list<std::pair<std::string, TEOLState>> lines) {
  TTextZeile* list = nullptr;
  TTextListBuilder b(list);
  for (const auto& [text, kind] : lines) b.Append(text, kind);
  return list;
}

TEST(EasyExecTest, ShortTextTakesAFullStringBlock) {
  TTextZeile* list = Lines({{"abc", e_hard}, {"defg", e_hard}, {"hij", e_hard}});
  TStack s;
  s.PushText(list);
  EXPECT_EQ(Used(s), 260);  // 10 characters, 3 breaks, NUL: padded to 256
  EXPECT_EQ(std::memcmp(s.Base(), "abc\r\ndefg\r\nhij\r\n", 17), 0);
  EXPECT_EQ(s.Base()[16], 0);
  int32_t size;
  std::memcpy(&size, s.Base() + 256, 4);
  EXPECT_EQ(size, 256);
  std::string out;
  s.PopString(out);
  EXPECT_EQ(out, "abc\r\ndefg\r\nhij\r\n");
  EXPECT_EQ(s.Top(), s.Base());
  LoescheText(list);
}

TEST(EasyExecTest, TextBlockBreaksByKind) {
  TTextZeile* list = Lines({{"soft", e_soft}, {"none", e_none}, {"", e_hard}, {"end", e_none}});
  TStack s;
  s.PushText(list);
  std::string out;
  s.PopString(out);
  EXPECT_EQ(out, "soft none\r\nend");
  s.PushText(nullptr);  // the empty list: a block holding only its NUL
  EXPECT_EQ(Used(s), 260);
  EXPECT_EQ(s.Base()[0], 0);
  s.PopString(out);
  EXPECT_EQ(out, "");
  LoescheText(list);
}

TEST(EasyExecTest, LongTextBlockPopsAsItsFirst255Characters) {
  // 599 characters and the NUL: a 600-byte block.
  TTextZeile* list = Lines({{std::string(255, 'a'), e_none},
                            {std::string(255, 'b'), e_none},
                            {std::string(89, 'c'), e_none}});
  TStack s;
  s.PushInt32(123);
  s.PushText(list);
  EXPECT_EQ(Used(s), 4 + 604);
  TUserStack params;
  s.GetUserStack("X S", params);  // a text block is read as a string block
  EXPECT_EQ(Ptr(params[0]), s.Base() + 4);
  EXPECT_EQ(Ptr(params[-1]), s.Base());
  std::string out;
  s.PopString(out);
  EXPECT_EQ(out, std::string(255, 'a'));
  EXPECT_EQ(Used(s), 4);
  LoescheText(list);
}

TEST(EasyExecTest, TextLinesThatDoNotFitAreLeftOut) {
  TTextZeile* list = nullptr;
  {
    TTextListBuilder b(list);
    for (int i = 0; i < 6; ++i) b.Append(std::string(98, static_cast<char>('0' + i)), e_hard);
  }
  TStack s;
  FillTo(s, 65000);
  // Five lines of 100 bytes and the NUL fit below the capacity; the sixth
  // would not, and the block of 501 bytes and its size still fit.
  s.PushText(list);
  EXPECT_EQ(Used(s), 65000 + 501 + 4);
  int32_t size;
  std::memcpy(&size, s.Top() - 4, 4);
  EXPECT_EQ(size, 501);
  EXPECT_EQ(s.Top()[-5], 0);  // the NUL
  EXPECT_EQ(s.Top()[-7], '\r');
  EXPECT_EQ(s.Top()[-8], '4');  // the fifth line is the last one
  LoescheText(list);
}

TEST(EasyExecTest, TextWhoseSizeDoesNotFitOverflowsWithoutStoring) {
  struct Case {
    int32_t used;
    bool fits;
  };
  // An empty list needs 256 + 4 bytes.
  const Case cases[] = {{65274, true}, {65276, false}, {65534, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    TStack s;
    FillTo(s, c.used);
    if (c.fits) {
      s.PushText(nullptr);
      EXPECT_EQ(Used(s), c.used + 260);
    } else {
      EXPECT_THROW(s.PushText(nullptr), EEasyStackOverflow);
      EXPECT_EQ(Used(s), c.used);
    }
  }
  // A text that fills the stack to its last byte leaves no room for its
  // size: 256 lines of 255 bytes, one of 254 and the NUL make 65,535.
  TTextZeile* list = nullptr;
  {
    TTextListBuilder b(list);
    for (int i = 0; i < 256; ++i) b.Append(std::string(253, 't'), e_hard);
    b.Append(std::string(252, 'u'), e_hard);
    b.Append("left out", e_hard);
  }
  TStack s;
  EXPECT_THROW(s.PushText(list), EEasyStackOverflow);
  EXPECT_EQ(s.Top(), s.Base());
  LoescheText(list);
}

TEST(EasyExecTest, StartCreatesTheOneEmptyStack) {
  StartEasyExec();
  ASSERT_NE(EasyStack, nullptr);
  TStack* first = EasyStack;
  StartEasyExec();
  EXPECT_EQ(EasyStack, first);
  EXPECT_EQ(EasyStack->Capacity(), 65536);
  EXPECT_EQ(EasyStack->Top(), EasyStack->Base());
}

}  // namespace
}  // namespace vdb
