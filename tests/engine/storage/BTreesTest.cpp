#include "engine/storage/BTrees.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/SweepParts.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::ReadAll;
using test::TempDir;

// Test keys: 8 bytes, a signed 32-bit value then an unsigned 32-bit sequence
// number that makes equal values unique (as the index layer's record number
// does), both little-endian.
struct TKey {
  int32_t value = 0;
  uint32_t seq = 0;
  auto operator<=>(const TKey&) const = default;
};

void Encode(const TKey& k, uint8_t* out) {
  EncodeInt32(out, k.value);
  EncodeFixed32(out + 4, k.seq);
}

TKey Decode(const uint8_t* in) {
  return TKey{DecodeInt32(in), DecodeFixed32(in + 4)};
}

struct CompareStats {
  long calls = 0;
  void* lastDescription = nullptr;
};

bool KeyLess(const void* a, const void* b, void* description, void* userData) {
  if (userData != nullptr) {
    auto* st = static_cast<CompareStats*>(userData);
    ++st->calls;
    st->lastDescription = description;
  }
  return Decode(static_cast<const uint8_t*>(a)) < Decode(static_cast<const uint8_t*>(b));
}

uint16_t Le16(const std::vector<uint8_t>& f, size_t pos) {
  if (pos + 2 > f.size()) throw std::out_of_range("Le16");
  return DecodeFixed16(f.data() + pos);
}

void PutLe16(std::vector<uint8_t>& f, size_t pos, uint16_t v) {
  if (pos + 2 > f.size()) throw std::out_of_range("PutLe16");
  EncodeFixed16(f.data() + pos, v);
}

// A tree on a file in a scratch directory, with a description area.
class TreeFixture {
 public:
  explicit TreeFixture(int32_t pageSize, uint16_t descLength = 16) : desc_(descLength, 0) {
    for (size_t i = 0; i < desc_.size(); ++i) desc_[i] = static_cast<uint8_t>(0xA0 + i);
    path_ = dir_.File("t.ind");
    NewTree(tree, path_, pageSize, 8, KeyLess, &stats, desc_.data(), descLength, kModeReadWrite);
  }
  ~TreeFixture() {
    if (tree != nullptr) CloseTree(tree, desc_.data(), Len(), false);
  }

  uint16_t Len() const { return static_cast<uint16_t>(desc_.size()); }
  uint8_t Insert(TKey k) {
    uint8_t b[8];
    Encode(k, b);
    return InsertKey(tree, b);
  }
  uint8_t Delete(TKey k) {
    uint8_t b[8];
    Encode(k, b);
    return DeleteKey(tree, b);
  }
  // Runs a navigation routine on k; the key after the call.
  std::pair<uint8_t, TKey> Nav(uint8_t (*op)(TTree*, void*), TKey k) {
    uint8_t b[8];
    Encode(k, b);
    uint8_t st = op(tree, b);
    return {st, Decode(b)};
  }
  void Flush() { FlushTree(tree, desc_.data(), Len(), 0); }
  void Reopen() {
    CloseTree(tree, desc_.data(), Len(), true);
    ASSERT_EQ(TreeError, 0);
    OpenTree(tree, path_, KeyLess, &stats, desc_.data(), Len(), kModeReadWrite);
    ASSERT_NE(tree, nullptr);
  }

  TempDir dir_;
  std::string path_;
  std::vector<uint8_t> desc_;
  CompareStats stats;
  TTree* tree = nullptr;
};

// ---------------------------------------------------------------------------
// Invariant checker: reads the flushed file independently of the unit and
// checks the header, every reachable page and the key set.

struct CheckResult {
  std::string error;        // empty = all invariants hold
  std::vector<TKey> keys;   // all keys, in tree order
};

class TreeChecker {
 public:
  explicit TreeChecker(std::vector<uint8_t> file) : f_(std::move(file)) {}

  CheckResult Run() {
    CheckResult res;
    if (f_.size() < kTreeHeaderSize) return Fail("file shorter than header");
    ps_ = Le16(f_, 0);
    kl_ = Le16(f_, 2);
    es_ = Le16(f_, 4);
    height_ = Le16(f_, 6);
    count_ = Le16(f_, 8);
    min_ = Le16(f_, 10);
    max_ = Le16(f_, 12);
    if (es_ != kl_ + 2) return Fail("entry size");
    if (min_ != ((ps_ - 4) / es_) / 2 || max_ != 2 * min_) return Fail("page limits");
    if (height_ == 0) return res;
    if (f_.size() < static_cast<size_t>(count_ + 1) * ps_) return Fail("file shorter than page count");
    std::optional<TKey> lo, hi;
    Walk(1, 1, lo, hi, res.keys);
    if (!err_.empty()) return Fail(err_);
    for (size_t i = 1; i < res.keys.size(); ++i)
      if (!(res.keys[i - 1] < res.keys[i])) return Fail("keys not strictly ascending");
    return res;
  }

 private:
  CheckResult Fail(const std::string& e) {
    CheckResult r;
    r.error = e;
    return r;
  }

  void Walk(uint16_t page, int level, const std::optional<TKey>& lo, const std::optional<TKey>& hi,
            std::vector<TKey>& out) {
    if (!err_.empty()) return;
    if (page == 0 || page > count_) {
      err_ = "child link outside 1..page count: " + std::to_string(page);
      return;
    }
    if (!seen_.insert(page).second) {
      err_ = "page reachable twice: " + std::to_string(page);
      return;
    }
    size_t base = static_cast<size_t>(page) * ps_;
    uint16_t leftmost = Le16(f_, base);
    uint16_t n = Le16(f_, base + 2);
    if (n > max_) err_ = "page over maximum";
    else if (level > 1 && n < min_) err_ = "page under minimum: page " + std::to_string(page);
    else if (level == 1 && height_ > 1 && n == 0) err_ = "inner root without entries";
    if (!err_.empty()) return;
    bool leaf = level == height_;
    if (leaf && leftmost != 0) {
      err_ = "leaf with a leftmost child";
      return;
    }
    std::optional<TKey> prev = lo;
    if (!leaf) Walk(leftmost, level + 1, lo, n > 0 ? std::optional<TKey>(KeyAt(base, 1)) : hi, out);
    for (uint16_t i = 1; i <= n && err_.empty(); ++i) {
      size_t e = base + 4 + static_cast<size_t>(i - 1) * es_;
      uint16_t child = Le16(f_, e);
      TKey k = Decode(&f_[e + 2]);
      if ((prev && !(*prev < k)) || (hi && !(k < *hi))) {
        err_ = "key out of order or outside its parent's bounds";
        return;
      }
      out.push_back(k);
      if (leaf) {
        if (child != 0) err_ = "leaf entry with a child";
      } else {
        Walk(child, level + 1, k, i < n ? std::optional<TKey>(KeyAt(base, i + 1)) : hi, out);
      }
      prev = k;
    }
  }

  TKey KeyAt(size_t base, uint16_t i) { return Decode(&f_[base + 4 + (i - 1) * es_ + 2]); }

  std::vector<uint8_t> f_;
  uint16_t ps_ = 0, kl_ = 0, es_ = 0, height_ = 0, count_ = 0, min_ = 0, max_ = 0;
  std::set<uint16_t> seen_;
  std::string err_;
};

CheckResult CheckTree(TreeFixture& fx) {
  fx.Flush();
  EXPECT_EQ(TreeError, 0);
  return TreeChecker(ReadAll(fx.path_)).Run();
}

// The file layer's start is idempotent; the engine start may not run it yet.
class BTreesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLowFiles();
    BTrees::DoUpdate = true;
  }
  void TearDown() override {
    ClearLowFileFaults();
    BTrees::DoUpdate = true;
  }
};

// ---------------------------------------------------------------------------
// Creation and the file layout.

TEST_F(BTreesTest, GeometryTable) {
  struct Case {
    int32_t pageSize;
    uint16_t min, max;
  } cases[] = {{4096, 204, 408}, {512, 25, 50}, {24, 1, 2}, {64, 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageSize);
    TreeFixture fx(c.pageSize, 8);
    ASSERT_NE(fx.tree, nullptr);
    EXPECT_EQ(fx.tree->Header.MinEntries, c.min);
    EXPECT_EQ(fx.tree->Header.MaxEntries, c.max);
    // Header field by field, then the description; the file ends there.
    std::vector<uint8_t> f = ReadAll(fx.path_);
    ASSERT_EQ(f.size(), 14u + 8u);
    EXPECT_EQ(Le16(f, 0), c.pageSize);
    EXPECT_EQ(Le16(f, 2), 8);
    EXPECT_EQ(Le16(f, 4), 10);
    EXPECT_EQ(Le16(f, 6), 0);
    EXPECT_EQ(Le16(f, 8), 0);
    EXPECT_EQ(Le16(f, 10), c.min);
    EXPECT_EQ(Le16(f, 12), c.max);
    EXPECT_TRUE(std::equal(fx.desc_.begin(), fx.desc_.end(), f.begin() + 14));
    struct stat st;
    ASSERT_EQ(::stat(fx.path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
  }
}

TEST_F(BTreesTest, GeometriesThatCannotHoldTwoEntriesCreateNoFile) {
  struct Case {
    int32_t pageSize, keyLength;
    uint16_t descLength;
  } cases[] = {
      {23, 8, 0},      // (19 / 10) / 2 = 0: one entry fits
      {4, 8, 0},       // no entry at all
      {64, 8, 57},     // two entries fit, but header and description do not
      {70000, 8, 57},  // page size beyond 16 bits
      {512, 0, 57},    // no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageSize);
    TempDir dir;
    TTree sentinel;
    TTree* t = &sentinel;  // must be reset to null
    std::vector<uint8_t> desc(c.descLength);
    NewTree(t, dir.File("x.ind"), c.pageSize, c.keyLength, KeyLess, nullptr, desc.data(),
            c.descLength, kModeReadWrite);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(TreeError, kTreePageTooSmall);
    EXPECT_FALSE(test::FileExists(dir.File("x.ind")));
  }
}

TEST_F(BTreesTest, FirstInsertionMakesALeafRoot) {
  TreeFixture fx(512);
  ASSERT_EQ(fx.Insert({7, 1}), kTreeDone);
  EXPECT_EQ(fx.tree->Header.Height, 1);
  EXPECT_EQ(fx.tree->Header.PageCount, 1);
  std::vector<uint8_t> f = ReadAll(fx.path_);
  ASSERT_EQ(f.size(), 1024u);  // page 1 written at once
  EXPECT_EQ(Le16(f, 6), 1);    // DoUpdate: header follows at once
  EXPECT_EQ(Le16(f, 8), 1);
  EXPECT_EQ(Le16(f, 512), 0);      // leftmost child
  EXPECT_EQ(Le16(f, 514), 1);      // count
  EXPECT_EQ(Le16(f, 516), 0);      // entry child
  EXPECT_EQ(Decode(&f[518]), (TKey{7, 1}));
}

TEST_F(BTreesTest, RootSplitLayout) {
  TreeFixture fx(512);  // n = 25, maximum 50
  for (int i = 1; i <= 51; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone) << i;
  EXPECT_EQ(fx.tree->Header.Height, 2);
  EXPECT_EQ(fx.tree->Header.PageCount, 3);
  fx.Flush();
  std::vector<uint8_t> f = ReadAll(fx.path_);
  ASSERT_GE(f.size(), 4u * 512);
  EXPECT_EQ(Le16(f, 6), 2);
  EXPECT_EQ(Le16(f, 8), 3);
  // Root: leftmost child page 3 (first 25 keys), one entry (key 26, child 2).
  EXPECT_EQ(Le16(f, 512), 3);
  EXPECT_EQ(Le16(f, 514), 1);
  EXPECT_EQ(Le16(f, 516), 2);
  EXPECT_EQ(Decode(&f[518]).value, 26);
  auto leafKeys = [&](uint16_t page) {
    std::vector<int32_t> v;
    size_t base = page * 512u;
    for (uint16_t i = 0; i < Le16(f, base + 2); ++i) v.push_back(Decode(&f[base + 6 + i * 10]).value);
    return v;
  };
  std::vector<int32_t> first, last;
  for (int i = 1; i <= 25; ++i) first.push_back(i);
  for (int i = 27; i <= 51; ++i) last.push_back(i);
  EXPECT_EQ(leafKeys(3), first);
  EXPECT_EQ(leafKeys(2), last);
}

// ---------------------------------------------------------------------------
// Keys and navigation.

TEST_F(BTreesTest, PresentAndAbsentKeys) {
  TreeFixture fx(64);
  for (int i = 10; i <= 300; i += 10) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  auto before = ReadAll(fx.path_);
  EXPECT_EQ(fx.Insert({150, 0}), kTreeNoKey);
  EXPECT_EQ(fx.Delete({155, 0}), kTreeNoKey);
  EXPECT_EQ(TreeError, 0);
  CheckResult res = CheckTree(fx);
  ASSERT_EQ(res.error, "");
  EXPECT_EQ(res.keys.size(), 30u);
}

TEST_F(BTreesTest, NavigationTable) {
  TreeFixture fx(64);  // maximum 6: several levels for 40 keys
  for (int i = 10; i <= 400; i += 10) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  ASSERT_GE(fx.tree->Header.Height, 3);
  struct Case {
    const char* what;
    uint8_t (*op)(TTree*, void*);
    int32_t in;
    uint8_t status;
    int32_t out;
  } cases[] = {
      {"find present", FindKey, 200, kTreeDone, 200},
      {"find between", FindKey, 205, kTreeDone, 210},
      {"find below all", FindKey, -5, kTreeDone, 10},
      {"find above all", FindKey, 401, kTreeNoKey, 401},
      {"next of greatest", NextKey, 400, kTreeNoKey, 400},
      {"next of absent", NextKey, 205, kTreeNoKey, 205},
      {"next", NextKey, 200, kTreeDone, 210},
      {"prev of smallest", PrevKey, 10, kTreeNoKey, 10},
      {"prev of absent", PrevKey, 205, kTreeNoKey, 205},
      {"prev", PrevKey, 200, kTreeDone, 190},
      {"first", FirstKey, 0, kTreeDone, 10},
      {"last", LastKey, 0, kTreeDone, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [st, k] = fx.Nav(c.op, {c.in, 0});
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(k.value, c.out);
  }
  // Every key in the tree finds its neighbours, inner keys included.
  for (int i = 10; i <= 400; i += 10) {
    SCOPED_TRACE(i);
    if (i < 400) {
      EXPECT_EQ(fx.Nav(NextKey, {i, 0}), std::make_pair(kTreeDone, TKey{i + 10, 0}));
    }
    if (i > 10) {
      EXPECT_EQ(fx.Nav(PrevKey, {i, 0}), std::make_pair(kTreeDone, TKey{i - 10, 0}));
    }
    EXPECT_EQ(fx.Nav(FindKey, {i - 5, 0}), std::make_pair(kTreeDone, TKey{i, 0}));
  }
}

// Steps from a kept position give the keys a descent per step gives, and a
// step inside a leaf compares no key.
TEST_F(BTreesTest, StepsFromAPositionFollowTheKeysWithoutDescending) {
  for (const int32_t pageSize : {64, 128, 512}) {
    SCOPED_TRACE(pageSize);
    TreeFixture fx(pageSize);
    for (int i = 1; i <= 500; ++i) ASSERT_EQ(fx.Insert({(i * 37) % 500, 0}), kTreeDone);
    auto walk = [&](bool kept, long& compares) {
      std::vector<int32_t> keys;
      uint8_t b[8];
      Encode({0, 0}, b);
      EXPECT_EQ(TreeFirst(*fx.tree, b).Status, kTreeDone);
      keys.push_back(Decode(b).value);
      TTreePosition at;
      const long before = fx.stats.calls;
      while ((kept ? TreeNextAt(*fx.tree, b, at) : TreeNext(*fx.tree, b)).Status == kTreeDone)
        keys.push_back(Decode(b).value);
      compares = fx.stats.calls - before;
      return keys;
    };
    long descending = 0, stepping = 0;
    const std::vector<int32_t> expected = walk(false, descending);
    ASSERT_EQ(expected.size(), 500u);
    EXPECT_EQ(walk(true, stepping), expected);
    // Only the steps that leave a leaf descend: on pages of 6 entries most
    // steps do, on pages of 50 few.
    EXPECT_LT(stepping * (pageSize >= 512 ? 5 : 1), descending) << stepping << " " << descending;
  }
}

// A find leaves the position of the key it ends on, in a leaf or in an
// inner page, hit or not: the steps from there give the keys a find and
// descending steps give, and a step after a find inside a leaf compares no
// key.
TEST_F(BTreesTest, StepsFromAFindFollowTheKeysOfTheTree) {
  for (const int32_t pageSize : {64, 512}) {
    SCOPED_TRACE(pageSize);
    TreeFixture fx(pageSize);
    for (int i = 1; i <= 300; ++i) ASSERT_EQ(fx.Insert({((i * 37) % 300) * 2, 0}), kTreeDone);
    long leafSteps = 0;  // first steps after a missed find that compared no key
    for (int32_t probe = -1; probe <= 600; ++probe) {
      SCOPED_TRACE(probe);
      uint8_t plain[8], kept[8];
      Encode({probe, 0}, plain);
      Encode({probe, 0}, kept);
      TTreePosition at;
      const TreeResult f1 = TreeFind(*fx.tree, plain);
      const TreeResult f2 = TreeFindAt(*fx.tree, kept, at);
      ASSERT_EQ(f1.Status, f2.Status);
      if (f1.Status != kTreeDone) continue;
      ASSERT_EQ(Decode(kept).value, Decode(plain).value);
      for (int step = 0; step < 3; ++step) {
        const bool inLeaf = at.Page != 0;
        const long before = fx.stats.calls;
        const TreeResult n1 = TreeNext(*fx.tree, plain);
        const long afterPlain = fx.stats.calls;
        const TreeResult n2 = TreeNextAt(*fx.tree, kept, at);
        ASSERT_EQ(n1.Status, n2.Status);
        if (n1.Status != kTreeDone) break;
        ASSERT_EQ(Decode(kept).value, Decode(plain).value);
        // The first step after a find that missed (odd probes) starts from
        // the position of the key after the probe.
        if (step == 0 && probe % 2 != 0 && inLeaf && afterPlain > before &&
            fx.stats.calls == afterPlain)
          ++leafSteps;
      }
    }
    EXPECT_GT(leafSteps, 100);
  }
}

// A position taken before the tree changed is not used after: every step
// finds the true next key while keys come and go around it (splits, merges,
// root collapses on small pages) and the tree is read again from its file.
TEST_F(BTreesTest, StepsFromAPositionSeeEveryChangeOfTheTree) {
  TreeFixture fx(64);
  std::set<int32_t> model;
  std::mt19937 rng(4711);
  for (int i = 0; i < 300; ++i) {
    const int32_t v = static_cast<int32_t>(rng() % 1000);
    if (model.insert(v).second) {
      ASSERT_EQ(fx.Insert({v, 0}), kTreeDone);
    }
  }
  TTreePosition at;
  int32_t current = *model.begin();
  for (int step = 0; step < 20000; ++step) {
    // Phases of mostly deleting and mostly inserting: pages merge and
    // split, the root collapses and grows again.
    const bool shrinking = (step / 500) % 2 == 0;
    unsigned action = rng() % 8;
    if (action == 0 && shrinking) action = 1;
    if (action == 3 && !shrinking) action = 0;
    if (action == 0) {
      const int32_t v = static_cast<int32_t>(rng() % 1000);
      if (model.insert(v).second) {
        ASSERT_EQ(fx.Insert({v, 0}), kTreeDone);
      }
    } else if ((action == 1 || (action == 3 && shrinking)) && model.size() > 2) {
      // The key after the current one, or any other.
      auto it = model.upper_bound(current);
      if (it == model.end() || rng() % 2 == 0) it = std::next(model.begin(), rng() % model.size());
      if (*it != current) {
        ASSERT_EQ(fx.Delete({*it, 0}), kTreeDone);
        model.erase(it);
      }
    } else if (action == 2 && step % 50 == 0) {
      UpdateTree(fx.tree, fx.desc_.data(), fx.Len(), 0);
    }
    uint8_t b[8];
    Encode({current, 0}, b);
    const auto next = model.upper_bound(current);
    const TreeResult r = TreeNextAt(*fx.tree, b, at);
    if (next == model.end()) {
      ASSERT_EQ(r.Status, kTreeNoKey) << step;
      current = *model.begin();
      at = TTreePosition{};
    } else {
      ASSERT_EQ(r.Status, kTreeDone) << step;
      ASSERT_EQ(Decode(b).value, *next) << step;
      current = *next;
    }
  }
  EXPECT_TRUE(CheckTree(fx).error.empty());
}

TEST_F(BTreesTest, EmptyTreesAtHeightZeroAndOne) {
  TreeFixture fx(512);
  TreeError = 77;
  EXPECT_EQ(fx.Nav(FirstKey, {}).first, kTreeFailed);
  EXPECT_EQ(fx.Nav(LastKey, {}).first, kTreeFailed);
  EXPECT_EQ(TreeError, 77);  // not touched at height 0
  EXPECT_EQ(fx.Nav(FindKey, {}).first, kTreeNoKey);
  ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
  ASSERT_EQ(fx.Delete({1, 0}), kTreeDone);
  EXPECT_EQ(fx.tree->Header.Height, 1);
  EXPECT_EQ(fx.Nav(FirstKey, {5, 5}), std::make_pair(kTreeNoKey, TKey{5, 5}));
  EXPECT_EQ(fx.Nav(LastKey, {5, 5}), std::make_pair(kTreeNoKey, TKey{5, 5}));
  EXPECT_EQ(fx.Nav(FindKey, {5, 5}), std::make_pair(kTreeNoKey, TKey{5, 5}));
  EXPECT_EQ(TreeError, 0);
}

TEST_F(BTreesTest, RootCollapseKeepsPageCountAndFileLengthUntilFlushedClose) {
  TreeFixture fx(64);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  uint16_t height = fx.tree->Header.Height;
  uint16_t pages = fx.tree->Header.PageCount;
  ASSERT_GE(height, 3);
  fx.Flush();
  size_t length = ReadAll(fx.path_).size();
  ASSERT_EQ(length, (pages + 1u) * 64u);
  for (int i = 1; i <= 195; ++i) ASSERT_EQ(fx.Delete({i, 0}), kTreeDone) << i;
  EXPECT_LT(fx.tree->Header.Height, height);
  EXPECT_EQ(fx.tree->Header.PageCount, pages);
  // Header of the collapse is written at once.
  EXPECT_EQ(Le16(ReadAll(fx.path_), 6), fx.tree->Header.Height);
  CheckResult res = CheckTree(fx);
  ASSERT_EQ(res.error, "");
  ASSERT_EQ(res.keys.size(), 5u);
  EXPECT_EQ(res.keys.front().value, 196);
  EXPECT_EQ(ReadAll(fx.path_).size(), length);
  // Clearing keeps the length too; a flushed close cuts to page count + 1.
  ClearTree(fx.tree);
  EXPECT_EQ(fx.tree->Header.PageCount, 0);
  EXPECT_EQ(ReadAll(fx.path_).size(), length);
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  uint16_t newPages = fx.tree->Header.PageCount;
  fx.Reopen();
  EXPECT_EQ(ReadAll(fx.path_).size(), (newPages + 1u) * 64u);
  EXPECT_EQ(CheckTree(fx).keys.size(), 20u);
}

TEST_F(BTreesTest, OpenReadsGeometryAndDescriptionAndRefusesDamage) {
  TreeFixture fx(512, 57);
  for (int i = 1; i <= 120; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  std::vector<uint8_t> saved = fx.desc_;
  CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
  std::vector<uint8_t> good = ReadAll(fx.path_);

  std::vector<uint8_t> desc(57, 0);
  TTree* t = nullptr;
  OpenTree(t, fx.path_, KeyLess, nullptr, desc.data(), 57, kModeReadWrite);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(desc, saved);
  EXPECT_EQ(t->Header.PageSize, 512);
  EXPECT_EQ(t->Header.MaxEntries, 50);
  uint8_t k[8];
  Encode({0, 0}, k);
  EXPECT_EQ(FirstKey(t, k), kTreeDone);
  EXPECT_EQ(Decode(k).value, 1);
  CloseTree(t, desc.data(), 57, false);

  struct Case {
    const char* what;
    size_t pos;      // header field to patch, or SIZE_MAX to cut the file
    uint16_t value;
  } cases[] = {
      {"file shorter than page count", SIZE_MAX, 0},
      {"entry size", 4, 11},
      {"minimum", 10, 24},
      {"maximum", 12, 49},
      {"height beyond the cache", 6, 21},
      {"height above page count", 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    if (c.pos == SIZE_MAX) bad.resize(bad.size() - 1);
    else PutLe16(bad, c.pos, c.value);
    test::WriteAll(fx.path_, bad);
    TTree sentinel;
    TTree* u = &sentinel;
    OpenTree(u, fx.path_, KeyLess, nullptr, desc.data(), 57, kModeReadWrite);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(TreeError, kTreeDamaged);
  }
  TTree* missing = nullptr;
  OpenTree(missing, fx.dir_.File("none.ind"), KeyLess, nullptr, desc.data(), 57, kModeReadWrite);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(TreeError, kIoReadError);
}

TEST_F(BTreesTest, DamagedPagesAreReportedNotFollowed) {
  TreeFixture fx(64);
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
  std::vector<uint8_t> good = ReadAll(fx.path_);
  struct Case {
    const char* what;
    size_t pos;
    uint16_t value;
  } cases[] = {
      {"root count above maximum", 64 + 2, 7},
      {"root child beyond page count", 64, 999},
      {"root child 0 (the header page)", 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    PutLe16(bad, c.pos, c.value);
    test::WriteAll(fx.path_, bad);
    OpenTree(fx.tree, fx.path_, KeyLess, nullptr, fx.desc_.data(), fx.Len(), kModeReadWrite);
    ASSERT_NE(fx.tree, nullptr);
    uint8_t k[8];
    Encode({1, 0}, k);
    uint8_t st = FindKey(fx.tree, k);
    uint8_t st2 = InsertKey(fx.tree, k);
    EXPECT_EQ(st, kTreeFailed);
    EXPECT_EQ(st2, kTreeFailed);
    EXPECT_EQ(TreeError, kTreeDamaged);
    CloseTree(fx.tree, fx.desc_.data(), fx.Len(), false);
  }
}

// ---------------------------------------------------------------------------
// Page numbers run out: the insertion is refused and nothing changes.

TEST_F(BTreesTest, InsertionNeedingPageBeyond65535IsRefused) {
  struct Case {
    uint16_t pageCount;  // patched into a tree whose only page (the root) is full
    uint8_t status;
  } cases[] = {{65533, kTreeDone}, {65534, kTreeFailed}, {65535, kTreeFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageCount);
    TreeFixture fx(512);
    for (int i = 1; i <= 50; ++i) ASSERT_EQ(fx.Insert({2 * i, 0}), kTreeDone);
    CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
    std::vector<uint8_t> f = ReadAll(fx.path_);
    PutLe16(f, 8, c.pageCount);
    test::WriteAll(fx.path_, f);
    ASSERT_EQ(::truncate(fx.path_.c_str(), (c.pageCount + 1LL) * 512), 0);  // sparse
    OpenTree(fx.tree, fx.path_, KeyLess, nullptr, fx.desc_.data(), fx.Len(), kModeReadWrite);
    ASSERT_NE(fx.tree, nullptr);
    ASSERT_EQ(fx.Insert({51, 0}), c.status);
    if (c.status == kTreeFailed) {
      EXPECT_EQ(TreeError, kTreeIndexFull);
      EXPECT_EQ(fx.tree->Header.PageCount, c.pageCount);
      EXPECT_EQ(fx.tree->Header.Height, 1);
      // The tree is untouched and still takes keys that need no new page
      // once one was deleted.
      ASSERT_EQ(fx.Delete({2, 0}), kTreeDone);
      ASSERT_EQ(fx.Insert({51, 0}), kTreeDone);
    } else {
      EXPECT_EQ(fx.tree->Header.PageCount, 65535);
      EXPECT_EQ(fx.tree->Header.Height, 2);
    }
    CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
    ASSERT_EQ(TreeError, 0);
    OpenTree(fx.tree, fx.path_, KeyLess, nullptr, fx.desc_.data(), fx.Len(), kModeReadWrite);
    ASSERT_NE(fx.tree, nullptr);
    // Walk the whole tree: 50 keys in order, 51 among them.
    std::vector<int32_t> seen;
    auto [st, k] = fx.Nav(FirstKey, {});
    while (st == kTreeDone) {
      seen.push_back(k.value);
      std::tie(st, k) = fx.Nav(NextKey, k);
    }
    EXPECT_EQ(seen.size(), c.status == kTreeDone ? 51u : 50u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_NE(std::find(seen.begin(), seen.end(), 51), seen.end());
  }
}

// ---------------------------------------------------------------------------
// I/O failures through the file layer's fault seam.

// The operations with explicit results give what the engine's routines
// give, and report through their result only: TreeError and IO_Error keep
// what they held, also after a failed write.
TEST_F(BTreesTest, ExplicitResultsMatchTheRoutinesAndLeaveTheGlobalsAlone) {
  TreeFixture fx(512);
  for (int i = 1; i <= 200; i += 2) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  struct Case {
    const char* what;
    TreeResult (*explicitOp)(TTree&, void*);
    uint8_t (*routine)(TTree*, void*);
    TKey from;
  } cases[] = {
      {"find present", TreeFind, FindKey, {51, 0}},   {"find between", TreeFind, FindKey, {52, 0}},
      {"find beyond", TreeFind, FindKey, {500, 0}},   {"first", TreeFirst, FirstKey, {0, 0}},
      {"last", TreeLast, LastKey, {0, 0}},            {"next", TreeNext, NextKey, {99, 0}},
      {"next of last", TreeNext, NextKey, {199, 0}},  {"prev", TreePrev, PrevKey, {99, 0}},
      {"prev of first", TreePrev, PrevKey, {1, 0}},   {"next of absent", TreeNext, NextKey, {4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t a[8], b[8];
    Encode(c.from, a);
    Encode(c.from, b);
    TreeError = 77;
    IO_Error = 88;
    const TreeResult r = c.explicitOp(*fx.tree, a);
    EXPECT_EQ(TreeError, 77);
    EXPECT_EQ(IO_Error, 88);
    EXPECT_EQ(r.Error, 0);
    EXPECT_EQ(r.Status, c.routine(fx.tree, b));
    EXPECT_EQ(TreeError, 0);
    EXPECT_EQ(Decode(a), Decode(b));
  }

  // A failed write: the result tells, the globals do not change, and the
  // tree stays as the file holds it.
  test::FaultyFileIo io;
  io.Attach(&fx.tree->File);
  io.FailWrite(1);
  uint8_t k[8];
  Encode({2, 0}, k);
  TreeError = 77;
  IO_Error = 88;
  const TreeResult failed = TreeInsert(*fx.tree, k);
  EXPECT_EQ(failed.Status, kTreeFailed);
  EXPECT_EQ(failed.Error, kIoWriteError);
  EXPECT_EQ(TreeError, 77);
  EXPECT_EQ(IO_Error, 88);
  io.Attach(&fx.tree->File, false);
  EXPECT_EQ(TreeFind(*fx.tree, k).Status, kTreeDone);
  EXPECT_EQ(Decode(k), (TKey{3, 0}));
  Encode({2, 0}, k);
  EXPECT_EQ(TreeInsert(*fx.tree, k).Status, kTreeDone);
  EXPECT_EQ(TreeInsert(*fx.tree, k).Status, kTreeNoKey);
}

TEST_F(BTreesTest, FailedPageWritesAndReadsAreReported) {
  {
    // The first insertion writes page 1 at once; its failure leaves the
    // tree empty.
    TreeFixture fx(512);
    TLowFileFaults plan;
    plan.FailWriteAt = 1;
    SetLowFileFaults(plan);
    EXPECT_EQ(fx.Insert({1, 0}), kTreeFailed);
    ClearLowFileFaults();
    EXPECT_EQ(TreeError, kIoWriteError);
    EXPECT_EQ(fx.tree->Header.Height, 0);
    EXPECT_EQ(fx.tree->Header.PageCount, 0);
  }
  {
    // An insertion writes the leaf it changed before it returns; the
    // failure of that write is its result.
    TreeFixture fx(512);
    ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
    TLowFileFaults plan;
    plan.FailWriteAt = 1;
    SetLowFileFaults(plan);
    EXPECT_EQ(fx.Insert({2, 0}), kTreeFailed);
    ClearLowFileFaults();
    EXPECT_EQ(TreeError, kIoWriteError);
  }
  {
    // During an index build a changed leaf stays in its slot until the
    // flush, whose failed write reaches TreeError.
    TreeFixture fx(512);
    BTrees::DoUpdate = false;
    ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
    ASSERT_EQ(fx.Insert({2, 0}), kTreeDone);  // leaf now dirty in its slot
    TLowFileFaults plan;
    plan.FailWriteAt = 1;
    SetLowFileFaults(plan);
    fx.Flush();
    ClearLowFileFaults();
    EXPECT_NE(TreeError & kIoWriteError, 0);
  }
  {
    // A split writes the new right page at once.
    TreeFixture fx(512);
    for (int i = 1; i <= 50; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
    TLowFileFaults plan;
    plan.DiskFullAfter = 0;
    SetLowFileFaults(plan);
    EXPECT_EQ(fx.Insert({51, 0}), kTreeFailed);
    ClearLowFileFaults();
    EXPECT_EQ(TreeError, kIoWriteError);
  }
  {
    // A failed page read.
    TreeFixture fx(512);
    ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
    fx.Reopen();
    TLowFileFaults plan;
    plan.FailReadAt = 1;
    SetLowFileFaults(plan);
    auto [st, k] = fx.Nav(FindKey, {1, 0});
    ClearLowFileFaults();
    EXPECT_EQ(st, kTreeFailed);
    EXPECT_EQ(TreeError, kIoReadError);
  }
}

// ---------------------------------------------------------------------------
// What the file holds between calls, and the page cache.

// Every insertion and deletion has written what it changed when it returns:
// the file read behind the tree's back, unflushed, is a whole tree with the
// keys of the model.
TEST_F(BTreesTest, ChangesAreInTheFileWhenTheCallReturns) {
  TreeFixture fx(64);
  std::mt19937 rng(21);
  std::set<TKey> model;
  for (int step = 1; step <= 600; ++step) {
    const TKey k{static_cast<int32_t>(rng() % 300), 0};
    if (rng() % 3 == 0) {
      ASSERT_EQ(fx.Delete(k), model.erase(k) == 1 ? kTreeDone : kTreeNoKey);
    } else {
      ASSERT_EQ(fx.Insert(k), model.insert(k).second ? kTreeDone : kTreeNoKey);
    }
    if (step % 50 == 0) {
      const CheckResult res = TreeChecker(ReadAll(fx.path_)).Run();
      ASSERT_EQ(res.error, "") << "after step " << step;
      EXPECT_EQ(res.keys, std::vector<TKey>(model.begin(), model.end())) << "after step " << step;
    }
  }
}

// A change whose first write fails leaves the tree as it was, in the file
// and in what the tree gives afterwards, whichever page that write was (a
// new page, a neighbour, the leaf), and the change made again then works.
TEST_F(BTreesTest, AChangeWhoseFirstWriteFailsLeavesTheTreeAsItWas) {
  TreeFixture fx(64);
  std::mt19937 rng(57);
  std::set<TKey> model;
  for (int i = 0; i < 400; ++i) {
    const TKey k{static_cast<int32_t>(rng() % 1000), 0};
    ASSERT_EQ(fx.Insert(k), model.insert(k).second ? kTreeDone : kTreeNoKey);
  }
  auto walk = [&]() {
    std::vector<TKey> keys;
    auto [st, k] = fx.Nav(FirstKey, {});
    // A damaged tree may lead the steps round in a circle.
    while (st == kTreeDone && keys.size() <= 2 * model.size() + 2) {
      keys.push_back(k);
      std::tie(st, k) = fx.Nav(NextKey, k);
    }
    return keys;
  };
  for (int step = 0; step < 400 && !model.empty(); ++step) {
    const bool remove = step % 3 != 2;
    const TKey k = remove ? *std::next(model.begin(), static_cast<long>(rng() % model.size()))
                          : TKey{static_cast<int32_t>(rng() % 1000), 1 + static_cast<uint32_t>(step)};
    TLowFileFaults plan;
    plan.FailWriteAt = 1;
    SetLowFileFaults(plan);
    const uint8_t failed = remove ? fx.Delete(k) : fx.Insert(k);
    ClearLowFileFaults();
    ASSERT_EQ(failed, kTreeFailed) << "step " << step;
    const std::vector<TKey> before(model.begin(), model.end());
    ASSERT_EQ(TreeChecker(ReadAll(fx.path_)).Run().keys, before) << "step " << step;
    ASSERT_EQ(walk(), before) << "step " << step;
    ASSERT_EQ(remove ? fx.Delete(k) : fx.Insert(k), kTreeDone) << "step " << step;
    if (remove) {
      model.erase(k);
    } else {
      model.insert(k);
    }
    ASSERT_EQ(walk(), std::vector<TKey>(model.begin(), model.end())) << "step " << step;
  }
}

// Pages once read are served from the page cache: a second walk and every
// search succeed while each read of the file would fail. A tree opened
// again starts with an empty cache.
TEST_F(BTreesTest, PagesReadOnceAreNotReadAgain) {
  TreeFixture fx(64);
  for (int i = 1; i <= 400; ++i) ASSERT_EQ(fx.Insert({i * 7 % 401, 0}), kTreeDone);
  fx.Reopen();
  auto walk = [&] {
    int n = 0;
    auto [st, k] = fx.Nav(FirstKey, {});
    while (st == kTreeDone) {
      ++n;
      std::tie(st, k) = fx.Nav(NextKey, k);
    }
    return n;
  };
  ASSERT_EQ(walk(), 400);
  TLowFileFaults plan;
  plan.FailReadAt = 1;
  SetLowFileFaults(plan);
  EXPECT_EQ(walk(), 400);
  for (int i = 1; i <= 400; ++i)
    EXPECT_EQ(fx.Nav(FindKey, {i * 7 % 401, 0}).first, kTreeDone);
  ClearLowFileFaults();
  EXPECT_EQ(TreeError, 0);
  fx.Reopen();
  SetLowFileFaults(plan);
  EXPECT_EQ(fx.Nav(FirstKey, {}).first, kTreeFailed);
  ClearLowFileFaults();
}

// Another opener changes the file: after UpdateTree no page is served from
// the cache as it was before.
TEST_F(BTreesTest, UpdateTreeForgetsCachedPages) {
  TreeFixture fx(64);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(fx.Nav(FindKey, {i, 0}).first, kTreeDone);
  std::vector<uint8_t> other(fx.Len(), 0);
  TTree* t2 = nullptr;
  OpenTree(t2, fx.path_, KeyLess, nullptr, other.data(), fx.Len(), kModeReadWrite);
  ASSERT_NE(t2, nullptr);
  for (int i = 1; i <= 200; i += 2) {
    uint8_t k[8];
    Encode({i, 0}, k);
    ASSERT_EQ(DeleteKey(t2, k), kTreeDone);
  }
  CloseTree(t2, other.data(), fx.Len(), true);
  UpdateTree(fx.tree, fx.desc_.data(), fx.Len(), fx.Len());
  ASSERT_EQ(TreeError, 0);
  for (int i = 1; i <= 200; ++i) {
    auto [st, k] = fx.Nav(FindKey, {i, 0});
    ASSERT_EQ(st, kTreeDone);
    EXPECT_EQ(k.value, i % 2 == 1 ? i + 1 : i) << i;
  }
}

// A tree read again keeps its page frames for the pages it reads next; when
// the file was made anew elsewhere with another page size, the frames of
// the old size go and the new tree's pages are read whole.
TEST_F(BTreesTest, UpdateTreeReadsATreeMadeAnewWithAnotherPageSize) {
  TreeFixture fx(64);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(fx.Nav(FindKey, {i, 0}).first, kTreeDone);
  ASSERT_FALSE(fx.tree->PageCache.Pages.empty());
  // The same keys, tripled, in a tree of 512-byte pages written over the
  // file in place.
  const std::string made = fx.dir_.File("made.ind");
  std::vector<uint8_t> desc(fx.desc_);
  TTree* t2 = nullptr;
  NewTree(t2, made, 512, 8, KeyLess, nullptr, desc.data(), fx.Len(), kModeReadWrite);
  ASSERT_NE(t2, nullptr);
  for (int i = 1; i <= 600; ++i) {
    uint8_t k[8];
    Encode({3 * i, 0}, k);
    ASSERT_EQ(InsertKey(t2, k), kTreeDone);
  }
  CloseTree(t2, desc.data(), fx.Len(), true);
  {
    std::FILE* in = std::fopen(made.c_str(), "rb");
    std::FILE* out = std::fopen(fx.path_.c_str(), "r+b");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (int ch; (ch = std::fgetc(in)) != EOF;) std::fputc(ch, out);
    std::fclose(in);
    std::fclose(out);
  }
  UpdateTree(fx.tree, fx.desc_.data(), fx.Len(), fx.Len());
  ASSERT_EQ(TreeError, 0);
  ASSERT_EQ(fx.tree->Header.PageSize, 512);
  for (int i = 1; i <= 600; ++i) {
    auto [st, k] = fx.Nav(FindKey, {3 * i - 1, 0});
    ASSERT_EQ(st, kTreeDone) << i;
    EXPECT_EQ(k.value, 3 * i) << i;
  }
}

// ---------------------------------------------------------------------------
// Header and description writes.

TEST_F(BTreesTest, FlushWritesDescriptionFromOffsetAndUpdateRereadsIt) {
  TreeFixture fx(512, 57);
  ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
  std::vector<uint8_t> orig = fx.desc_;
  fx.desc_[0] = 0x11;
  fx.desc_[55] = 0x22;
  FlushTree(fx.tree, fx.desc_.data(), fx.Len(), 50);
  ASSERT_EQ(TreeError, 0);
  std::vector<uint8_t> f = ReadAll(fx.path_);
  EXPECT_EQ(f[14 + 0], orig[0]);  // before the offset: not written
  EXPECT_EQ(f[14 + 55], 0x22);

  // A second opener (another process) changes keys and description; the
  // first re-reads the header and the description from byte 50 on.
  std::vector<uint8_t> other(57, 0);
  TTree* t2 = nullptr;
  OpenTree(t2, fx.path_, KeyLess, nullptr, other.data(), 57, kModeReadWrite);
  ASSERT_NE(t2, nullptr);
  for (int i = 2; i <= 60; ++i) {
    uint8_t k[8];
    Encode({i, 0}, k);
    ASSERT_EQ(InsertKey(t2, k), kTreeDone);
  }
  other[3] = 0x33;
  other[52] = 0x44;
  FlushTree(t2, other.data(), 57, 0);
  CloseTree(t2, other.data(), 57, true);

  UpdateTree(fx.tree, fx.desc_.data(), fx.Len(), 50);
  ASSERT_EQ(TreeError, 0);
  EXPECT_EQ(fx.tree->Header.Height, 2);
  EXPECT_EQ(fx.desc_[3], orig[3]);  // kept
  EXPECT_EQ(fx.desc_[52], 0x44);    // re-read
  EXPECT_EQ(fx.Nav(LastKey, {}).second.value, 60);
}

TEST_F(BTreesTest, DoUpdateOffDefersTheHeaderToTheFlush) {
  TreeFixture fx(512);
  BTrees::DoUpdate = false;
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(fx.Insert({i, 0}), kTreeDone);
  BTrees::DoUpdate = true;
  EXPECT_EQ(Le16(ReadAll(fx.path_), 6), 0);
  fx.Flush();
  EXPECT_EQ(Le16(ReadAll(fx.path_), 6), 2);
}

// A tree loaded from sorted keys is a whole tree holding exactly them, every
// page below the root at least half full, whatever the count's place
// against the page limits; it is read back after reopening, and insertions
// and deletions go on in it as in a tree built key by key.
TEST_F(BTreesTest, LoadedTreesHoldTheirKeysAndTakeFurtherChanges) {
  struct Case {
    int32_t pageSize;
    int count;
  };
  // Page size 64: at most 6 entries a page; 512: at most 50.
  const Case cases[] = {{64, 1},   {64, 6},    {64, 7},    {64, 8},   {64, 13},
                        {64, 14},  {64, 48},   {64, 49},   {64, 50},  {64, 343},
                        {64, 344}, {64, 2401}, {64, 5000}, {512, 50}, {512, 51},
                        {512, 2601}, {512, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("page size " + std::to_string(c.pageSize) + ", " + std::to_string(c.count) +
                 " keys");
    TreeFixture fx(c.pageSize);
    std::vector<uint8_t> keys(static_cast<size_t>(c.count) * 8);
    std::set<TKey> model;
    for (int i = 0; i < c.count; ++i) {
      const TKey k{2 * i - c.count, static_cast<uint32_t>(i % 3)};
      Encode(k, keys.data() + static_cast<size_t>(i) * 8);
      model.insert(k);
    }
    ASSERT_EQ(TreeLoadSorted(*fx.tree, keys.data(), static_cast<size_t>(c.count)), 0);
    // Header and pages are in the file when the load returns.
    CheckResult res = TreeChecker(ReadAll(fx.path_)).Run();
    ASSERT_EQ(res.error, "");
    EXPECT_EQ(res.keys, std::vector<TKey>(model.begin(), model.end()));
    fx.Reopen();
    for (int i = 0; i < c.count; i += std::max(1, c.count / 40)) {
      const TKey k{2 * i - c.count, static_cast<uint32_t>(i % 3)};
      EXPECT_EQ(fx.Nav(FindKey, k), (std::pair<uint8_t, TKey>{kTreeDone, k}));
      const auto between = fx.Nav(FindKey, {k.value + 1, 0});
      auto above = model.upper_bound(k);
      EXPECT_EQ(between.first, above == model.end() ? kTreeNoKey : kTreeDone);
      if (above != model.end()) {
        EXPECT_EQ(between.second, *above);
      }
    }
    std::mt19937 rng(static_cast<uint32_t>(c.count));
    for (int step = 0; step < 300; ++step) {
      const TKey k{static_cast<int32_t>(rng() % (2 * c.count + 20)) - c.count - 10,
                   static_cast<uint32_t>(rng() % 3)};
      if (rng() % 2 == 0) {
        ASSERT_EQ(fx.Delete(k), model.erase(k) == 1 ? kTreeDone : kTreeNoKey);
      } else {
        ASSERT_EQ(fx.Insert(k), model.insert(k).second ? kTreeDone : kTreeNoKey);
      }
    }
    res = CheckTree(fx);
    ASSERT_EQ(res.error, "");
    EXPECT_EQ(res.keys, std::vector<TKey>(model.begin(), model.end()));
  }
}

TEST_F(BTreesTest, LoadsThatCannotCompleteLeaveTheTreeEmpty) {
  {
    // More pages than page numbers: nothing is written.
    TreeFixture fx(64);
    const size_t count = 6 * 65536;
    std::vector<uint8_t> keys(count * 8);
    for (size_t i = 0; i < count; ++i) Encode({static_cast<int32_t>(i), 0}, keys.data() + i * 8);
    const auto before = ReadAll(fx.path_);
    EXPECT_EQ(TreeLoadSorted(*fx.tree, keys.data(), count), kTreeIndexFull);
    EXPECT_EQ(ReadAll(fx.path_), before);
    EXPECT_EQ(fx.tree->Header.Height, 0);
  }
  // A write failing at any point leaves the header of the empty tree.
  for (int failAt = 1; failAt <= 5; ++failAt) {
    SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
    TreeFixture fx(64);
    std::vector<uint8_t> keys(2000 * 8);
    for (int i = 0; i < 2000; ++i) Encode({i, 0}, keys.data() + static_cast<size_t>(i) * 8);
    TLowFileFaults plan;
    plan.FailWriteAt = failAt;
    SetLowFileFaults(plan);
    const int16_t result = TreeLoadSorted(*fx.tree, keys.data(), 2000);
    ClearLowFileFaults();
    EXPECT_EQ(result, kIoWriteError);
    EXPECT_EQ(fx.tree->Header.Height, 0);
    EXPECT_EQ(TreeChecker(ReadAll(fx.path_)).Run().keys.size(), 0u);
    fx.Reopen();
    EXPECT_EQ(fx.Insert({5, 0}), kTreeDone);
  }
}

TEST_F(BTreesTest, ReleaseTreesWritesEveryCacheAndTreesGoOn) {
  TreeFixture a(64), b(64);
  for (int i = 1; i <= 30; ++i) {
    ASSERT_EQ(a.Insert({i, 0}), kTreeDone);
    ASSERT_EQ(b.Insert({-i, 0}), kTreeDone);
  }
  ReleaseTrees();
  EXPECT_TRUE(a.tree->CacheReleased);
  EXPECT_TRUE(b.tree->CacheReleased);
  for (const TTreeCacheSlot& s : a.tree->Cache) EXPECT_EQ(s.Buffer, nullptr);
  // What is on disk is complete without a flush.
  EXPECT_EQ(TreeChecker(ReadAll(a.path_)).Run().keys.size(), 30u);
  ASSERT_EQ(a.Insert({31, 0}), kTreeDone);
  EXPECT_EQ(CheckTree(a).keys.size(), 31u);
}

TEST_F(BTreesTest, ComparisonGetsDescriptionAndUserData) {
  TreeFixture fx(512);
  ASSERT_EQ(fx.Insert({1, 0}), kTreeDone);
  ASSERT_EQ(fx.Insert({2, 0}), kTreeDone);
  EXPECT_GT(fx.stats.calls, 0);
  EXPECT_EQ(fx.stats.lastDescription, fx.desc_.data());
}

// ---------------------------------------------------------------------------
// Randomized: the tree against std::multimap.

struct RandomCase {
  int32_t pageSize;
  uint16_t descLength;
  int operations;
  int maxLive;       // live keys are kept around this count
  int32_t valueRange;  // values 0..range-1: many duplicates
  uint32_t seed;
  size_t frames = 0;   // TTree::FrameLimit: a few make path pages share frames
  bool hold = false;   // the tree holds its writes for the whole run
};

void RunRandomized(const RandomCase& rc) {
  TreeFixture fx(rc.pageSize, rc.descLength);
  ASSERT_NE(fx.tree, nullptr);
  fx.tree->FrameLimit = rc.frames;
  if (rc.hold) {
    ASSERT_EQ(TreeHoldWrites(*fx.tree, true), 0);
  }
  std::mt19937 rng(rc.seed);
  std::multimap<int32_t, uint32_t> model;
  std::set<TKey> keys;  // the same content as a set of tree keys
  uint32_t nextSeq = 1;
  auto randomPresent = [&]() {
    auto it = keys.lower_bound(TKey{static_cast<int32_t>(rng() % rc.valueRange), 0});
    if (it == keys.end()) it = keys.begin();
    return *it;
  };
  const int batch = 1000;
  for (int op = 0; op < rc.operations; ++op) {
    uint32_t dice = rng() % 100;
    bool grow = static_cast<int>(keys.size()) < rc.maxLive;
    if (keys.empty() || dice < (grow ? 55u : 40u)) {
      TKey k{static_cast<int32_t>(rng() % rc.valueRange), nextSeq++};
      ASSERT_EQ(fx.Insert(k), kTreeDone) << "op " << op;
      model.emplace(k.value, k.seq);
      keys.insert(k);
    } else if (dice < 85) {
      TKey k = randomPresent();
      ASSERT_EQ(fx.Delete(k), kTreeDone) << "op " << op;
      auto range = model.equal_range(k.value);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == k.seq) {
          model.erase(it);
          break;
        }
      keys.erase(k);
    } else if (dice < 88) {
      TKey k = randomPresent();
      ASSERT_EQ(fx.Insert(k), kTreeNoKey);
      TKey absent{k.value, k.seq + nextSeq};
      ASSERT_EQ(fx.Delete(absent), kTreeNoKey);
    } else if (dice < 94) {
      // Find: the first key not less than a probe, as lower_bound.
      TKey probe{static_cast<int32_t>(rng() % (rc.valueRange + 10)) - 5, static_cast<uint32_t>(rng() % (nextSeq + 1))};
      auto [st, got] = fx.Nav(FindKey, probe);
      auto it = keys.lower_bound(probe);
      if (it == keys.end()) {
        ASSERT_EQ(st, kTreeNoKey);
      } else {
        ASSERT_EQ(st, kTreeDone);
        ASSERT_EQ(got, *it);
      }
    } else {
      TKey k = randomPresent();
      auto it = keys.find(k);
      auto [st, got] = fx.Nav(NextKey, k);
      if (std::next(it) == keys.end()) ASSERT_EQ(st, kTreeNoKey);
      else ASSERT_EQ(got, *std::next(it));
      std::tie(st, got) = fx.Nav(PrevKey, k);
      if (it == keys.begin()) ASSERT_EQ(st, kTreeNoKey);
      else ASSERT_EQ(got, *std::prev(it));
    }
    if ((op + 1) % batch == 0 || op + 1 == rc.operations) {
      CheckResult res = CheckTree(fx);
      ASSERT_EQ(res.error, "") << "after op " << op;
      ASSERT_EQ(res.keys.size(), model.size());
      // The multimap's (value, seq) pairs in its order are the tree's keys.
      std::vector<TKey> expect;
      for (const auto& [v, s] : model) expect.push_back({v, s});
      std::sort(expect.begin(), expect.end());
      ASSERT_EQ(res.keys, expect);
      if ((op + 1) % (10 * batch) == 0) {
        // Full walks forwards and backwards.
        std::vector<TKey> fwd, bwd;
        auto [st, k] = fx.Nav(FirstKey, {});
        while (st == kTreeDone) {
          fwd.push_back(k);
          std::tie(st, k) = fx.Nav(NextKey, k);
        }
        ASSERT_NE(st, kTreeFailed);
        std::tie(st, k) = fx.Nav(LastKey, {});
        while (st == kTreeDone) {
          bwd.push_back(k);
          std::tie(st, k) = fx.Nav(PrevKey, k);
        }
        ASSERT_NE(st, kTreeFailed);
        std::reverse(bwd.begin(), bwd.end());
        ASSERT_EQ(fwd, expect);
        ASSERT_EQ(bwd, expect);
      }
    }
  }
  if (rc.hold) {
    ASSERT_EQ(TreeHoldWrites(*fx.tree, false), 0);
  }
  // Everything survives a flushed close and reopening.
  fx.Reopen();
  CheckResult res = CheckTree(fx);
  ASSERT_EQ(res.error, "");
  ASSERT_EQ(res.keys, std::vector<TKey>(keys.begin(), keys.end()));
}

// The long randomized runs, each run (a case of their tables) in one part.
class BTreesSweepTest : public test::SweepParts<BTreesTest, 3> {};
VDB_SWEEP_PARTS(BTreesSweepTest);

TEST_P(BTreesSweepTest, RandomizedAgainstMultimap) {
  const RandomCase cases[] = {
      // 200,000 operations on small pages (maximum 6): deep trees, many
      // splits, merges, moves and root collapses.
      {64, 16, 200000, 6000, 3000, 20240611u},
      // Production geometry of 8-byte keys (maximum 50).
      {512, 57, 100000, 20000, 5000, 7u},
      // The smallest pages (maximum 2) over a small live set.
      {24, 8, 30000, 300, 200, 99u},
  };
  long item = 0;
  for (const RandomCase& rc : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(rc.pageSize);
    RunRandomized(rc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}


// A page cache of one to a few frames: the pages of one descent share frames,
// so path slots fall back to buffers of their own while a neighbouring or
// new page is written beside them, with and without held writes.
TEST_P(BTreesSweepTest, RandomizedWithATinyPageCache) {
  const RandomCase cases[] = {
      {64, 16, 40000, 2000, 1500, 31u, 1, true},
      {64, 16, 40000, 2000, 1500, 32u, 2, false},
      {64, 16, 40000, 2000, 1500, 33u, 4, true},
      {24, 8, 20000, 300, 200, 34u, 8, true},
  };
  long item = 0;
  for (const RandomCase& rc : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(rc.frames);
    RunRandomized(rc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The operations that start from a position an earlier one left (a find's
// or a step's, a refused key change's) against a twin tree that does the
// same changes by descending from the root, and against a set: the same
// results, the same keys and the same pages, while insertions between
// a find and its deletion make the position stale and, now and then, the
// page cache is dropped and the header read again (as after another
// process's writes) between taking a position and using it.
struct PositionCase {
  int32_t pageSize;
  int operations;
  int valueRange;
  uint32_t seed;
  size_t frames;  // TTree::FrameLimit of both trees
  bool hold;      // both trees hold their writes between the comparisons
};

// What a tree file holds for its readers: the header, and of every page its
// leftmost child, its count and the entries it counts (the bytes after them
// are whatever the page held before, which the two ways leave differently).
std::vector<uint8_t> LiveBytes(const std::vector<uint8_t>& f) {
  if (f.size() < kTreeHeaderSize) return f;
  std::vector<uint8_t> out(f.begin(), f.begin() + kTreeHeaderSize);
  const size_t ps = Le16(f, 0), es = Le16(f, 4), pages = Le16(f, 8);
  for (size_t p = 1; p <= pages && (p + 1) * ps <= f.size(); ++p) {
    const size_t used = std::min(ps, 4 + Le16(f, p * ps + 2) * es);
    out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(p * ps),
               f.begin() + static_cast<std::ptrdiff_t>(p * ps + used));
  }
  return out;
}

void RunPositions(const PositionCase& pc) {
  TreeFixture fast(pc.pageSize, 8), plain(pc.pageSize, 8);
  ASSERT_NE(fast.tree, nullptr);
  ASSERT_NE(plain.tree, nullptr);
  TTree& a = *fast.tree;
  TTree& b = *plain.tree;
  for (TTree* t : {&a, &b}) {
    t->FrameLimit = pc.frames;
    if (pc.hold) {
      ASSERT_EQ(TreeHoldWrites(*t, true), 0);
    }
  }
  std::mt19937 rng(pc.seed);
  std::set<TKey> keys;
  uint32_t nextSeq = 1;
  uint8_t ka[8], kb[8], to[8];
  auto insertBoth = [&](TKey k) {
    Encode(k, ka);
    Encode(k, kb);
    const uint8_t expect = keys.count(k) != 0 ? kTreeNoKey : kTreeDone;
    ASSERT_EQ(TreeInsert(a, ka).Status, expect);
    ASSERT_EQ(TreeInsert(b, kb).Status, expect);
    keys.insert(k);
  };
  auto reload = [&]() {
    ASSERT_EQ(TreeFlush(a, fast.desc_.data(), fast.Len(), 0), 0);
    ASSERT_EQ(TreeReload(a, fast.desc_.data(), fast.Len(), 0), 0);
  };
  auto randomKey = [&]() {
    return TKey{static_cast<int32_t>(rng() % pc.valueRange),
                static_cast<uint32_t>(rng() % nextSeq)};
  };
  int findDeletes = 0, rekeysInPlace = 0, rekeysRefused = 0, steps = 0;
  for (int op = 0; op < pc.operations; ++op) {
    const uint32_t dice = rng() % 100;
    if (keys.size() < 20 || dice < 35) {
      insertBoth(TKey{static_cast<int32_t>(rng() % pc.valueRange), nextSeq++});
      if (::testing::Test::HasFatalFailure()) return;
    } else if (dice < 65) {
      // Find the first key not less than a probe, then delete it from there.
      const TKey probe = randomKey();
      Encode(probe, ka);
      TTreePosition at;
      const TreeResult found = TreeFindAt(a, ka, at);
      const auto it = keys.lower_bound(probe);
      if (it == keys.end()) {
        ASSERT_EQ(found.Status, kTreeNoKey);
        continue;
      }
      ASSERT_EQ(found.Status, kTreeDone);
      ASSERT_EQ(Decode(ka), *it);
      const TKey gone = *it;
      const uint32_t between = rng() % 10;
      if (between == 0) {
        insertBoth(TKey{static_cast<int32_t>(rng() % pc.valueRange), nextSeq++});
        if (::testing::Test::HasFatalFailure()) return;
      } else if (between == 1) {
        reload();
        if (::testing::Test::HasFatalFailure()) return;
      }
      Encode(gone, ka);
      Encode(gone, kb);
      ASSERT_EQ(TreeDeleteAt(a, ka, at).Status, kTreeDone) << "op " << op;
      ASSERT_EQ(TreeDelete(b, kb).Status, kTreeDone);
      keys.erase(gone);
      ++findDeletes;
    } else if (dice < 90) {
      // Change a key: a new sequence number (mostly in place) or a value
      // near by (often past the neighbours: refused, then deleted from the
      // position the refusal left and inserted).
      auto it = keys.lower_bound(randomKey());
      if (it == keys.end()) it = keys.begin();
      const TKey from = *it;
      const int32_t value =
          rng() % 2 == 0 ? from.value : from.value + static_cast<int32_t>(rng() % 5) - 2;
      const TKey next{value, nextSeq++};
      Encode(from, ka);
      Encode(next, to);
      TTreePosition at;  // where a refusal leaves from
      if (rng() % 20 == 0) {
        // The change after the cache was dropped and the header read again.
        reload();
        if (::testing::Test::HasFatalFailure()) return;
      }
      const TreeResult changed = TreeRekeyAt(a, ka, to, at);
      ASSERT_NE(changed.Status, kTreeFailed) << "op " << op;
      if (changed.Status == kTreeNoKey) {
        if (rng() % 8 == 0) {
          reload();
          if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_EQ(TreeDeleteAt(a, ka, at).Status, kTreeDone) << "op " << op;
        ASSERT_EQ(TreeInsert(a, to).Status, kTreeDone);
        ++rekeysRefused;
      } else {
        ++rekeysInPlace;
      }
      Encode(from, kb);
      ASSERT_EQ(TreeDelete(b, kb).Status, kTreeDone);
      Encode(next, kb);
      ASSERT_EQ(TreeInsert(b, kb).Status, kTreeDone);
      keys.erase(from);
      keys.insert(next);
    } else {
      // Steps on from a find, as far as a few keys.
      const TKey probe = randomKey();
      Encode(probe, ka);
      TTreePosition at;
      TreeResult r = TreeFindAt(a, ka, at);
      auto it = keys.lower_bound(probe);
      for (int s = 0; s < 6 && it != keys.end(); ++s) {
        ASSERT_EQ(r.Status, kTreeDone);
        ASSERT_EQ(Decode(ka), *it);
        ++it;
        r = TreeNextAt(a, ka, at);
        ++steps;
      }
      if (it == keys.end()) {
        ASSERT_EQ(r.Status, kTreeNoKey);
      }
    }
    if ((op + 1) % 500 == 0 || op + 1 == pc.operations) {
      CheckResult res = CheckTree(fast);
      ASSERT_EQ(res.error, "") << "after op " << op;
      ASSERT_EQ(res.keys, std::vector<TKey>(keys.begin(), keys.end()));
      plain.Flush();
      ASSERT_EQ(TreeError, 0);
      ASSERT_EQ(LiveBytes(ReadAll(fast.path_)), LiveBytes(ReadAll(plain.path_)))
          << "after op " << op;
    }
  }
  // Every kind of operation happened, both ways of changing a key included.
  EXPECT_GT(findDeletes, 0);
  EXPECT_GT(rekeysInPlace, 0);
  EXPECT_GT(rekeysRefused, 0);
  EXPECT_GT(steps, 0);
}

TEST_P(BTreesSweepTest, OperationsFromPositionsMatchDescendingOnes) {
  const PositionCase cases[] = {
      {64, 30000, 3000, 41u, 0, false},   // deep trees of small pages
      {512, 20000, 20000, 42u, 0, false}, // production geometry of 8-byte keys
      {64, 20000, 3000, 43u, 2, true},    // path pages sharing frames, held
      {24, 10000, 300, 44u, 0, true},     // the smallest pages
  };
  long item = 0;
  for (const PositionCase& pc : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(pc.seed);
    RunPositions(pc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// How pages are held in memory never shows in the file.

// One fixed run of insertions and deletions (splits, merges, moves, root
// growth and collapse) on a tree of small pages, made while the tree writes
// through, while it holds its writes, while BTrees::DoUpdate is off, and with
// a page cache of a few frames, so that path pages share frames with one
// another; the file bytes after a flushed close.
struct ByteRun {
  const char* name;
  bool hold;
  bool doUpdate;
  size_t frames;  // TTree::FrameLimit; 0: the byte limits
};

std::vector<uint8_t> FileAfterFixedRun(const ByteRun& run) {
  TreeFixture fx(64);
  EXPECT_NE(fx.tree, nullptr);
  if (fx.tree == nullptr) return {};
  fx.tree->FrameLimit = run.frames;
  BTrees::DoUpdate = run.doUpdate;
  if (run.hold) {
    EXPECT_EQ(TreeHoldWrites(*fx.tree, true), 0);
  }
  std::mt19937 rng(4711);
  std::vector<TKey> live;
  for (int op = 0; op < 20000; ++op) {
    const bool insert = live.size() < 50 || rng() % 100 < (op < 12000 ? 60u : 35u);
    if (insert) {
      TKey k{static_cast<int32_t>(rng() % 5000), static_cast<uint32_t>(op)};
      EXPECT_EQ(fx.Insert(k), kTreeDone);
      live.push_back(k);
    } else {
      const size_t i = rng() % live.size();
      EXPECT_EQ(fx.Delete(live[i]), kTreeDone);
      live[i] = live.back();
      live.pop_back();
    }
  }
  if (run.hold) {
    EXPECT_EQ(TreeHoldWrites(*fx.tree, false), 0);
  }
  BTrees::DoUpdate = true;
  CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
  EXPECT_EQ(TreeError, 0);
  return ReadAll(fx.path_);
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST_F(BTreesTest, FileBytesDoNotDependOnHowPagesAreHeld) {
  const ByteRun runs[] = {
      {"written through", false, true, 0},
      {"held", true, true, 0},
      {"index build", false, false, 0},
      {"written through, 4 frames", false, true, 4},
      {"held, 2 frames", true, true, 2},
      {"held, 8 frames", true, true, 8},
      {"index build, 1 frame", false, false, 1},
  };
  const std::vector<uint8_t> first = FileAfterFixedRun(runs[0]);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(TreeChecker(first).Run().error, "");
  // The bytes this run has always given.
  EXPECT_EQ(Fnv1a(first), 0xdfaa1e1aaecab05aull) << std::hex << Fnv1a(first) << " " << first.size();
  for (const ByteRun& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_TRUE(FileAfterFixedRun(run) == first);
  }
}

// Changing a key where it lies (TreeRekey) leaves the bytes that deleting
// it and inserting the new key leave, whether it changes the entry or
// refuses (and the caller then deletes and inserts): the same run of
// insertions, deletions and key changes (new sequence numbers, some of which
// sort past the entries beside the old key) ends in the same file either
// way, written through and held. Both outcomes occur in the run.
TEST_F(BTreesTest, ChangingAKeyWhereItLiesLeavesTheBytesOfADeletionAndAnInsertion) {
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "written through");
    std::vector<uint8_t> files[2];
    int inPlace = 0, refused = 0;
    for (const bool rekey : {false, true}) {
      TreeFixture fx(64);
      ASSERT_NE(fx.tree, nullptr);
      if (hold) {
        ASSERT_EQ(TreeHoldWrites(*fx.tree, true), 0);
      }
      std::mt19937 rng(99);
      std::vector<TKey> live;
      for (int op = 0; op < 12000; ++op) {
        const uint32_t pick = rng() % 100;
        if (live.size() < 50 || pick < 40) {
          TKey k{static_cast<int32_t>(rng() % 3000), static_cast<uint32_t>(op)};
          ASSERT_EQ(fx.Insert(k), kTreeDone);
          live.push_back(k);
        } else if (pick < 60) {
          const size_t i = rng() % live.size();
          ASSERT_EQ(fx.Delete(live[i]), kTreeDone);
          live[i] = live.back();
          live.pop_back();
        } else {
          const size_t i = rng() % live.size();
          const TKey to{live[i].value, static_cast<uint32_t>(op)};
          uint8_t from[8], toBytes[8];
          Encode(live[i], from);
          Encode(to, toBytes);
          const uint8_t done = rekey ? TreeRekey(*fx.tree, from, toBytes).Status : kTreeNoKey;
          if (rekey) ++(done == kTreeDone ? inPlace : refused);
          if (done != kTreeDone) {
            ASSERT_EQ(fx.Delete(live[i]), kTreeDone);
            ASSERT_EQ(fx.Insert(to), kTreeDone);
          }
          live[i] = to;
        }
      }
      uint8_t missing[8];
      Encode(TKey{-1, 0}, missing);
      EXPECT_EQ(TreeRekey(*fx.tree, missing, missing).Status, kTreeNoKey);
      if (hold) {
        ASSERT_EQ(TreeHoldWrites(*fx.tree, false), 0);
      }
      CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
      ASSERT_EQ(TreeError, 0);
      files[rekey ? 1 : 0] = ReadAll(fx.path_);
      const CheckResult checked = TreeChecker(files[rekey ? 1 : 0]).Run();
      EXPECT_EQ(checked.error, "");
      std::sort(live.begin(), live.end());
      EXPECT_EQ(checked.keys, live);
    }
    EXPECT_GT(inPlace, 100);
    EXPECT_GT(refused, 100);
    EXPECT_TRUE(files[0] == files[1]);
  }
}

// A key at either end of its leaf changes where it lies as long as the new
// key stays between the separators above that leaf, with the bytes that
// deleting it and inserting the new key leave; past a separator the change
// is refused and the tree stays as it was. Two leaves of five under a root
// holding 40: [10 15 20 25 30] and [50 55 60 65 70].
TEST_F(BTreesTest, ChangingAKeyAtTheEndOfItsLeafStaysWithinTheSeparatorsAbove) {
  struct Change {
    TKey from, to;
    uint8_t status;  // TreeRekey's
  };
  const Change changes[] = {
      {{30, 0}, {30, 1}, kTreeDone},    // last of the left leaf, below 40
      {{50, 0}, {50, 1}, kTreeDone},    // first of the right leaf, above 40
      {{10, 0}, {10, 1}, kTreeDone},    // first of the tree
      {{70, 0}, {70, 1}, kTreeDone},    // last of the tree
      {{30, 1}, {45, 0}, kTreeNoKey},   // would pass 40 upwards
      {{50, 1}, {35, 0}, kTreeNoKey},   // would pass 40 downwards
      {{20, 0}, {20, 1}, kTreeDone},    // inside a leaf
  };
  std::vector<uint8_t> files[2];
  for (const bool rekey : {false, true}) {
    TreeFixture fx(64);
    ASSERT_NE(fx.tree, nullptr);
    for (int v : {10, 20, 30, 40, 50, 60, 70, 15, 25, 55, 65})
      ASSERT_EQ(fx.Insert({v, 0}), kTreeDone);
    ASSERT_EQ(fx.tree->Header.Height, 2);
    for (const Change& c : changes) {
      SCOPED_TRACE(testing::Message() << c.from.value << "." << c.from.seq << " -> " << c.to.value
                                      << "." << c.to.seq);
      if (rekey) {
        uint8_t from[8], to[8];
        Encode(c.from, from);
        Encode(c.to, to);
        ASSERT_EQ(TreeRekey(*fx.tree, from, to).Status, c.status);
        if (c.status == kTreeDone) continue;
        // A refusal changed nothing: the old key is still found.
        ASSERT_EQ(fx.Nav(FindKey, c.from).first, kTreeDone);
      }
      ASSERT_EQ(fx.Delete(c.from), kTreeDone);
      ASSERT_EQ(fx.Insert(c.to), kTreeDone);
    }
    CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
    ASSERT_EQ(TreeError, 0);
    files[rekey ? 1 : 0] = ReadAll(fx.path_);
  }
  const CheckResult checked = TreeChecker(files[1]).Run();
  EXPECT_EQ(checked.error, "");
  const std::vector<TKey> expected = {{10, 1}, {15, 0}, {20, 1}, {25, 0}, {35, 0}, {40, 0},
                                      {45, 0}, {55, 0}, {60, 0}, {65, 0}, {70, 1}};
  EXPECT_EQ(checked.keys, expected);
  EXPECT_TRUE(files[0] == files[1]);
}

// A key at either end of its leaf changes where it lies too, when it sorts
// between the separators above that bound the leaf: a deletion moves the
// table's last record into the freed place, which changes the record number
// of the greatest key, the last entry of the tree's last leaf. Keys are
// added in ascending order (a table's record ids), and after each the
// greatest (or the smallest) key takes a new sequence number, in one tree in
// place where the tree allows it, in the other by a deletion and an
// insertion: the files are the same, and the edge key was changed in place.
TEST_F(BTreesTest, AKeyAtTheEndOfALeafChangesWhereItLies) {
  constexpr int32_t kKeys = 2000;
  for (const bool greatest : {true, false}) {
    SCOPED_TRACE(greatest ? "greatest key" : "smallest key");
    std::vector<uint8_t> files[2];
    int inPlace = 0;
    for (const bool rekey : {false, true}) {
      TreeFixture fx(128);
      ASSERT_NE(fx.tree, nullptr);
      TKey edge{0, 0};
      for (int32_t v = 0; v < kKeys; ++v) {
        ASSERT_EQ(fx.Insert(TKey{v, 0}), kTreeDone);
        if (greatest) edge = TKey{v, 0};
        const TKey to{edge.value, edge.seq + 1};
        uint8_t from[8], toBytes[8];
        Encode(edge, from);
        Encode(to, toBytes);
        if (rekey && TreeRekey(*fx.tree, from, toBytes).Status == kTreeDone) {
          ++inPlace;
        } else {
          ASSERT_EQ(fx.Delete(edge), kTreeDone);
          ASSERT_EQ(fx.Insert(to), kTreeDone);
        }
        edge = to;
      }
      ASSERT_GE(fx.tree->Header.Height, 3);
      CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
      ASSERT_EQ(TreeError, 0);
      files[rekey ? 1 : 0] = ReadAll(fx.path_);
      EXPECT_EQ(TreeChecker(files[rekey ? 1 : 0]).Run().error, "");
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_GT(inPlace, kKeys / 2);
  }
}


// Runs `work` (the tree, whether it holds its writes, whether to take the
// way under test, the keys it leaves, the comparisons of the counted calls)
// on a fresh tree of 64-byte pages, written through and holding its writes,
// once the plain way and once the way under test: both runs leave the same
// bytes and the keys `work` says, and the way under test makes under 4/5 of
// the plain way's counted comparisons.
template <typename Work>
void ExpectTheBytesOfThePlainWayWithFewerComparisons(Work work) {
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "written through");
    std::vector<uint8_t> files[2];
    long compares[2] = {0, 0};
    for (const bool tested : {false, true}) {
      TreeFixture fx(64);
      ASSERT_NE(fx.tree, nullptr);
      if (hold) {
        ASSERT_EQ(TreeHoldWrites(*fx.tree, true), 0);
      }
      std::vector<TKey> live;
      work(fx, hold, tested, live, compares[tested ? 1 : 0]);
      if (::testing::Test::HasFatalFailure()) return;
      if (hold) {
        ASSERT_EQ(TreeHoldWrites(*fx.tree, false), 0);
      }
      CloseTree(fx.tree, fx.desc_.data(), fx.Len(), true);
      ASSERT_EQ(TreeError, 0);
      files[tested ? 1 : 0] = ReadAll(fx.path_);
      const CheckResult checked = TreeChecker(files[tested ? 1 : 0]).Run();
      EXPECT_EQ(checked.error, "");
      std::sort(live.begin(), live.end());
      EXPECT_EQ(checked.keys, live);
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_LT(compares[1] * 5, compares[0] * 4) << compares[1] << " " << compares[0];
  }
}

// A deletion given the position of a find or a step starts there while that
// position still holds the key and the path to it, and descends otherwise:
// between the find and the deletion other keys are found, the tree is
// walked to its ends, keys come and go, the file is read again, or another
// key is deleted with that position. Each run leaves the bytes and keys of
// plain deletions, and the positions kept save comparisons.
TEST_F(BTreesTest, DeletingFromAFoundPositionLeavesTheBytesOfADescendingDeletion) {
  ExpectTheBytesOfThePlainWayWithFewerComparisons(
      [](TreeFixture& fx, bool hold, bool fromPosition, std::vector<TKey>& live, long& compares) {
        std::mt19937 rng(2024);
        for (int op = 0; op < 12000; ++op) {
          if (live.size() < 60 || rng() % 100 < 45) {
            TKey k{static_cast<int32_t>(rng() % 4000), static_cast<uint32_t>(op)};
            ASSERT_EQ(fx.Insert(k), kTreeDone);
            live.push_back(k);
            continue;
          }
          const size_t i = rng() % live.size();
          const TKey victim = live[i];
          // The find: of the key itself, or of a probe below it that ends on
          // it when no key lies between them.
          uint8_t found[8];
          Encode(rng() % 2 == 0 ? victim : TKey{victim.value, 0}, found);
          TTreePosition at;
          ASSERT_NE(TreeFindAt(*fx.tree, found, at).Status, kTreeFailed);
          uint8_t other[8];
          const TKey elsewhere = live[rng() % live.size()];
          Encode(elsewhere, other);
          TTreePosition unused;
          switch (rng() % 8) {
            case 0:  // the tree's first key: the path slots go elsewhere
              ASSERT_EQ(TreeFirst(*fx.tree, other).Status, kTreeDone);
              break;
            case 1:
              ASSERT_EQ(TreeLast(*fx.tree, other).Status, kTreeDone);
              break;
            case 2:  // another key found, with a position of its own
              ASSERT_EQ(TreeFindAt(*fx.tree, other, unused).Status, kTreeDone);
              break;
            case 3:  // a change of the tree: the position is stale
              if (!(elsewhere == victim)) {
                ASSERT_EQ(fx.Delete(elsewhere), kTreeDone);
                live.erase(std::find(live.begin(), live.end(), elsewhere));
              }
              break;
            case 4:  // the file read again
              if (!hold) UpdateTree(fx.tree, fx.desc_.data(), fx.Len(), 0);
              break;
            default:
              break;
          }
          // Now and then the position of the victim serves another key.
          TKey gone = victim;
          if (rng() % 10 == 0) gone = live[rng() % live.size()];
          uint8_t key[8];
          Encode(gone, key);
          const long before = fx.stats.calls;
          const TreeResult r = fromPosition ? TreeDeleteAt(*fx.tree, key, at) : TreeDelete(*fx.tree, key);
          compares += fx.stats.calls - before;
          ASSERT_EQ(r.Status, kTreeDone) << op;
          live.erase(std::find(live.begin(), live.end(), gone));
        }
      });
}

// A refused change leaves where its key lies; the deletion that takes its
// place starts there and leaves the bytes of a deletion that descends, also
// when the tree or its path slots moved on in between.
TEST_F(BTreesTest, ARefusedChangeLeavesThePositionItsDeletionStartsFrom) {
  ExpectTheBytesOfThePlainWayWithFewerComparisons(
      [](TreeFixture& fx, bool, bool fromPosition, std::vector<TKey>& live, long& compares) {
        std::mt19937 rng(4711);
        int refused = 0;
        for (int op = 0; op < 12000; ++op) {
          if (live.size() < 60 || rng() % 100 < 40) {
            TKey k{static_cast<int32_t>(rng() % 4000), static_cast<uint32_t>(op)};
            ASSERT_EQ(fx.Insert(k), kTreeDone);
            live.push_back(k);
            continue;
          }
          const size_t i = rng() % live.size();
          const TKey to{live[i].value, static_cast<uint32_t>(op)};
          uint8_t from[8], toBytes[8];
          Encode(live[i], from);
          Encode(to, toBytes);
          TTreePosition at;
          if (TreeRekeyAt(*fx.tree, from, toBytes, at).Status == kTreeDone) {
            live[i] = to;
            continue;
          }
          ++refused;
          uint8_t other[8];
          Encode(live[rng() % live.size()], other);
          switch (rng() % 6) {
            case 0:  // the path slots go elsewhere
              ASSERT_EQ(TreeLast(*fx.tree, other).Status, kTreeDone);
              break;
            case 1:  // a change of the tree: the position is stale
              if (!(live.back() == live[i])) {
                ASSERT_EQ(fx.Delete(live.back()), kTreeDone);
                live.pop_back();
              }
              break;
            default:
              break;
          }
          const long before = fx.stats.calls;
          const TreeResult r = fromPosition ? TreeDeleteAt(*fx.tree, from, at) : TreeDelete(*fx.tree, from);
          compares += fx.stats.calls - before;
          ASSERT_EQ(r.Status, kTreeDone) << op;
          ASSERT_EQ(fx.Insert(to), kTreeDone);
          live[i] = to;
        }
        EXPECT_GT(refused, 100);
      });
}

// How the tested tree of TwinWork takes over the twin's path.
enum class TwinWay {
  // The position of a key found in the twin, taken before the twin changes
  // (TreeTwinPosition), then TreeDeleteAt / TreeRekeyFrom from it.
  PositionBefore,
  // The twin changes first; the tested tree then walks its path
  // (TreeDeleteTwin, TreeRekeyTwin told whether the twin changed in place).
  WalkAfter,
};

// The work of ExpectTheBytesOfThePlainWayWithFewerComparisons for two trees
// given the same keys: fx and a twin, which from op 9000 on also hold keys
// the other lacks (the twin's at random, fx's between a live key and the
// number a change of it takes), so that paths and neighbours differ now
// and then. Deletions and changes of live keys are made in the twin and in
// fx, in fx the plain way unless twinned.
void TwinWork(TwinWay way, uint32_t seed, TreeFixture& fx, bool twinned, std::vector<TKey>& live,
              long& compares) {
  TreeFixture twin(64);
  ASSERT_NE(twin.tree, nullptr);
  std::mt19937 rng(seed);
  int taken = 0, missed = 0, inPlace = 0, refused = 0, unsearched = 0;
  std::vector<TKey> ownKeys;  // in fx alone, never deleted or changed
  auto counted = [&](auto op) {
    const long before = fx.stats.calls;
    const TreeResult r = op();
    compares += fx.stats.calls - before;
    if (fx.stats.calls == before) ++unsearched;
    return r;
  };
  // Where the twin's last search leaves key in fx (no position on the plain
  // way).
  auto positionOf = [&](const uint8_t* key, const TTreePosition& twinAt) {
    if (!twinned) return TTreePosition{};
    const TTreePosition at = TreeTwinPosition(*fx.tree, *twin.tree, twinAt, key);
    ++(at.Page != 0 ? taken : missed);
    return at;
  };
  for (int op = 0; op < 12000; ++op) {
    const uint32_t pick = rng() % 100;
    if (live.size() < 60 || pick < 40) {
      TKey k{static_cast<int32_t>(rng() % 4000), static_cast<uint32_t>(op)};
      ASSERT_EQ(fx.Insert(k), kTreeDone);
      ASSERT_EQ(twin.Insert(k), kTreeDone);
      live.push_back(k);
      continue;
    }
    if (op >= 9000 && pick < 42) {
      ASSERT_EQ(twin.Insert(TKey{static_cast<int32_t>(rng() % 4000), 1u << 30 | op}),
                kTreeDone);
      continue;
    }
    if (op >= 9000 && pick < 44) {
      const TKey own{live[rng() % live.size()].value, static_cast<uint32_t>(op)};
      ASSERT_EQ(fx.Insert(own), kTreeDone);
      ownKeys.push_back(own);
      continue;
    }
    const size_t i = rng() % live.size();
    uint8_t from[8];
    Encode(live[i], from);
    if (pick < 75) {
      // A deletion: found in the twin (by the key or by a probe below it),
      // deleted from the twin, then from fx.
      uint8_t probe[8];
      Encode(rng() % 2 == 0 ? live[i] : TKey{live[i].value, 0}, probe);
      TTreePosition twinAt;
      ASSERT_NE(TreeFindAt(*twin.tree, probe, twinAt).Status, kTreeFailed);
      TTreePosition at;
      if (way == TwinWay::PositionBefore) {
        at = positionOf(from, twinAt);
        if (rng() % 16 == 0) {
          uint8_t other[8];
          Encode(live[rng() % live.size()], other);
          ASSERT_EQ(TreeLast(*fx.tree, other).Status, kTreeDone);  // slots elsewhere
        }
      }
      ASSERT_EQ(TreeDeleteAt(*twin.tree, from, twinAt).Status, kTreeDone);
      ASSERT_EQ(counted([&] {
                  if (way == TwinWay::PositionBefore || !twinned)
                    return TreeDeleteAt(*fx.tree, from, at);
                  return TreeDeleteTwin(*fx.tree, *twin.tree, twinAt, from);
                }).Status,
                kTreeDone)
          << op;
      live[i] = live.back();
      live.pop_back();
      continue;
    }
    // A change: made in the twin first, then in fx along the twin's path.
    const TKey to{live[i].value, static_cast<uint32_t>(op)};
    uint8_t toBytes[8];
    Encode(to, toBytes);
    TTreePosition twinAt;
    const uint8_t twinDone = TreeRekeyAt(*twin.tree, from, toBytes, twinAt).Status;
    ASSERT_NE(twinDone, kTreeFailed);
    TTreePosition at;
    if (way == TwinWay::PositionBefore) at = positionOf(from, twinAt);
    const uint8_t done = counted([&] {
                           if (!twinned) return TreeRekeyAt(*fx.tree, from, toBytes, at);
                           if (way == TwinWay::PositionBefore)
                             return TreeRekeyFrom(*fx.tree, from, toBytes, at);
                           return TreeRekeyTwin(*fx.tree, *twin.tree, twinAt,
                                                twinDone == kTreeDone, from, toBytes, at);
                         }).Status;
    ASSERT_NE(done, kTreeFailed);
    ++(done == kTreeDone ? inPlace : refused);
    if (twinDone != kTreeDone) {
      ASSERT_EQ(TreeDeleteAt(*twin.tree, from, twinAt).Status, kTreeDone);
      ASSERT_EQ(twin.Insert(to), kTreeDone);
    }
    if (done != kTreeDone) {
      ASSERT_EQ(counted([&] { return TreeDeleteAt(*fx.tree, from, at); }).Status, kTreeDone);
      ASSERT_EQ(fx.Insert(to), kTreeDone);
    }
    live[i] = to;
  }
  live.insert(live.end(), ownKeys.begin(), ownKeys.end());
  EXPECT_GT(inPlace, 100);
  EXPECT_GT(refused, 100);
  if (twinned) {
    EXPECT_GT(unsearched, 1000);
    if (way == TwinWay::PositionBefore) {
      EXPECT_GT(taken, 1000);
      EXPECT_GT(missed, 10);
    }
  }
}

// Two trees given the same keys in the same order have the same pages: the
// position of a key found in one, taken over by the other along the same
// path (TreeTwinPosition), lets the other delete or change that key without
// a search. Each run leaves the bytes and keys of plain deletions and
// changes, also when the trees hold keys the other lacks (paths then lead
// elsewhere now and then) or the tested tree's path slots went elsewhere.
TEST_F(BTreesTest, APositionTakenFromATwinTreeLeavesTheBytesOfTheDescendingWay) {
  ExpectTheBytesOfThePlainWayWithFewerComparisons(
      [](TreeFixture& fx, bool, bool twinned, std::vector<TKey>& live, long& compares) {
        TwinWork(TwinWay::PositionBefore, 515, fx, twinned, live, compares);
      });
}

// The second of two trees of the same keys follows the first one's path
// right after the first has changed: a deletion from the first leaves its
// path for the second to walk (TreeDeleteTwin), and a change in place in
// the first leaves the neighbours it compared with, which the second does
// not compare with again where its own are the same bytes (TreeRekeyTwin).
// Each run leaves the bytes and keys of plain deletions and changes, also
// once either tree holds keys the other lacks, and compares less.
TEST_F(BTreesTest, DeletionsAndChangesAlongATwinsPathLeaveTheBytesOfThePlainWay) {
  ExpectTheBytesOfThePlainWayWithFewerComparisons(
      [](TreeFixture& fx, bool, bool twinned, std::vector<TKey>& live, long& compares) {
        TwinWork(TwinWay::WalkAfter, 717, fx, twinned, live, compares);
      });
}

// A table's deletions as the index layer makes them: the deleted record's
// key leaves the tree, and the table's last record takes the freed number,
// its key changed where it lies (or, refused, deleted from where the refusal
// left it and inserted). The last record's key mostly lies next to one
// changed shortly before, so a change takes the path of one of the last
// changes where that still leads to its key. Besides, keys are changed at
// random (those paths lead elsewhere), the file is read again (their pages
// are no longer at hand), and path pages share frames or are held. The
// tree under test keeps, after every step checked, the file bytes of a
// twin that forgets those paths before each change (and so descends), and
// the bytes in use of plain deletions and insertions on the same keys; and
// its changes search less.
struct LastRecordCase {
  int32_t pageSize;
  int32_t records;
  uint32_t seed;
  size_t frames;  // TTree::FrameLimit of both trees
  bool hold;      // both trees hold their writes between the comparisons
};

void RunLastRecordMoves(const LastRecordCase& lc) {
  TreeFixture fast(lc.pageSize, 8), slow(lc.pageSize, 8), plain(lc.pageSize, 8);
  ASSERT_NE(fast.tree, nullptr);
  ASSERT_NE(slow.tree, nullptr);
  ASSERT_NE(plain.tree, nullptr);
  TTree& a = *fast.tree;
  TTree& s = *slow.tree;
  TTree& b = *plain.tree;
  for (TTree* t : {&a, &s, &b}) {
    t->FrameLimit = lc.frames;
    if (lc.hold) {
      ASSERT_EQ(TreeHoldWrites(*t, true), 0);
    }
  }
  // Record r holds id ids[r - 1]; its key is {id, r}. Appended in order.
  std::vector<int32_t> ids;
  for (int32_t r = 1; r <= lc.records; ++r) {
    ids.push_back(r);
    ASSERT_EQ(fast.Insert(TKey{r, static_cast<uint32_t>(r)}), kTreeDone);
    ASSERT_EQ(slow.Insert(TKey{r, static_cast<uint32_t>(r)}), kTreeDone);
    ASSERT_EQ(plain.Insert(TKey{r, static_cast<uint32_t>(r)}), kTreeDone);
  }
  std::mt19937 rng(lc.seed);
  std::vector<int32_t> order(ids);
  std::shuffle(order.begin(), order.end(), rng);
  std::set<int32_t> deleted;
  long changeCompares = 0, descentCompares = 0;
  int inPlace = 0, refused = 0, randomChanges = 0;
  uint8_t ka[8], kb[8], to[8];
  // Changes key from into next in both trees: in place where the tree
  // under test can, else as a deletion and an insertion; plain: always so.
  auto change = [&](TKey from, TKey next) {
    Encode(from, ka);
    Encode(next, to);
    // What a descent to from searches, in a copy of the tree's state: the
    // plain tree finds it.
    Encode(from, kb);
    long before = plain.stats.calls;
    ASSERT_EQ(TreeFind(b, kb).Status, kTreeDone);
    descentCompares += plain.stats.calls - before;
    TTreePosition at;
    before = fast.stats.calls;
    const TreeResult r = TreeRekeyFrom(a, ka, to, at);
    changeCompares += fast.stats.calls - before;
    ASSERT_NE(r.Status, kTreeFailed);
    if (r.Status == kTreeNoKey) {
      ++refused;
      ASSERT_EQ(TreeDeleteAt(a, ka, at).Status, kTreeDone);
      ASSERT_EQ(TreeInsert(a, to).Status, kTreeDone);
    } else {
      ++inPlace;
    }
    // The twin descends: no path of an earlier change to take.
    s.RekeyPaths = {};
    TTreePosition sat;
    const TreeResult sr = TreeRekeyFrom(s, ka, to, sat);
    ASSERT_EQ(sr.Status, r.Status);
    if (sr.Status == kTreeNoKey) {
      ASSERT_EQ(TreeDeleteAt(s, ka, sat).Status, kTreeDone);
      ASSERT_EQ(TreeInsert(s, to).Status, kTreeDone);
    }
    Encode(from, kb);
    ASSERT_EQ(TreeDelete(b, kb).Status, kTreeDone);
    Encode(next, kb);
    ASSERT_EQ(TreeInsert(b, kb).Status, kTreeDone);
  };
  auto compare = [&](int step) {
    CheckResult res = CheckTree(fast);
    ASSERT_EQ(res.error, "") << "step " << step;
    slow.Flush();
    ASSERT_EQ(TreeError, 0);
    ASSERT_TRUE(ReadAll(fast.path_) == ReadAll(slow.path_)) << "step " << step;
    plain.Flush();
    ASSERT_EQ(TreeError, 0);
    ASSERT_EQ(LiveBytes(ReadAll(fast.path_)), LiveBytes(ReadAll(plain.path_))) << "step " << step;
  };
  int step = 0;
  for (const int32_t gone : order) {
    if (ids.size() < 10) break;
    const auto n = static_cast<uint32_t>(std::find(ids.begin(), ids.end(), gone) - ids.begin()) + 1;
    const auto count = static_cast<uint32_t>(ids.size());
    ASSERT_EQ(fast.Delete(TKey{gone, n}), kTreeDone);
    ASSERT_EQ(slow.Delete(TKey{gone, n}), kTreeDone);
    ASSERT_EQ(plain.Delete(TKey{gone, n}), kTreeDone);
    if (n < count) {
      change(TKey{ids[count - 1], count}, TKey{ids[count - 1], n});
      if (::testing::Test::HasFatalFailure()) return;
      ids[n - 1] = ids[count - 1];
    }
    ids.pop_back();
    const uint32_t dice = rng() % 100;
    if (dice < 8) {
      // A key changed at random, to a new number past every record's.
      const uint32_t r = rng() % ids.size() + 1;
      const uint32_t renumbered = 1000000 + static_cast<uint32_t>(step);
      change(TKey{ids[r - 1], r}, TKey{ids[r - 1], renumbered});
      if (::testing::Test::HasFatalFailure()) return;
      change(TKey{ids[r - 1], renumbered}, TKey{ids[r - 1], r});
      if (::testing::Test::HasFatalFailure()) return;
      randomChanges += 2;
    } else if (dice < 10 && !lc.hold) {
      // The file read again: no page is at hand.
      ASSERT_EQ(TreeFlush(a, fast.desc_.data(), fast.Len(), 0), 0);
      ASSERT_EQ(TreeReload(a, fast.desc_.data(), fast.Len(), 0), 0);
      ASSERT_EQ(TreeFlush(s, slow.desc_.data(), slow.Len(), 0), 0);
      ASSERT_EQ(TreeReload(s, slow.desc_.data(), slow.Len(), 0), 0);
    }
    if (++step % 97 == 0) {
      compare(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  for (TTree* t : {&a, &s, &b}) {
    ASSERT_EQ(TreeHoldWrites(*t, false), 0);
  }
  compare(step);
  if (::testing::Test::HasFatalFailure()) return;
  CloseTree(fast.tree, fast.desc_.data(), fast.Len(), true);
  CloseTree(slow.tree, slow.desc_.data(), slow.Len(), true);
  EXPECT_TRUE(ReadAll(fast.path_) == ReadAll(slow.path_));
  EXPECT_GT(inPlace, 100);
  EXPECT_GT(refused, 10);
  EXPECT_GT(randomChanges, 10);
  // Where the pages are at hand, the changes search less than their
  // descents would, the comparisons with the new key's neighbours included.
  if (lc.frames == 0 && lc.pageSize >= 64) {
    EXPECT_LT(changeCompares, descentCompares);
  }
}

TEST_F(BTreesTest, ChangesOfALastRecordsKeyLeaveTheBytesOfDeletionsAndInsertions) {
  const LastRecordCase cases[] = {
      {512, 4000, 61u, 0, false},  // production geometry of 8-byte keys
      {64, 2000, 62u, 0, false},   // deep trees of small pages
      {64, 2000, 63u, 2, true},    // path pages sharing frames, held
      {24, 1000, 64u, 0, true},    // the smallest pages, held
  };
  for (const LastRecordCase& lc : cases) {
    SCOPED_TRACE(lc.seed);
    RunLastRecordMoves(lc);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// Keys of every length.

// Keys of len bytes in the order of their bytes (len at *userData).
bool BytesLess(const void* a, const void* b, void*, void* userData) {
  return std::memcmp(a, b, *static_cast<const size_t*>(userData)) < 0;
}

// Keys of lengths short and long, that differ from their neighbours in one
// byte only (the first, a middle or the last): a position holds for its own
// key alone, whichever byte tells the keys apart, and finds and steps give
// back every byte of the key they end on.
TEST_F(BTreesTest, PositionsHoldForTheirOwnKeyAloneAtEveryKeyLength) {
  for (size_t len : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24}) {
    for (size_t diff : {size_t{0}, len / 2, len - 1}) {
      SCOPED_TRACE(::testing::Message() << "length " << len << ", byte " << diff);
      TempDir dir;
      size_t keyLength = len;
      uint8_t desc[4] = {1, 2, 3, 4};
      TTree* t = nullptr;
      TTree* twin = nullptr;
      NewTree(t, dir.File("t.ind"), 128, static_cast<int32_t>(len), BytesLess, &keyLength, desc,
              4, kModeReadWrite);
      NewTree(twin, dir.File("w.ind"), 128, static_cast<int32_t>(len), BytesLess, &keyLength,
              desc, 4, kModeReadWrite);
      ScopedExit close([&] {
        if (t != nullptr) CloseTree(t, desc, 4, false);
        if (twin != nullptr) CloseTree(twin, desc, 4, false);
      });
      ASSERT_NE(t, nullptr);
      ASSERT_NE(twin, nullptr);
      // Key v has byte diff 2v + 2, every other byte 0x5A (and 0xA5 on the
      // last, so that the words of a key are not alike); probe v lies just
      // below it.
      auto key = [&](int v, int less = 0) {
        std::vector<uint8_t> k(len, 0x5A);
        k[len - 1] = 0xA5;
        k[diff] = static_cast<uint8_t>(2 * v + 2 - less);
        return k;
      };
      constexpr int kKeys = 60;
      for (int v = 0; v < kKeys; ++v) {
        ASSERT_EQ(TreeInsert(*t, key(v).data()).Status, kTreeDone);
        ASSERT_EQ(TreeInsert(*twin, key(v).data()).Status, kTreeDone);
      }
      ASSERT_GE(t->Header.Height, 2);
      // While the two trees are alike: a find below key v ends on it, a
      // step from there on key v + 1, and key v's position in the twin
      // holds in t for key v, not for key v + 1.
      for (int v = 0; v + 1 < kKeys; ++v) {
        std::vector<uint8_t> k = key(v, 1);
        TTreePosition at;
        ASSERT_EQ(TreeFindAt(*t, k.data(), at).Status, kTreeDone);
        EXPECT_EQ(k, key(v));
        ASSERT_EQ(TreeNextAt(*t, k.data(), at).Status, kTreeDone);
        EXPECT_EQ(k, key(v + 1));
        std::vector<uint8_t> w = key(v);
        TTreePosition twinAt;
        ASSERT_EQ(TreeFindAt(*twin, w.data(), twinAt).Status, kTreeDone);
        if (twinAt.Page == 0) continue;  // key v lies in an inner page
        EXPECT_EQ(TreeTwinPosition(*t, *twin, twinAt, key(v + 1).data()).Page, 0) << v;
        EXPECT_NE(TreeTwinPosition(*t, *twin, twinAt, key(v).data()).Page, 0) << v;
      }
      // From key v's position: deleting key v + 1 deletes key v + 1, and
      // changing key v + 2 changes key v + 2.
      std::set<int> live;
      for (int v = 0; v < kKeys; ++v) live.insert(v);
      for (int v = 0; v + 2 < kKeys; v += 3) {
        std::vector<uint8_t> k = key(v);
        TTreePosition at;
        ASSERT_EQ(TreeFindAt(*t, k.data(), at).Status, kTreeDone);
        ASSERT_EQ(TreeDeleteAt(*t, key(v + 1).data(), at).Status, kTreeDone);
        live.erase(v + 1);
        ASSERT_EQ(TreeFindAt(*t, k.data(), at).Status, kTreeDone);
        const std::vector<uint8_t> to = key(v + 2, 1);
        const TreeResult changed = TreeRekeyFrom(*t, key(v + 2).data(), to.data(), at);
        ASSERT_NE(changed.Status, kTreeFailed);
        if (changed.Status == kTreeNoKey) {
          ASSERT_EQ(TreeDeleteAt(*t, key(v + 2).data(), at).Status, kTreeDone);
          ASSERT_EQ(TreeInsert(*t, to.data()).Status, kTreeDone);
        }
      }
      // The tree holds the keys left, each whole, in order.
      std::vector<std::vector<uint8_t>> want;
      for (int v : live) want.push_back(v % 3 == 2 ? key(v, 1) : key(v));
      std::vector<std::vector<uint8_t>> got;
      std::vector<uint8_t> k(len);
      for (TreeResult r = TreeFirst(*t, k.data()); r.Status == kTreeDone;
           r = TreeNext(*t, k.data()))
        got.push_back(k);
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace vdb
