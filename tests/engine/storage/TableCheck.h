// A full check of an open table against its indexes, for the record layer's
// tests and its test helper program: every index holds exactly one key per
// record, each key is the key built from that record as the data file holds
// it, and the keys come out of the tree in order. Header-only so that the
// helper program, which links only the engine, can use it too.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"

namespace vdb::test {

// Empty when the table and its indexes agree; else what is wrong.
inline std::string VerifyTable(FNr t) {
  TVdbRelation& rel = *DF[t];
  const int32_t count = rel.RecordCount;
  std::vector<std::vector<uint8_t>> recs(static_cast<size_t>(count) + 1);
  for (int32_t n = 1; n <= count; ++n) {
    recs[n].resize(rel.RecordSize);
    Index dummy;
    if (ReadDirect(t, n, recs[n].data(), 0, 0, dummy) != 0)
      return "record " + std::to_string(n) + " unreadable";
  }
  const Index savedKey = rel.CurrentKey;
  std::string problem;
  for (unsigned i = rel.HasAutoInc ? 0 : 1; i <= rel.LastIndex && problem.empty(); ++i) {
    IndexDescriptor* d = rel.Indexes[i];
    if (d == nullptr || !CheckIndexOpen(t, static_cast<uint8_t>(i), false)) {
      problem = "index " + std::to_string(i) + " not open";
      break;
    }
    std::vector<int> seen(static_cast<size_t>(count) + 1, 0);
    int32_t keys = 0;
    const uint16_t ks = d->KeySize();
    uint8_t prev[kKeyRecordSize] = {};
    bool havePrev = false;
    erster_Index(t, static_cast<uint8_t>(i));
    while (IndexResult == 0) {
      const Index k = rel.CurrentKey;
      ++keys;
      if (k.RecNo < 1 || k.RecNo > count) {
        problem = "index " + std::to_string(i) + " holds record " + std::to_string(k.RecNo);
        break;
      }
      if (++seen[k.RecNo] > 1) {
        problem = "index " + std::to_string(i) + " holds record " + std::to_string(k.RecNo) +
                  " twice";
        break;
      }
      Index built;
      MachIndex(t, static_cast<uint16_t>(i), recs[k.RecNo].data(), d->Def(), k.RecNo, built);
      uint8_t a[kKeyRecordSize], b[kKeyRecordSize];
      KeyToBytes(k, a);
      KeyToBytes(built, b);
      if (std::memcmp(a, b, ks) != 0) {
        problem = "index " + std::to_string(i) + " key of record " + std::to_string(k.RecNo) +
                  " differs from the record";
        break;
      }
      if (havePrev && IndexLess(a, prev, d->Def(), &rel.StringCompare)) {
        problem = "index " + std::to_string(i) + " out of order";
        break;
      }
      std::memcpy(prev, a, sizeof prev);
      havePrev = true;
      naechster_Index(t, static_cast<uint8_t>(i));
    }
    if (problem.empty() && keys != count)
      problem = "index " + std::to_string(i) + " has " + std::to_string(keys) + " keys for " +
                std::to_string(count) + " records";
  }
  rel.CurrentKey = savedKey;
  return problem;
}

}  // namespace vdb::test
