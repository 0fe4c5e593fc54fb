// The held runs against a plain model of the bytes a file is to receive:
// after any mix of writes (scattered, appended, overwriting, across runs)
// and cuts, the runs hold exactly the written bytes, in offset order and
// without overlap, and reads see them. Many scattered writes spread the
// runs over many blocks, and long appends fill runs up to their limit,
// which is where a mistake in the keeping of blocks and runs would lose or
// misplace bytes.
#include "engine/storage/HeldRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vdb {
namespace {

// What the runs must amount to: per offset the held byte, or -1.
using Model = std::vector<int16_t>;

int64_t ModelEnd(const Model& model) {
  int64_t end = static_cast<int64_t>(model.size());
  while (end > 0 && model[static_cast<size_t>(end - 1)] < 0) --end;
  return end;
}

void ExpectSame(const HeldRuns& held, const Model& model) {
  Model seen(model.size(), -1);
  int64_t lastEnd = -1;
  size_t runs = 0;
  bool inside = true;
  for (const HeldRuns::Run& r : held.All()) {
    EXPECT_GE(r.first, lastEnd) << "runs overlap or are out of order";
    EXPECT_NE(0u, r.size);
    EXPECT_LE(r.size, r.room);
    lastEnd = HeldRuns::RunEnd(r);
    ++runs;
    if (lastEnd > static_cast<int64_t>(seen.size())) {
      inside = false;
      continue;
    }
    for (size_t k = 0; k < r.size; ++k)
      seen[static_cast<size_t>(r.first) + k] = r.data[k];
  }
  EXPECT_TRUE(inside) << "a run holds bytes past the last one written";
  EXPECT_EQ(runs, held.All().size());
  EXPECT_TRUE(model == seen);
  EXPECT_EQ(ModelEnd(model), held.End());
  EXPECT_EQ(ModelEnd(model) == 0, held.Empty());
}

TEST(HeldRunsTest, RunsHoldWhatWasWrittenAfterAnyMixOfWritesAndCuts) {
  struct Case {
    const char* what;
    int64_t span;  // scattered writes fall in [0, span)
    int maxLen;    // longest write
    int cutEvery;  // a cut after this many writes (0: none)
    int appendLen; // every fifth write also appends this many bytes at the end
    int record;    // when not 0: every scattered write is one record of this
                   // many bytes at its place (runs that touch on both sides,
                   // records written again), as a transaction rewriting
                   // records writes them
  };
  const Case cases[] = {
      {"scattered records", 40000, 43, 0, 43, 0},
      {"scattered with cuts", 40000, 43, 997, 43, 0},
      {"long writes across runs", 4000, 300, 0, 43, 0},
      {"dense, small and cut", 600, 9, 50, 5, 0},
      {"long appends past the run limit", 4000, 43, 0, 1500, 0},
      {"records at their places", 43 * 3000, 43, 0, 43, 43},
      {"records at their places, cut", 43 * 3000, 43, 1499, 43, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(7);
    HeldRuns held;
    Model model;
    // Every other write claims its place and fills it, as a caller that
    // puts its bytes there itself does; the rest are copied by Put.
    bool claim = false;
    auto put = [&](int64_t pos, const std::vector<uint8_t>& data) {
      uint8_t* placed = nullptr;
      if ((claim = !claim)) {
        placed = held.Claim(pos, data.size());
        std::memcpy(placed, data.data(), data.size());
      } else {
        placed = held.Put(pos, data.data(), data.size());
      }
      EXPECT_EQ(0, std::memcmp(placed, data.data(), data.size()));
      if (static_cast<size_t>(pos) + data.size() > model.size())
        model.resize(static_cast<size_t>(pos) + data.size(), -1);
      for (size_t k = 0; k < data.size(); ++k) model[static_cast<size_t>(pos) + k] = data[k];
    };
    auto bytes = [&](size_t len) {
      std::vector<uint8_t> data(len);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      return data;
    };
    auto scattered = [&] {
      if (c.record != 0) {
        const uint32_t places = static_cast<uint32_t>(c.span / c.record);
        put(static_cast<int64_t>(rng() % places) * c.record, bytes(static_cast<size_t>(c.record)));
      } else {
        const int64_t pos = static_cast<int64_t>(rng() % static_cast<uint32_t>(c.span));
        put(pos, bytes(1 + rng() % static_cast<uint32_t>(c.maxLen)));
      }
    };
    for (int n = 1; n <= 4000; ++n) {
      scattered();
      // Appends right after the end, as records and journal entries come.
      if (n % 5 == 0) put(held.End(), bytes(static_cast<size_t>(c.appendLen)));
      if (c.cutEvery != 0 && n % c.cutEvery == 0) {
        const int64_t size = static_cast<int64_t>(rng() % static_cast<uint32_t>(c.span));
        held.Trim(size);
        if (static_cast<size_t>(size) < model.size()) model.resize(static_cast<size_t>(size));
      }
      if (n % 1000 == 0) ExpectSame(held, model);
    }
    ExpectSame(held, model);
    // A read sees the held bytes over the file's, and HeldFrom where the
    // held bytes from an offset stop.
    const int64_t end = held.End();
    for (int probe = 0; probe < 300; ++probe) {
      const int64_t pos = static_cast<int64_t>(rng() % static_cast<uint32_t>(end + 100));
      std::vector<uint8_t> buf(64, 0xEE);
      held.Overlay(pos, buf.size(), buf.data());
      auto at = [&](int64_t o) {
        return o < static_cast<int64_t>(model.size()) ? model[static_cast<size_t>(o)] : -1;
      };
      int64_t heldTo = pos;
      while (at(heldTo) >= 0) ++heldTo;
      EXPECT_EQ(heldTo, held.HeldFrom(pos));
      for (size_t k = 0; k < buf.size(); ++k) {
        const int16_t m = at(pos + static_cast<int64_t>(k));
        EXPECT_EQ(m < 0 ? 0xEE : m, buf[k]);
      }
    }
    HeldRuns moved;
    held.MoveTo(moved);
    ExpectSame(held, Model());
    ExpectSame(moved, model);
    // The next bytes fill the memory the passed-on ones used.
    held.ReuseMemoryOf(moved);
    ExpectSame(moved, Model());
    model.clear();
    for (int n = 1; n <= 2000; ++n) {
      scattered();
      if (n % 5 == 0) put(held.End(), bytes(static_cast<size_t>(c.appendLen)));
    }
    ExpectSame(held, model);
  }
}

// Memory taken again: a file that passes its bytes on in steps (MoveTo,
// then ReuseMemoryOf), drops them at the end of its run of writes (Drop,
// keeping a part or nothing) and packs away moved runs writes the next
// bytes into chunks and blocks that held earlier ones. Every step must hold
// exactly what was written since the last hand-over, and bytes written
// earlier in the same step must not change when later ones fill reused
// memory.
TEST(HeldRunsTest, MemoryTakenAgainHoldsOnlyTheNewBytes) {
  struct Step {
    const char* what;
    int how;  // 0: passed on and reused, 1: Drop(keep), 2: Drop(0)
  };
  const Step steps[] = {{"passed on", 0}, {"dropped, memory kept", 1}, {"passed on", 0},
                        {"dropped, nothing kept", 2}, {"passed on", 0}, {"dropped", 1}};
  std::mt19937 rng(11);
  HeldRuns held;
  auto bytes = [&](size_t len) {
    std::vector<uint8_t> data(len);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    return data;
  };
  for (int round = 0; round < 3; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      Model model;
      auto put = [&](int64_t pos, const std::vector<uint8_t>& data) {
        held.Put(pos, data.data(), data.size());
        if (static_cast<size_t>(pos) + data.size() > model.size())
          model.resize(static_cast<size_t>(pos) + data.size(), -1);
        for (size_t k = 0; k < data.size(); ++k) model[static_cast<size_t>(pos) + k] = data[k];
      };
      // Appended records past several chunks, records scattered over the
      // file (many blocks) and small runs that grow by touching writes
      // (moved, and packed once the moves outweigh the live bytes).
      const int64_t base = static_cast<int64_t>(rng() % 1000);
      for (int n = 0; n < 5000; ++n) put(base + 47 * n, bytes(47));
      for (int n = 0; n < 3000; ++n) {
        const int64_t pos = 400000 + static_cast<int64_t>(rng() % 200000);
        put(pos, bytes(1 + rng() % 60));
      }
      for (int n = 0; n < 3000; ++n) {
        const int64_t pos = 700000 + 5000 * static_cast<int64_t>(rng() % 200);
        put(pos + (held.HeldFrom(pos) - pos), bytes(1 + rng() % 30));
      }
      for (int n = 0; n < 400; ++n) {
        const int64_t pos = 400000 + static_cast<int64_t>(rng() % 200000);
        put(pos, bytes(2000 + rng() % 3000));
      }
      ExpectSame(held, model);
      if (step.how == 0) {
        HeldRuns passed;
        held.MoveTo(passed);
        ExpectSame(passed, model);
        held.ReuseMemoryOf(passed);
        ExpectSame(passed, Model());
      } else {
        held.Drop(step.how == 1 ? 1u << 20 : 0);
      }
      ExpectSame(held, Model());
    }
  }
}

}  // namespace
}  // namespace vdb
