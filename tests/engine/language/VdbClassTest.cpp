/*
 * Exercises the stream string helpers, TDynArray and TDoubleLinkedList. Strings go through
 * MemStream, an in-memory stream with Read and Write, in one shared form: a signed 16-bit
 * little-endian length, then the bytes; every writer is paired with every reader. TDynArray tests
 * cover growth in blocks of 16 items, index checks that throw EAssertionFailed naming the index
 * and range, and sorted insertion and lookup driven by CompareProc and SortOrder.
 * TDoubleLinkedList tests move a cursor whose position equal to Count means no current node, call
 * CheckInvariants after each step, and compare 3000 seeded random operations against a vector
 * model.
 */
#include "engine/language/VdbClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vdb {
namespace {

// ---------------------------------------------------------------------------
// Stream strings.

// In-memory stream; a read past the end transfers only what is left.
struct MemStream {
  // The whole stream; Write appends to it and Read takes from pos onward.
  std::vector<uint8_t> bytes;
  size_t pos = 0;

  // Copies at most what is left after pos and returns that count, so a read past the end transfers
  // fewer bytes instead of failing. pos never passes the size, which keeps avail from wrapping.
  int32_t Read(void* dst, int32_t n) {
    size_t avail = bytes.size() - pos;
    size_t k = std::min(avail, static_cast<size_t>(n));
    std::memcpy(dst, bytes.data() + pos, k);
    pos += k;
    return static_cast<int32_t>(k);
  }
  // Appends all n bytes and reports them all written.
  int32_t Write(const void* src, int32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(src);
    bytes.insert(bytes.end(), p, p + n);
    return n;
  }
};

// The expected stream form of s: the low length byte, then the high one, then the characters; e.g.
// 300 characters start 0x2C 0x01.
std::vector<uint8_t> Form(const std::string& s) {
  std::vector<uint8_t> out{static_cast<uint8_t>(s.size() & 0xFF),
                           static_cast<uint8_t>(s.size() >> 8)};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

using Writer = std::function<void(MemStream&, const std::string&)>;
using Reader = std::function<std::string(MemStream&)>;

// Built once. StrWrite gets c_str(), so it sees the text only up to its first zero byte.
const std::vector<std::pair<const char*, Writer>>& Writers() {
  static const std::vector<std::pair<const char*, Writer>> w = {
      {"StrWrite", [](MemStream& m, const std::string& s) { StrWrite(m, s.c_str()); }},
      {"WriteAnsiString", [](MemStream& m, const std::string& s) { WriteAnsiString(m, s); }},
      {"WriteShortString", [](MemStream& m, const std::string& s) { WriteShortString(m, s); }},
  };
  return w;
}

// Two readers start from old contents, so a reader that appended instead of replacing would fail;
// ReadShortString gets the full 255.
const std::vector<std::pair<const char*, Reader>>& Readers() {
  static const std::vector<std::pair<const char*, Reader>> r = {
      {"StrRead", [](MemStream& m) { return std::string(StrRead(m).get()); }},
      {"ReadAnsiString",
       [](MemStream& m) {
         std::string s = "old contents";
         ReadAnsiString(m, s);
         return s;
       }},
      {"ReadShortString",
       [](MemStream& m) {
         std::string s = "old contents";
         ReadShortString(m, s, 255);
         return s;
       }},
  };
  return r;
}

TEST(StreamStringTest, EveryWriterGivesTheSameFormAndEveryReaderReadsIt) {
  const std::string samples[] = {"", "a", "Stra\xDF" "e \xE4\xF6\xFC", std::string(255, 'x')};
  for (const auto& [wname, write] : Writers()) {
    for (const auto& [rname, read] : Readers()) {
      for (const std::string& s : samples) {
        SCOPED_TRACE(std::string(wname) + " -> " + rname + ", length " +
                     std::to_string(s.size()));
        MemStream m;
        write(m, s);
        write(m, "next");
        // s plus its two length bytes, plus six for next and its length.
        EXPECT_EQ(m.bytes.size(), s.size() + 2 + 6);
        const std::vector<uint8_t> form = Form(s);
        EXPECT_TRUE(std::equal(form.begin(), form.end(), m.bytes.begin()));
        EXPECT_EQ(read(m), s);
        EXPECT_EQ(read(m), "next");  // the first read left the stream in step
        EXPECT_EQ(m.pos, m.bytes.size());
      }
    }
  }
}

// 300 is 0x012C, written low byte first. kMaxStreamString comes out as 0xFF 0x7F, the largest
// length a signed 16-bit field holds, and reads back whole.
TEST(StreamStringTest, LengthIsLittleEndianAndSigned16Bit) {
  MemStream m;
  WriteAnsiString(m, std::string(300, 'q'));
  ASSERT_EQ(m.bytes.size(), 302u);
  EXPECT_EQ(m.bytes[0], 0x2C);
  EXPECT_EQ(m.bytes[1], 0x01);

  MemStream big;
  WriteAnsiString(big, std::string(kMaxStreamString, 'z'));
  EXPECT_EQ(big.bytes[0], 0xFF);
  EXPECT_EQ(big.bytes[1], 0x7F);
  std::string back;
  ReadAnsiString(big, back);
  EXPECT_EQ(back, std::string(kMaxStreamString, 'z'));
}

TEST(StreamStringTest, TooLongStringIsRefusedBeforeAnythingIsWritten) {
  // One character over the limit makes both writers throw, and neither has written its length
  // bytes before refusing.
  const std::string tooLong(kMaxStreamString + 1, 'z');
  MemStream m;
  EXPECT_THROW(WriteAnsiString(m, tooLong), EAssertionFailed);
  EXPECT_THROW(StrWrite(m, tooLong.c_str()), EAssertionFailed);
  EXPECT_TRUE(m.bytes.empty());
}

// WriteAnsiString keeps all five bytes including the zero. StrWrite of the same text stores only
// ab, and StrWrite of nullptr stores an empty string, so three reads consume the stream exactly.
TEST(StreamStringTest, AnsiStringKeepsZeroBytesStrWriteStopsAtTheFirst) {
  const std::string withZero("ab\0cd", 5);
  MemStream m;
  WriteAnsiString(m, withZero);
  StrWrite(m, withZero.c_str());
  StrWrite(m, nullptr);
  std::string s;
  ReadAnsiString(m, s);
  EXPECT_EQ(s, withZero);
  ReadAnsiString(m, s);
  EXPECT_EQ(s, "ab");
  ReadAnsiString(m, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(m.pos, m.bytes.size());
}

TEST(StreamStringTest, ShortStringWriterCutsTo255) {
  // A 300-character text is stored as length 255 with 255 characters, 257 bytes, the high length
  // byte 0.
  MemStream m;
  WriteShortString(m, std::string(300, 'k'));
  EXPECT_EQ(m.bytes.size(), 257u);
  EXPECT_EQ(m.bytes[0], 255);
  EXPECT_EQ(m.bytes[1], 0);
}

TEST(StreamStringTest, ShortStringReaderCutsToCapacityAndStaysInStep) {
  // ReadShortString keeps at most maxLen characters: 0 and negatives keep none, and anything over
  // 255 keeps 255. It still consumes the whole 400-character string, so the next read finds after.
  struct Case {
    int32_t maxLen;
    size_t kept;
  } cases[] = {{10, 10}, {0, 0}, {-5, 0}, {255, 255}, {1000, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxLen);
    MemStream m;
    WriteAnsiString(m, std::string(400, 'r'));
    WriteAnsiString(m, "after");
    std::string s;
    ReadShortString(m, s, c.maxLen);
    EXPECT_EQ(s, std::string(c.kept, 'r'));
    ReadShortString(m, s, 255);
    EXPECT_EQ(s, "after");
  }
}

TEST(StreamStringTest, NegativeLengthReadsAsEmptyAndConsumesOnlyTheLength) {
  // 0x00 0x80 is length -32768: each reader returns an empty string and takes only the two length
  // bytes, leaving x and y unread.
  for (const auto& [rname, read] : Readers()) {
    SCOPED_TRACE(rname);
    MemStream m;
    m.bytes = {0x00, 0x80, 'x', 'y'};  // length -32768
    EXPECT_EQ(read(m), "");
    EXPECT_EQ(m.pos, 2u);
  }
}

// Length 5 with two bytes behind it: ReadAnsiString still returns five characters, of which only
// the first two are checked, and StrRead's buffer has its terminator at index 5. A stream holding
// a single byte, too short even for the length, reads as an empty string.
TEST(StreamStringTest, StreamEndingEarlyGivesTheAnnouncedLengthWithoutOverrun) {
  MemStream m;
  m.bytes = {5, 0, 'a', 'b'};
  std::string s;
  ReadAnsiString(m, s);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s.substr(0, 2), "ab");

  MemStream m2;
  m2.bytes = {5, 0, 'a', 'b'};
  std::unique_ptr<char[]> p = StrRead(m2);
  EXPECT_EQ(std::string(p.get(), 2), "ab");
  EXPECT_EQ(p[5], '\0');

  MemStream m3;  // not even the length
  m3.bytes = {7};
  EXPECT_EQ(std::string(StrRead(m3).get()), "");
}

// ---------------------------------------------------------------------------
// TDynArray.

std::vector<int32_t> Items(const TDynArray& a) {
  // Copies every item out through GetItem into 4-byte slots.
  std::vector<int32_t> v(a.Count());
  for (int32_t i = 0; i < a.Count(); ++i) a.GetItem(i, &v[i]);
  return v;
}

// Counts CompareInt calls, so a test can show that a lookup in an empty array compares nothing.
int calls = 0;
// Reads both values through memcpy, since item and key need not be aligned, and returns -1, 0 or
// 1.
int32_t CompareInt(const void* item, const void* key) {
  ++calls;
  int32_t a, b;
  std::memcpy(&a, item, 4);
  std::memcpy(&b, key, 4);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Items of 8 bytes: key, then a tag that the comparison ignores.
struct Tagged {
  // The only part compared; tag records the insertion order.
  int32_t key;
  int32_t tag;
};
// CompareInt reads four bytes from each pointer, so only the key of an 8-byte Tagged item counts,
// and items with equal keys compare equal whatever their tags.
int32_t CompareTaggedKey(const void* item, const void* key) {
  return CompareInt(item, key);
}

TEST(DynArrayTest, GrowsBy16ItemsAndKeepsItsContents) {
  // No capacity and no block to start with: the first insert allocates 16 items, the 17th grows
  // the block to 32, and every value is kept.
  TDynArray a(0, 4);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Data(), nullptr);
  for (int32_t i = 0; i < 17; ++i) {
    a.InsertAt(a.Count(), &i);
    EXPECT_EQ(a.Capacity(), i < 16 ? 16 : 32) << i;
  }
  std::vector<int32_t> expected(17);
  for (int32_t i = 0; i < 17; ++i) expected[i] = i;
  EXPECT_EQ(Items(a), expected);
}

TEST(DynArrayTest, InsertAtAndDeleteMoveTheFollowingItems) {
  // InsertAt moves the following items up and Delete moves them down; Clear drops the items but
  // keeps the capacity.
  TDynArray a(2, 4);
  for (int32_t v : {10, 20, 30}) a.InsertAt(a.Count(), &v);
  int32_t v = 5;
  a.InsertAt(0, &v);
  v = 25;
  a.InsertAt(3, &v);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{5, 10, 20, 25, 30}));
  a.Delete(1);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{5, 20, 25, 30}));
  a.Delete(3);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{5, 20, 25}));
  v = 99;
  a.PutItem(1, &v);
  EXPECT_EQ(*static_cast<int32_t*>(a.GetItemAddr(1)), 99);
  int32_t cap = a.Capacity();
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), cap);
}

TEST(DynArrayTest, InsertingAnItemOfTheArrayItselfWhileItGrows) {
  // The array is full, so inserting a copy of its own item 2 makes the block grow while the source
  // pointer still points into it; the 3 expected at the front shows the value came through. The
  // second insert has room, and the item it copies from shifts from 3 to 4 as the items move.
  TDynArray a(3, 4);
  for (int32_t v : {1, 2, 3}) a.InsertAt(a.Count(), &v);
  ASSERT_EQ(a.Count(), a.Capacity());
  a.InsertAt(0, a.GetItemAddr(2));  // the block moves and the items shift
  EXPECT_EQ(Items(a), (std::vector<int32_t>{3, 1, 2, 3}));
  a.InsertAt(1, a.GetItemAddr(3));  // room left: only the shift
  EXPECT_EQ(Items(a), (std::vector<int32_t>{3, 3, 1, 2, 3}));
}

TEST(DynArrayTest, IndexErrorsNameTheIndexAndTheRangeAndChangeNothing) {
  TDynArray a(0, 4);
  for (int32_t v : {1, 2, 3, 4, 5}) a.InsertAt(a.Count(), &v);
  int32_t buf = 0;
  // InsertAt accepts 0 to Count, the other calls 0 to Count - 1. Each refusal throws
  // EAssertionFailed with the index and that range in the message, and leaves the five items as
  // they were.
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;
  } cases[] = {
      {"InsertAt 6", [&] { a.InsertAt(6, &buf); }, "Index 6 out of Range (0 to 5)."},
      {"InsertAt -1", [&] { a.InsertAt(-1, &buf); }, "Index -1 out of Range (0 to 5)."},
      {"GetItem 5", [&] { a.GetItem(5, &buf); }, "Index 5 out of Range (0 to 4)."},
      {"GetItemAddr -1", [&] { a.GetItemAddr(-1); }, "Index -1 out of Range (0 to 4)."},
      {"PutItem 5", [&] { a.PutItem(5, &buf); }, "Index 5 out of Range (0 to 4)."},
      {"Delete 5", [&] { a.Delete(5); }, "Index 5 out of Range (0 to 4)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.op();
      ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  }
  a.InsertAt(5, &buf);  // Count is a valid place to insert
  EXPECT_EQ(a.Count(), 6);

  // Capacity without items: index 0 is already out of range.
  TDynArray empty(4, 4);
  EXPECT_THROW(empty.GetItem(0, &buf), EAssertionFailed);
}

TEST(DynArrayTest, SetCapacityKeepsItemsAndRefusesToDropAny) {
  // SetCapacity may go down to Count but not below it, nor below zero; a refused call keeps both
  // capacity and items. The constructor refuses a negative capacity and an item size of 0.
  TDynArray a(0, 4);
  for (int32_t v : {7, 8, 9}) a.InsertAt(a.Count(), &v);
  a.SetCapacity(100);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{7, 8, 9}));
  a.SetCapacity(3);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_THROW(a.SetCapacity(2), EAssertionFailed);
  EXPECT_THROW(a.SetCapacity(-1), EAssertionFailed);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(Items(a), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_THROW(TDynArray(-1, 4), EAssertionFailed);
  EXPECT_THROW(TDynArray(4, 0), EAssertionFailed);
}

TEST(DynArrayTest, LookupWithoutSortOrder) {
  // Without a CompareProc both lookups throw. With one but no sort order, Insert appends and both
  // lookups return the first equal item, so 4 is found at 0. A missing key gives -1 from IndexOf,
  // and false from FindItem with index set to Count, 4 here.
  TDynArray a(0, 4);
  int32_t k = 1;
  try {
    a.IndexOf(&k);
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Need CompareProc for FindItem.");
  }
  int32_t index = -7;
  EXPECT_THROW(a.FindItem(index, &k), EAssertionFailed);

  a.CompareProc = CompareInt;
  for (int32_t v : {4, 2, 4, 9}) a.Insert(&v);  // dasoNone appends
  EXPECT_EQ(Items(a), (std::vector<int32_t>{4, 2, 4, 9}));
  struct Case {
    int32_t key;
    bool found;
    int32_t index;
  } cases[] = {{4, true, 0}, {9, true, 3}, {2, true, 1}, {5, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(a.IndexOf(&c.key), c.found ? c.index : -1);
    EXPECT_EQ(a.FindItem(index, &c.key), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(DynArrayTest, AscendingInsertKeepsOrderAndFindItemFindsEveryItem) {
  // An empty ascending array: FindItem reports false with index 0 and never calls CompareProc.
  TDynArray a(0, 4);
  a.CompareProc = CompareInt;
  a.SortOrder = dasoAscending;
  int32_t index = -7;
  calls = 0;
  int32_t k = 3;
  EXPECT_FALSE(a.FindItem(index, &k));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(calls, 0);

  std::vector<int32_t> values(40);
  for (int32_t i = 0; i < 40; ++i) values[i] = i * 3;
  // The 40 multiples of 3 are shuffled with a fixed seed so runs repeat, and must come out sorted;
  // each is found at its rank, and each value one above a multiple is missing.
  std::mt19937 rng(7);
  std::shuffle(values.begin(), values.end(), rng);
  for (int32_t v : values) a.Insert(&v);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(Items(a), values);
  for (int32_t i = 0; i < 40; ++i) {
    int32_t present = i * 3;
    EXPECT_TRUE(a.FindItem(index, &present));
    EXPECT_EQ(index, i);
    int32_t absent = i * 3 + 1;
    EXPECT_FALSE(a.FindItem(index, &absent));
  }

  // 27 is already present and duplicates are off, so Insert throws EListError and the array stays
  // as it was.
  try {
    int32_t dup = 27;
    a.Insert(&dup);
    ADD_FAILURE() << "no exception";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "Duplicates not allowed.");
  }
  EXPECT_EQ(Items(a), values);
}

TEST(DynArrayTest, AllowedDuplicatesGoAfterTheirEqualsInInsertionOrder) {
  // With AllowDuplicates, an item goes after every item with an equal key, so key 5 keeps tags 0,
  // 2, 4 and key 1 keeps tags 1, 5 in insertion order.
  TDynArray a(0, sizeof(Tagged));
  a.CompareProc = CompareTaggedKey;
  a.SortOrder = dasoAscending;
  a.AllowDuplicates = true;
  const Tagged in[] = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {5, 4}, {1, 5}};
  for (const Tagged& t : in) a.Insert(&t);
  const int32_t keys[] = {1, 1, 3, 5, 5, 5};
  const int32_t tags[] = {1, 5, 3, 0, 2, 4};
  ASSERT_EQ(a.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    Tagged t;
    a.GetItem(i, &t);
    EXPECT_EQ(t.key, keys[i]) << i;
    EXPECT_EQ(t.tag, tags[i]) << i;
  }
}

TEST(DynArrayTest, DescendingOrderIsRefused) {
  // Descending order is refused by both FindItem and Insert, and the refused insert adds nothing.
  TDynArray a(0, 4);
  a.CompareProc = CompareInt;
  a.SortOrder = dasoDescending;
  int32_t v = 1, index = 0;
  try {
    a.FindItem(index, &v);
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Cannot FindItem with descending SortOrder");
  }
  EXPECT_THROW(a.Insert(&v), EAssertionFailed);
  EXPECT_EQ(a.Count(), 0);
}

// ---------------------------------------------------------------------------
// TDoubleLinkedList.

int32_t Current(const TDoubleLinkedList& l) {
  // The current node's value, or -1 when there is none; the tests store only values of 0 and
  // above, so -1 never clashes.
  void* p = l.GetData();
  if (p == nullptr) return -1;
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Walks the list from its first node and restores the position.
std::vector<int32_t> Contents(TDoubleLinkedList& l) {
  // First and Next move the cursor, so the position is kept and restored for the caller.
  int32_t keep = l.Position();
  std::vector<int32_t> v;
  l.First();
  for (int32_t i = 0; i < l.Count(); ++i) {
    v.push_back(Current(l));
    l.Next();
  }
  l.SetPosition(keep);
  return v;
}

// Insert copies the value in before the current node, or appends it when there is none.
void Add(TDoubleLinkedList& l, int32_t v) { l.Insert(&v); }

TEST(DoubleLinkedListTest, EmptyListNavigationStaysEmpty) {
  // Every move on an empty list leaves position 0 with no current node, and the invariants still
  // hold.
  TDoubleLinkedList l(4);
  EXPECT_TRUE(l.GetEmpty());
  EXPECT_EQ(l.GetData(), nullptr);
  EXPECT_EQ(l.Position(), 0);
  EXPECT_EQ(l.Count(), 0);
  for (auto step : {&TDoubleLinkedList::Next, &TDoubleLinkedList::Previous,
                    &TDoubleLinkedList::First, &TDoubleLinkedList::Last}) {
    (l.*step)();
    EXPECT_EQ(l.GetData(), nullptr);
    EXPECT_EQ(l.Position(), 0);
    l.CheckInvariants();
  }
  l.SetPosition(0);
  EXPECT_EQ(l.Position(), 0);
}

TEST(DoubleLinkedListTest, NavigationWrapsThroughTheStateWithoutCurrentNode) {
  // Three inserts with no current node append and leave position 3, equal to Count, with no data.
  // From there Next wraps to 0 and Previous goes to the last node; Previous at 0 and Next at the
  // last node both return to position 3.
  TDoubleLinkedList l(4);
  for (int32_t v : {10, 20, 30}) Add(l, v);
  EXPECT_EQ(l.Position(), 3);
  EXPECT_EQ(l.GetData(), nullptr);
  struct Step {
    void (TDoubleLinkedList::*op)();
    int32_t position, value;
  } steps[] = {
      {&TDoubleLinkedList::Next, 0, 10},      {&TDoubleLinkedList::Previous, 3, -1},
      {&TDoubleLinkedList::Previous, 2, 30},  {&TDoubleLinkedList::Previous, 1, 20},
      {&TDoubleLinkedList::Next, 2, 30},      {&TDoubleLinkedList::Next, 3, -1},
      {&TDoubleLinkedList::Next, 0, 10},      {&TDoubleLinkedList::Last, 2, 30},
      {&TDoubleLinkedList::First, 0, 10},
  };
  for (const Step& s : steps) {
    (l.*s.op)();
    EXPECT_EQ(l.Position(), s.position);
    EXPECT_EQ(Current(l), s.value);
    l.CheckInvariants();
  }
}

TEST(DoubleLinkedListTest, InsertGoesBeforeTheCurrentNodeWhichStaysCurrent) {
  // Inserting before node 2 at position 1 pushes that node to position 2, and it stays current;
  // inserting at the head likewise moves position 0 to 1.
  TDoubleLinkedList l(4);
  for (int32_t v : {1, 2, 3}) Add(l, v);
  l.SetPosition(1);
  ASSERT_EQ(Current(l), 2);
  Add(l, 15);
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(Current(l), 2);
  l.First();
  Add(l, 0);  // new head
  EXPECT_EQ(l.Position(), 1);
  EXPECT_EQ(Current(l), 1);
  EXPECT_EQ(Contents(l), (std::vector<int32_t>{0, 1, 15, 2, 3}));
  l.CheckInvariants();
}

TEST(DoubleLinkedListTest, DeleteMakesTheNextNodeCurrent) {
  // Deleting at position 1 makes the successor current at the same position. Deleting the last
  // node leaves position equal to Count with no current node, where Delete throws. Deleting the
  // two remaining nodes from the front empties the list and returns it to position 0.
  TDoubleLinkedList l(4);
  for (int32_t v : {1, 2, 3, 4}) Add(l, v);
  l.SetPosition(1);
  l.Delete();
  EXPECT_EQ(l.Position(), 1);
  EXPECT_EQ(Current(l), 3);
  l.Last();
  l.Delete();
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Position(), 2);
  EXPECT_EQ(l.GetData(), nullptr);
  l.CheckInvariants();
  EXPECT_THROW(l.Delete(), EAssertionFailed);  // no current node
  EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 3}));
  l.First();
  l.Delete();
  l.Delete();
  EXPECT_TRUE(l.GetEmpty());
  EXPECT_EQ(l.Position(), 0);
  l.CheckInvariants();
  Add(l, 9);  // the emptied list is usable again
  EXPECT_EQ(Contents(l), (std::vector<int32_t>{9}));
}

TEST(DoubleLinkedListTest, SetPositionReachesEveryIndexFromEveryIndex) {
  // Positions run from 0 to n, where n means no current node. Every from-to pair is tried, so
  // moves forward, backward and to the end all land right; out-of-range positions throw and leave
  // the position at 2.
  const int32_t n = 6;
  TDoubleLinkedList l(4);
  for (int32_t v = 0; v < n; ++v) Add(l, v);
  for (int32_t from = 0; from <= n; ++from) {
    for (int32_t to = 0; to <= n; ++to) {
      l.SetPosition(from);
      l.SetPosition(to);
      EXPECT_EQ(l.Position(), to) << from << " -> " << to;
      EXPECT_EQ(Current(l), to < n ? to : -1) << from << " -> " << to;
      l.CheckInvariants();
    }
  }
  l.SetPosition(2);
  EXPECT_THROW(l.SetPosition(n + 1), EAssertionFailed);
  EXPECT_THROW(l.SetPosition(-1), EAssertionFailed);
  EXPECT_EQ(l.Position(), 2);
}

TEST(DoubleLinkedListTest, RandomOperationsAgreeWithASimpleModel) {
  // Model: the items and the position (Position = size: no current node).
  std::vector<int32_t> model;
  int32_t pos = 0;
  TDoubleLinkedList l(sizeof(int32_t));
  std::mt19937 rng(12345);
  int32_t next = 0;
  // Seeded steps weight inserts two in seven, call Delete only when a node is current, and Clear
  // about once in fifty case-6 steps. The model mirrors the list: an insert before the current
  // node moves pos up by one, and an append leaves pos at the new end. Next wraps from the end to
  // 0; Previous goes from 0 to the end, and from the end to the last node.
  for (int step = 0; step < 3000; ++step) {
    int32_t size = static_cast<int32_t>(model.size());
    switch (rng() % 7) {
      case 0:
      case 1:
        Add(l, next);
        if (pos < size) {
          model.insert(model.begin() + pos, next);
          ++pos;
        } else {
          model.push_back(next);
          pos = size + 1;
        }
        ++next;
        break;
      case 2:
        if (pos < size) {
          l.Delete();
          model.erase(model.begin() + pos);
        }
        break;
      case 3:
        l.Next();
        pos = pos >= size ? 0 : pos + 1;
        break;
      case 4:
        l.Previous();
        pos = pos >= size ? (size > 0 ? size - 1 : 0) : (pos == 0 ? size : pos - 1);
        break;
      case 5: {
        int32_t to = static_cast<int32_t>(rng() % (size + 1));
        l.SetPosition(to);
        pos = to;
        break;
      }
      case 6:
        if (rng() % 50 == 0) {
          l.Clear();
          model.clear();
          pos = 0;
        } else {
          l.First();
          pos = 0;
        }
        break;
    }
    l.CheckInvariants();
    ASSERT_EQ(l.Count(), static_cast<int32_t>(model.size())) << step;
    ASSERT_EQ(l.Position(), pos) << step;
    ASSERT_EQ(Current(l), pos < static_cast<int32_t>(model.size()) ? model[pos] : -1)
        << step;
  }
  EXPECT_EQ(Contents(l), model);
}

TEST(DoubleLinkedListTest, ClearFreesEveryNode) {
  // Node i holds 100 bytes of value i, so after SetPosition(7) the last byte read is 7, showing
  // the whole block was copied.
  TDoubleLinkedList l(100);
  char block[100];
  for (int i = 0; i < 20; ++i) {
    std::memset(block, i, sizeof block);
    l.Insert(block);
  }
  l.SetPosition(7);
  EXPECT_EQ(static_cast<char*>(l.GetData())[99], 7);
  l.Clear();
  EXPECT_TRUE(l.GetEmpty());
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Position(), 0);
  l.CheckInvariants();
  l.Insert(block);  // the destructor frees what is left
}

}  // namespace
}  // namespace vdb
