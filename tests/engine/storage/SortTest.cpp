/*
 * Tests the sort module's whole cycle. Items are appended with ToSort and ordered by SortStart,
 * which calls a comparison with the sort variable and an extra pointer. They are then read back
 * with FromSort until SortEmpty, with ToStart to rewind and ClearSort to empty the sort. Fixture
 * tests run between InitSort and ExitSort and check that the save stack depth comes back. Expected
 * orders come from ReferenceSort, whose tie rule fixes where equal keys land, so the tests check
 * the exact output and not just sortedness.
 */
#include "engine/storage/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/StackLib.h"

namespace vdb {
namespace {

struct Item {
  int32_t key;
  // Set by AddItems to the item's index within its own batch, so expected orders are written as
  // positions.
  int32_t tag;  // input position
};

// What a comparison sees, collected through the extra pointer.
struct Probe {
  long calls = 0;
  bool misaligned = false;
  void* sortVarSeen = nullptr;
  // The check comes before the increment, so 4 lets four comparisons finish and throws on the
  // fifth.
  long throwAfter = -1;  // throw on this call (0-based); -1 never
};

// Orders by key only, so items with equal keys are told apart only by the merge order. When extra
// is a Probe, it counts the call, records the sort variable and flags any item pointer not on an
// 8-byte boundary.
bool KeyLess(const void* a, const void* b, void* sortVar, void* extra) {
  auto* probe = static_cast<Probe*>(extra);
  if (probe != nullptr) {
    if (probe->throwAfter >= 0 && probe->calls == probe->throwAfter) {
      throw std::runtime_error("comparison failed");
    }
    ++probe->calls;
    probe->sortVarSeen = sortVar;
    if (reinterpret_cast<uintptr_t>(a) % 8 != 0 || reinterpret_cast<uintptr_t>(b) % 8 != 0) {
      probe->misaligned = true;
    }
  }
  return static_cast<const Item*>(a)->key < static_cast<const Item*>(b)->key;
}

// The order the sort must produce, computed on a plain linked chain: deal
// alternately into two chains, sort both, merge taking the second chain's
// head only when it is strictly before the first's.
std::vector<Item> ReferenceSort(const std::vector<Item>& in) {
  // Example for keys 3 1 2 (tags 0 1 2): first holds tags 0 and 2, second holds tag 1. Sorted,
  // first becomes 2 0. Merging gives 1 2 0.
  if (in.size() < 2) return in;
  std::vector<Item> first, second;
  for (std::size_t i = 0; i < in.size(); ++i) (i % 2 == 0 ? first : second).push_back(in[i]);
  first = ReferenceSort(first);
  second = ReferenceSort(second);
  std::vector<Item> out;
  std::size_t i = 0, j = 0;
  while (i < first.size() && j < second.size()) {
    // On a tie the first chain wins. So three equal keys come out as 0 2 1, not in input order.
    if (second[j].key < first[i].key) {
      out.push_back(second[j++]);
    } else {
      out.push_back(first[i++]);
    }
  }
  while (i < first.size()) out.push_back(first[i++]);
  while (j < second.size()) out.push_back(second[j++]);
  return out;
}

std::vector<Item> ReadAllItems() {
  std::vector<Item> out;
  while (!SortEmpty()) {
    // Pre-set to -1 so that a read which writes nothing shows up as a bad tag.
    Item it{-1, -1};
    FromSort(&it, sizeof it);
    out.push_back(it);
  }
  return out;
}

std::vector<int32_t> Tags(const std::vector<Item>& items) {
  std::vector<int32_t> t;
  for (const Item& i : items) t.push_back(i.tag);
  return t;
}

void AddItems(const std::vector<int32_t>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Item it{keys[i], static_cast<int32_t>(i)};
    ToSort(&it, sizeof it);
  }
}

// Each test runs inside its own nesting level and leaves the save stack as
// it found it.
class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    depth_ = StackDepth();
    // Gives each test a fresh sort, nested above whatever state came before.
    InitSort();
  }
  void TearDown() override {
    ExitSort();
    // ExitSort must pop exactly what InitSort pushed.
    EXPECT_EQ(StackDepth(), depth_);
  }
  std::size_t depth_ = 0;
};

TEST_F(SortTest, SmallSortsInTheDefinedOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
    std::vector<int32_t> tags;  // expected output, as input positions
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"one", {4}, {0}},
      {"ascending from 3 1 2", {3, 1, 2}, {1, 2, 0}},
      {"three equal: x1 x3 x2", {5, 5, 5}, {0, 2, 1}},
      {"descending", {9, 7, 5, 3}, {3, 2, 1, 0}},
      {"equal pairs", {2, 1, 2, 1}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddItems(c.keys);
    Probe probe;
    SortStart(KeyLess, &probe);
    EXPECT_EQ(Tags(ReadAllItems()), c.tags);
    EXPECT_TRUE(SortEmpty());
    // Empties the sort so the next case starts with no items and a fresh cursor.
    ClearSort();
  }
}

TEST_F(SortTest, MatchesTheReferenceOrderOnRandomInputs) {
  std::mt19937 rng(12345);
  for (std::size_t n : {2u, 5u, 7u, 16u, 33u, 100u, 1000u, 4097u}) {
    // Range 1 makes every key equal, so the output order depends only on the tie rule.
    for (int32_t range : {1, 3, 1000}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " range=" << range);
      std::vector<Item> in;
      for (std::size_t i = 0; i < n; ++i) {
        in.push_back(Item{static_cast<int32_t>(rng() % static_cast<uint32_t>(range)),
                          static_cast<int32_t>(i)});
      }
      for (const Item& it : in) ToSort(&it, sizeof it);
      Probe probe;
      SortStart(KeyLess, &probe);
      // Items must be handed to the comparison on 8-byte boundaries.
      EXPECT_FALSE(probe.misaligned);
      EXPECT_EQ(Tags(ReadAllItems()), Tags(ReferenceSort(in)));
      ClearSort();
    }
  }
}

TEST_F(SortTest, UnsortedItemsComeBackInInputOrder) {
  AddItems({8, 3, 8, 1});
  EXPECT_EQ(SortCount(), 4u);
  // Without SortStart, items come back in the order they were added. ToStart rewinds the cursor to
  // the first item.
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{0, 1, 2, 3}));
  ToStart();
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(SortTest, ReadingPastTheEnd) {
  EXPECT_TRUE(SortEmpty());
  AddItems({3, 1, 2});
  SortStart(KeyLess, nullptr);
  EXPECT_FALSE(SortEmpty());
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_FALSE(SortFailed());

  Item sentinel{77, 77};
  // A read past the end leaves the buffer as it was and sets SortFailed.
  FromSort(&sentinel, sizeof sentinel);
  EXPECT_EQ(sentinel.key, 77);
  EXPECT_EQ(sentinel.tag, 77);
  EXPECT_TRUE(SortFailed());
  EXPECT_TRUE(SortEmpty());

  ToStart();
  EXPECT_FALSE(SortEmpty());
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{1, 2, 0}));

  // Once the cursor has passed the end, items appended later do not revive
  // it; ToStart does.
  Item late{0, 3};
  // Added while the cursor is past the end: SortEmpty stays true until ToStart rewinds, and then
  // all four items are readable.
  ToSort(&late, sizeof late);
  EXPECT_TRUE(SortEmpty());
  ToStart();
  EXPECT_EQ(ReadAllItems().size(), 4u);
}

TEST_F(SortTest, ItemsOfDifferentSizesKeepTheirBytes) {
  const std::size_t sizes[] = {9, 0, 1, 300, 8, 7};
  std::vector<std::vector<uint8_t>> items;
  for (std::size_t k = 0; k < std::size(sizes); ++k) {
    std::vector<uint8_t> b(sizes[k]);
    // Each item gets its own byte pattern (wrapping mod 256) so that any mix-up between items
    // shows.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(k * 40 + i);
    ToSort(b.data(), static_cast<int>(b.size()));
    items.push_back(b);
  }
  // A comparison that finds all items equal: the order is then the merge
  // order of equal items, taken from the reference. It checks alignment.
  bool misaligned = false;
  SortStart(
      [](const void* a, const void* b, void*, void* extra) -> bool {
        if (reinterpret_cast<uintptr_t>(a) % 8 != 0 || reinterpret_cast<uintptr_t>(b) % 8 != 0) {
          *static_cast<bool*>(extra) = true;
        }
        return false;
      },
      &misaligned);
  EXPECT_FALSE(misaligned);
  std::vector<std::vector<uint8_t>> back;
  while (!SortEmpty()) {
    // 0xCC fill shows whether FromSort wrote past the item's own size.
    std::vector<uint8_t> buf(400, 0xCC);
    FromSort(buf.data(), buf.size());
    back.push_back(buf);
  }
  ASSERT_EQ(back.size(), items.size());
  std::vector<std::size_t> order;  // expected positions for 6 equal items
  std::vector<Item> equal;
  for (std::size_t i = 0; i < items.size(); ++i) equal.push_back(Item{0, static_cast<int32_t>(i)});
  // For six equal items the reference gives positions 0 4 2 1 5 3. The first chain 0 2 4 sorts to
  // 0 4 2, the second sorts to 1 5 3, and all of the first comes out before the second.
  for (const Item& it : ReferenceSort(equal)) order.push_back(static_cast<std::size_t>(it.tag));
  for (std::size_t k = 0; k < back.size(); ++k) {
    const std::vector<uint8_t>& want = items[order[k]];
    SCOPED_TRACE(k);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), back[k].begin()));
    for (std::size_t i = want.size(); i < back[k].size(); ++i) ASSERT_EQ(back[k][i], 0xCC);
  }
}

TEST_F(SortTest, BadSizesAndBuffersRaise) {
  uint8_t big[kSortMaxItem + 1] = {};
  struct Case {
    int size;
    bool ok;
  };
  // Only the kSortMaxItem case is stored. Both rejected sizes must raise with "Sort" in the
  // message.
  for (const Case& c : {Case{-1, false}, Case{kSortMaxItem + 1, false}, Case{kSortMaxItem, true}}) {
    SCOPED_TRACE(c.size);
    if (c.ok) {
      EXPECT_NO_THROW(ToSort(big, c.size));
    } else {
      try {
        ToSort(big, c.size);
        ADD_FAILURE() << "no exception";
      } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.what()).find("Sort"), std::string::npos);
      }
    }
  }
  // The rejected calls stored nothing.
  EXPECT_EQ(SortCount(), 1u);
  EXPECT_THROW(ToSort(nullptr, 4), EAssertionFailed);
  EXPECT_THROW(SortStart(nullptr, nullptr), EAssertionFailed);

  // A buffer too small for the item: nothing written, the cursor stays.
  uint8_t small[16];
  std::memset(small, 0x5A, sizeof small);
  // No SortStart ran, so the cursor is on the kSortMaxItem item, which does not fit in 16 bytes.
  // It stays there for the next read.
  EXPECT_THROW(FromSort(small, sizeof small), EAssertionFailed);
  EXPECT_EQ(small[0], 0x5A);
  EXPECT_FALSE(SortEmpty());
  FromSort(big, sizeof big);
  EXPECT_TRUE(SortEmpty());
  EXPECT_FALSE(SortFailed());
}

TEST_F(SortTest, FailingComparisonLeavesItemsInPreviousOrder) {
  AddItems({5, 4, 3, 2, 1, 0});
  Probe probe;
  probe.throwAfter = 4;
  // The throw leaves the list in input order, and a later SortStart still works.
  EXPECT_THROW(SortStart(KeyLess, &probe), std::runtime_error);
  ToStart();
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  probe = Probe{};
  SortStart(KeyLess, &probe);
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
}

TEST_F(SortTest, ComparisonReceivesSortVarAndExtra) {
  // Until InitSortVar runs, the context is the current sort list itself.
  EXPECT_EQ(SortContext(), static_cast<const void*>(&CurrentSortList()));
  int context = 0;
  InitSortVar(&context);
  AddItems({2, 1});
  Probe probe;
  SortStart(KeyLess, &probe);
  // Two items need exactly one comparison.
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.sortVarSeen, &context);
}

TEST_F(SortTest, ClearSortEmptiesButKeepsSortVar) {
  int context = 0;
  InitSortVar(&context);
  AddItems({3, 2, 1});
  SortStart(KeyLess, nullptr);
  Item it{};
  FromSort(&it, sizeof it);
  FromSort(&it, sizeof it);
  FromSort(&it, sizeof it);
  FromSort(&it, sizeof it);
  // Three items and four reads: the fourth read fails.
  ASSERT_TRUE(SortFailed());
  ClearSort();
  EXPECT_EQ(SortCount(), 0u);
  EXPECT_TRUE(SortEmpty());
  EXPECT_FALSE(SortFailed());
  EXPECT_EQ(SortContext(), &context);
  // The next batch starts afresh.
  AddItems({6, 5});
  SortStart(KeyLess, nullptr);
  // Tags restart at 0 for the new batch. Keys 6 5 sort to 1 0.
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{1, 0}));
}

TEST_F(SortTest, NestedSortLeavesTheOuterSortIntact) {
  int outerContext = 0;
  InitSortVar(&outerContext);
  AddItems({30, 10, 20});
  SortStart(KeyLess, nullptr);
  Item it{};
  FromSort(&it, sizeof it);
  ASSERT_EQ(it.key, 10);

  const std::size_t depth = StackDepth();
  InitSort();
  // InitSort saves the outer sort in three stack entries.
  EXPECT_EQ(StackDepth(), depth + 3);
  EXPECT_EQ(SortContext(), static_cast<const void*>(&CurrentSortList()));
  EXPECT_TRUE(SortEmpty());
  EXPECT_EQ(SortCount(), 0u);
  AddItems({2, 1});
  SortStart(KeyLess, nullptr);
  EXPECT_EQ(Tags(ReadAllItems()), (std::vector<int32_t>{1, 0}));
  FromSort(&it, sizeof it);
  EXPECT_TRUE(SortFailed());
  ExitSort();
  EXPECT_EQ(StackDepth(), depth);

  EXPECT_EQ(SortContext(), &outerContext);
  // ExitSort brings back the outer context, count and cursor. The inner failure flag does not
  // carry over, and reading resumes after key 10.
  EXPECT_FALSE(SortFailed());
  EXPECT_EQ(SortCount(), 3u);
  std::vector<Item> rest = ReadAllItems();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].key, 20);
  EXPECT_EQ(rest[1].key, 30);
}

TEST_F(SortTest, MillionItemsSortInNLogNComparisons) {
  constexpr std::size_t kN = 1000000;
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < kN; ++i) {
    Item it{static_cast<int32_t>(rng()), static_cast<int32_t>(i)};
    ToSort(&it, sizeof it);
  }
  Probe probe;
  SortStart(KeyLess, &probe);
  // A top-down merge sort needs fewer than n * ceil(log2 n) comparisons.
  EXPECT_LT(probe.calls, static_cast<long>(kN) * 20);
  std::vector<bool> seen(kN, false);
  int32_t previous = INT32_MIN;
  std::size_t count = 0;
  while (!SortEmpty()) {
    Item it{};
    FromSort(&it, sizeof it);
    // Keys must not decrease, and each tag must appear exactly once.
    ASSERT_LE(previous, it.key);
    previous = it.key;
    ASSERT_FALSE(seen[static_cast<std::size_t>(it.tag)]);
    seen[static_cast<std::size_t>(it.tag)] = true;
    ++count;
  }
  EXPECT_EQ(count, kN);
}

TEST(SortStartTest, StartSetsTheReserveAndEmptiesTheSort) {
  // Runs outside the fixture, so no InitSort wraps it. StartSort resets SortReserve to 20000,
  // drops the item just added and clears the context to null.
  SortReserve = 5;
  Item it{1, 1};
  ToSort(&it, sizeof it);
  StartSort();
  EXPECT_EQ(SortReserve, 20000);
  EXPECT_EQ(SortCount(), 0u);
  EXPECT_TRUE(SortEmpty());
  EXPECT_FALSE(SortFailed());
  EXPECT_EQ(SortContext(), nullptr);
}

}  // namespace
}  // namespace vdb
