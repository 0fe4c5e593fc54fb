#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "engine/storage/Deklarat.h"

namespace vdb {
namespace {

std::vector<int32_t> Contents(const MarkList& list) {
  std::vector<int32_t> out;
  for (int32_t n : list) out.push_back(n);
  return out;
}

MarkList ListOf(const std::vector<int32_t>& recs) {
  MarkList list;
  for (int32_t r : recs) SetMark(list, r);
  return list;
}

// Walks the list the way the access path by marks does: first, then the
// neighbour of the previous result.
std::vector<int32_t> WalkForward(const MarkList& list) {
  std::vector<int32_t> out;
  int16_t err = 0;
  int32_t r = FindFirstMark(list, err);
  while (err == 0) {
    out.push_back(r);
    r = FindNextMark(list, r, err);
  }
  return out;
}

TEST(MarkListTest, MarksKeepMarkingOrder) {
  MarkList list = ListOf({5, 3, 9});
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(WalkForward(list), (std::vector<int32_t>{5, 3, 9}));
  EXPECT_EQ(list.PositionOf(9), 2);
  EXPECT_EQ(list.PositionOf(5), 0);
  EXPECT_EQ(list.PositionOf(4), -1);
  int16_t err = 0;
  EXPECT_EQ(FindLastMark(list, err), 9);
  EXPECT_EQ(err, 0);
}

TEST(MarkListTest, SetMarkAcceptsZeroAndDuplicates) {
  MarkList list;
  EXPECT_EQ(SetMark(list, 0), 0);
  EXPECT_EQ(SetMark(list, 0), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(TestMark(list, 0));
  EXPECT_FALSE(TestMark(list, 1));
}

TEST(MarkListTest, NeighboursOfTheFirstMarkHoldingANumber) {
  // 4 twice: steps go from its first occurrence.
  const MarkList list = ListOf({4, 7, 4, 9});
  struct Case {
    int32_t recNo;
    int32_t next, nextErr, prev, prevErr;
  };
  const Case cases[] = {
      {4, 7, 0, 0, -1},  // first mark: no predecessor
      {7, 4, 0, 4, 0},
      {9, 0, -1, 4, 0},  // last mark: no successor
      {5, 0, -1, 0, -1},  // not marked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recNo);
    int16_t err = 99;
    EXPECT_EQ(FindNextMark(list, c.recNo, err), c.next);
    EXPECT_EQ(err, c.nextErr);
    err = 99;
    EXPECT_EQ(FindPrevMark(list, c.recNo, err), c.prev);
    EXPECT_EQ(err, c.prevErr);
  }
}

TEST(MarkListTest, EmptyListReportsItsEnd) {
  MarkList list = ListOf({1, 2});
  DeleteMarks(list);
  EXPECT_EQ(list.Count(), 0);
  int16_t err = 0;
  EXPECT_EQ(FindLastMark(list, err), 0);
  EXPECT_EQ(err, -1);
  err = 0;
  EXPECT_EQ(FindFirstMark(list, err), 0);
  EXPECT_EQ(err, -1);
  err = 0;
  EXPECT_EQ(FindNextMark(list, 1, err), 0);
  EXPECT_EQ(err, -1);
  EXPECT_TRUE(Contents(list).empty());
  // The list is usable again.
  SetMark(list, 8);
  EXPECT_EQ(Contents(list), (std::vector<int32_t>{8}));
}

TEST(MarkListTest, RemovingTheLastMarkMovesTheEnd) {
  MarkList list = ListOf({2, 6, 4});
  ResetMark(list, 4);
  int16_t err = 0;
  EXPECT_EQ(FindLastMark(list, err), 6);
  SetMark(list, 11);
  EXPECT_EQ(Contents(list), (std::vector<int32_t>{2, 6, 11}));
  ResetMark(list, 99);  // absent: nothing
  ResetMark(list, 2);
  EXPECT_EQ(FindFirstMark(list, err), 6);
  EXPECT_EQ(list.Count(), 2);
  ResetMark(list, 6);
  ResetMark(list, 11);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(FindFirstMark(list, err), 0);
  EXPECT_EQ(err, -1);
}

TEST(MarkListTest, FlipMarkTwice) {
  struct Case {
    int32_t recNo;
    std::vector<int32_t> after;
  };
  const Case cases[] = {
      {3, {1, 5, 3}},     // a middle mark moves to the end
      {5, {1, 3, 5}},     // the last mark stays where it was
      {7, {1, 3, 5}},     // an unmarked number: added, then removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recNo);
    MarkList list = ListOf({1, 3, 5});
    EXPECT_EQ(FlipMark(list, c.recNo), 0);
    EXPECT_EQ(FlipMark(list, c.recNo), 0);
    EXPECT_EQ(Contents(list), c.after);
  }
}

TEST(MarkListTest, RemoveAboveKeepsOrderAndEnds) {
  MarkList list = ListOf({7, 5, 2, 6});
  list.RemoveAbove(4);
  EXPECT_EQ(list.Count(), 1);
  int16_t err = 0;
  EXPECT_EQ(FindFirstMark(list, err), 2);
  EXPECT_EQ(FindLastMark(list, err), 2);
  EXPECT_EQ(Contents(list), (std::vector<int32_t>{2}));

  MarkList mixed = ListOf({3, 9, 1, 9, 4, 2});
  mixed.RemoveAbove(3);
  EXPECT_EQ(Contents(mixed), (std::vector<int32_t>{3, 1, 2}));
  mixed.RemoveAbove(0);
  EXPECT_TRUE(mixed.Empty());
}

TEST(MarkListTest, ReplaceAfterARecordMovedIntoAGap) {
  // Record 4 is deleted and the last record, 10, takes its number: the mark
  // of 4 goes and the mark of 10 becomes 4 in its place.
  MarkList list = ListOf({10, 4, 8});
  ResetMark(list, 4);
  ReplaceMark(list, 10, 4);
  EXPECT_EQ(Contents(list), (std::vector<int32_t>{4, 8}));
  EXPECT_FALSE(TestMark(list, 10));
  EXPECT_TRUE(TestMark(list, 4));
  ReplaceMark(list, 77, 1);  // absent: nothing
  EXPECT_EQ(Contents(list), (std::vector<int32_t>{4, 8}));

  // Replacing into a number that is marked further on: the replaced mark is
  // now the first holding that number.
  MarkList dup = ListOf({1, 2, 3, 2});
  ReplaceMark(dup, 3, 2);
  ReplaceMark(dup, 1, 2);
  EXPECT_EQ(Contents(dup), (std::vector<int32_t>{2, 2, 2, 2}));
  ResetMark(dup, 2);
  ReplaceMark(dup, 2, 5);
  EXPECT_EQ(Contents(dup), (std::vector<int32_t>{5, 2, 2}));
  int16_t err = 0;
  EXPECT_EQ(FindPrevMark(dup, 2, err), 5);
}

TEST(MarkListTest, CopyMarkList) {
  MarkList src = ListOf({6, 2, 6, 1, 8});
  ResetMark(src, 2);  // the copy must skip removed marks
  MarkList dst = ListOf({100, 200});
  CopyMarkList(src, dst);
  EXPECT_EQ(Contents(dst), (std::vector<int32_t>{6, 6, 1, 8}));
  EXPECT_EQ(dst.Count(), 4);
  // The copy is independent of its source.
  ResetMark(dst, 6);
  SetMark(src, 3);
  EXPECT_EQ(Contents(dst), (std::vector<int32_t>{6, 1, 8}));
  EXPECT_EQ(Contents(src), (std::vector<int32_t>{6, 6, 1, 8, 3}));
  // Onto itself: unchanged.
  CopyMarkList(src, src);
  EXPECT_EQ(Contents(src), (std::vector<int32_t>{6, 6, 1, 8, 3}));
  // From an empty list: dst becomes empty.
  MarkList none;
  CopyMarkList(none, dst);
  EXPECT_TRUE(dst.Empty());
  int16_t err = 0;
  FindFirstMark(dst, err);
  EXPECT_EQ(err, -1);
}

TEST(MarkListTest, MovingHandsTheMarksOver) {
  MarkList cursorMarks = ListOf({3, 1, 4});
  MarkList tableMarks = ListOf({9});
  tableMarks = std::move(cursorMarks);  // the old marks of the table are freed
  EXPECT_EQ(Contents(tableMarks), (std::vector<int32_t>{3, 1, 4}));
  EXPECT_EQ(cursorMarks.Count(), 0);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  ClearMarks(cursorMarks);
  SetMark(tableMarks, 5);
  MarkList back(std::move(tableMarks));
  EXPECT_EQ(Contents(back), (std::vector<int32_t>{3, 1, 4, 5}));
  EXPECT_TRUE(tableMarks.Empty());  // NOLINT(bugprone-use-after-move)
  ClearMarks(back);
  EXPECT_TRUE(back.Empty());
  EXPECT_FALSE(TestMark(back, 3));
}

// The literal list the routines must behave like: a sequence in marking
// order, searched from the front.
class ModelList {
 public:
  void Set(int32_t r) { v_.push_back(r); }
  bool Reset(int32_t r) {
    auto it = std::find(v_.begin(), v_.end(), r);
    if (it == v_.end()) return false;
    v_.erase(it);
    return true;
  }
  void Replace(int32_t a, int32_t b) {
    auto it = std::find(v_.begin(), v_.end(), a);
    if (it != v_.end()) *it = b;
  }
  void Flip(int32_t r) {
    if (!Reset(r)) Set(r);
  }
  void RemoveAbove(int32_t m) {
    v_.erase(std::remove_if(v_.begin(), v_.end(), [m](int32_t r) { return r > m; }), v_.end());
  }
  int32_t Position(int32_t r) const {
    auto it = std::find(v_.begin(), v_.end(), r);
    return it == v_.end() ? -1 : static_cast<int32_t>(it - v_.begin());
  }
  const std::vector<int32_t>& Items() const { return v_; }

 private:
  std::vector<int32_t> v_;
};

void ExpectSame(const MarkList& list, const ModelList& model, int32_t probe) {
  const std::vector<int32_t>& m = model.Items();
  ASSERT_EQ(list.Count(), static_cast<int32_t>(m.size()));
  const int32_t pos = model.Position(probe);
  ASSERT_EQ(TestMark(list, probe), pos >= 0);
  ASSERT_EQ(list.PositionOf(probe), pos);
  int16_t err = 0;
  int32_t next = FindNextMark(list, probe, err);
  if (pos >= 0 && static_cast<size_t>(pos) + 1 < m.size()) {
    ASSERT_EQ(err, 0);
    ASSERT_EQ(next, m[static_cast<size_t>(pos) + 1]);
  } else {
    ASSERT_EQ(err, -1);
    ASSERT_EQ(next, 0);
  }
  int32_t prev = FindPrevMark(list, probe, err);
  if (pos > 0) {
    ASSERT_EQ(err, 0);
    ASSERT_EQ(prev, m[static_cast<size_t>(pos) - 1]);
  } else {
    ASSERT_EQ(err, -1);
  }
  int32_t first = FindFirstMark(list, err);
  ASSERT_EQ(err, m.empty() ? -1 : 0);
  if (!m.empty()) {
    ASSERT_EQ(first, m.front());
  }
  int32_t last = FindLastMark(list, err);
  if (!m.empty()) {
    ASSERT_EQ(last, m.back());
  }
}

// Random operations, checked against the literal list after every step.
// Small number ranges give many duplicates; the removal-heavy phases leave
// many removed slots behind, so that the packing of the storage runs.
TEST(MarkListTest, BehavesLikeTheLiteralListUnderRandomOperations) {
  std::mt19937 rng(2024);
  for (int32_t range : {3, 40, 1000, 1 << 30}) {
    SCOPED_TRACE(testing::Message() << "range " << range);
    MarkList list;
    ModelList model;
    auto pick = [&] {
      return range == (1 << 30) && !model.Items().empty() && rng() % 2 == 0
                 ? model.Items()[rng() % model.Items().size()]
                 : static_cast<int32_t>(rng() % static_cast<uint32_t>(range)) - 1;
    };
    for (int step = 0; step < 6000; ++step) {
      // Phases: grow, shrink, mix.
      const int phase = (step / 500) % 3;
      const uint32_t op = rng() % 16;
      const int32_t r = pick();
      if (phase == 0 ? op < 10 : phase == 1 ? op < 3 : op < 6) {
        SetMark(list, r);
        model.Set(r);
      } else if (op < 12) {
        ResetMark(list, r);
        model.Reset(r);
      } else if (op < 14) {
        const int32_t to = pick();
        ReplaceMark(list, r, to);
        model.Replace(r, to);
      } else if (op < 15) {
        FlipMark(list, r);
        model.Flip(r);
      } else if (rng() % 50 == 0) {
        list.RemoveAbove(r);
        model.RemoveAbove(r);
      } else {
        ResetMark(list, model.Items().empty() ? r : model.Items().front());
        model.Reset(model.Items().empty() ? r : model.Items().front());
      }
      ExpectSame(list, model, pick());
      if (step % 97 == 0) {
        ASSERT_EQ(Contents(list), model.Items());
        MarkList copy;
        CopyMarkList(list, copy);
        ASSERT_EQ(Contents(copy), model.Items());
      }
    }
    EXPECT_EQ(Contents(list), model.Items());
  }
}

// A scan marks in rising record order; the list is then searched, thinned,
// copied and packed before a mark out of order, a duplicate or a
// replacement arrives. Checked against the literal list after every step.
TEST(MarkListTest, RisingMarksBehaveLikeTheLiteralListUntilAndAfterDisorder) {
  std::mt19937 rng(77);
  for (int disorderAt : {50, 400, 1500}) {
    SCOPED_TRACE(testing::Message() << "disorder at " << disorderAt);
    MarkList list;
    ModelList model;
    int32_t next = 1;
    for (int step = 0; step < 2000; ++step) {
      const uint32_t op = rng() % 10;
      const int32_t probe = static_cast<int32_t>(rng() % static_cast<uint32_t>(next + 2)) - 1;
      if (op < 5 || step < 20) {
        next += 1 + static_cast<int32_t>(rng() % 3);
        SetMark(list, next);
        model.Set(next);
      } else if (op < 8) {
        ResetMark(list, probe);
        model.Reset(probe);
      } else if (op < 9 && step >= disorderAt) {
        const int32_t to = static_cast<int32_t>(rng() % static_cast<uint32_t>(next + 1));
        if (rng() % 2 == 0) {
          SetMark(list, to);  // out of order or a duplicate
          model.Set(to);
        } else {
          ReplaceMark(list, probe, to);
          model.Replace(probe, to);
        }
      } else if (rng() % 40 == 0) {
        list.RemoveAbove(probe);
        model.RemoveAbove(probe);
      }
      ExpectSame(list, model, probe);
      if (step % 89 == 0) {
        ASSERT_EQ(Contents(list), model.Items());
        MarkList copy;
        CopyMarkList(list, copy);
        ASSERT_EQ(Contents(copy), model.Items());
        SetMark(copy, 0);  // the copy changes on its own
        ASSERT_EQ(Contents(list), model.Items());
      }
    }
    EXPECT_EQ(Contents(list), model.Items());
  }
}

TEST(MarkListTest, MillionMarksWalkAndThinOut) {
  constexpr int32_t kN = 1000000;
  std::vector<int32_t> recs(kN);
  for (int32_t i = 0; i < kN; ++i) recs[static_cast<size_t>(i)] = i + 1;
  std::shuffle(recs.begin(), recs.end(), std::mt19937(99));
  MarkList list;
  for (int32_t r : recs) SetMark(list, r);
  ASSERT_EQ(list.Count(), kN);
  // The access path's walk: one step per mark.
  ASSERT_EQ(WalkForward(list), recs);
  for (int32_t r = 1; r <= kN; ++r) ASSERT_TRUE(TestMark(list, r));
  ASSERT_FALSE(TestMark(list, kN + 1));
  // Remove every other mark in list order, then walk backwards.
  for (size_t i = 0; i < recs.size(); i += 2) ResetMark(list, recs[i]);
  ASSERT_EQ(list.Count(), kN / 2);
  std::vector<int32_t> back;
  int16_t err = 0;
  for (int32_t r = FindLastMark(list, err); err == 0; r = FindPrevMark(list, r, err)) back.push_back(r);
  ASSERT_EQ(back.size(), static_cast<size_t>(kN / 2));
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], recs[recs.size() - 1 - 2 * i]);
  EXPECT_EQ(list.PositionOf(recs[recs.size() - 1]), kN / 2 - 1);
}

}  // namespace
}  // namespace vdb
