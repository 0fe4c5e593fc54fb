// A full check of an open table against its indexes, for the record layer's
// tests and its test helper program (with the crash loop's workload and its
// memo-file check below): every index holds exactly one key per
// record, each key is the key built from that record as the data file holds
// it, and the keys come out of the tree in order. Header-only so that the
// helper program, which links only the engine, can use it too.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"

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
      problem = "index " + std::to_string(i) + " not open (" + std::to_string(TreeError) + " " +
                std::to_string(LastErrorCode) + " " + LastErrorMsg + ")";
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

// The shared-table workload of the record layer's multi-process tests. The
// table's columns are a record id (1), a name (2, string of 20) and a number
// (3, small integer).

// The record buffer := (id 0, name, num).
inline void FillRow(FNr t, const std::string& name, int16_t num) {
  TVdbRelation& rel = *DF[t];
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  uint8_t temp[kValueBufferSize] = {};
  temp[0] = static_cast<uint8_t>(name.size());
  std::memcpy(temp + 1, name.data(), name.size());
  CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
  uint8_t n[kValueBufferSize] = {static_cast<uint8_t>(num),
                                 static_cast<uint8_t>(static_cast<uint16_t>(num) >> 8)};
  CopyTempRec(3, rel.RecordBuffer, n, false, rel.Columns, rel.Level);
}

// Posts record n of t as (its record id, name, num) with ReplaceRecord and
// notify, the record read first; the read's or the post's result.
inline int16_t RenameRecord(FNr t, int32_t n, const std::string& name, int16_t num) {
  TVdbRelation& rel = *DF[t];
  rel.CurrentRecord = n;
  if (int16_t r = ReadRec(t, n); r != 0) return r;
  std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  FillRow(t, name, num);
  uint8_t id[kValueBufferSize] = {};
  bool isNull = false;
  CopyRecTemp(1, old.data(), id, isNull, rel.Columns, rel.Level);
  CopyTempRec(1, rel.RecordBuffer, id, false, rel.Columns, rel.Level);
  bool keysChanged = false;
  return ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0);
}

// A memo text of 0 to 600 characters (up to three blocks).
inline std::string RandomMemo(std::mt19937& rng, int serial) {
  std::string s = "m" + std::to_string(serial) + ":";
  const size_t len = rng() % 600;
  while (s.size() < len) s += static_cast<char>('a' + rng() % 26);
  return s;
}

// One random change under the table's write lock, as a cursor makes it:
// append (with a new record id), replace the name and number of a random
// record, or delete a random record. names counts the names this process
// gave out (prefix + number, so that names are unique). With a memo column,
// appends get a memo and replaces give a new memo, half of them leaving
// name and number as they were. The record or memo layer's result.
inline int16_t RandomChange(FNr t, std::mt19937& rng, const std::string& prefix, int& names,
                            uint16_t memoColumn = 0) {
  TVdbRelation& rel = *DF[t];
  WaitWrite(t);
  const int32_t count = rel.RecordCount;
  const int kind = count < 5 ? 0 : static_cast<int>(rng() % 4);  // 2 in 4 append
  int16_t result = 0;
  const int16_t num = static_cast<int16_t>(rng() % 50);
  if (kind <= 1) {
    FillRow(t, prefix + std::to_string(++names), num);
    if (memoColumn != 0)
      result = SetMemoStr(t, memoColumn, rel.RecordBuffer, RandomMemo(rng, names));
    if (result == 0) {
      SetAutoNum(t);
      result = AppendRec(t, true, 0);
    }
  } else {
    const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
    rel.CurrentRecord = n;
    result = ReadRec(t, n);
    if (result == 0 && kind == 2) {
      std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
      if (memoColumn == 0 || rng() % 2 == 0) {
        // The record keeps its id and its memo link.
        const uint32_t idOff = ColumnOffset(rel.Columns, 1);
        const uint32_t memoOff = memoColumn != 0 ? ColumnOffset(rel.Columns, memoColumn) : 0;
        uint8_t id[4], memo[4] = {};
        std::memcpy(id, rel.RecordBuffer + idOff, 4);
        if (memoColumn != 0) std::memcpy(memo, rel.RecordBuffer + memoOff, 4);
        FillRow(t, prefix + std::to_string(++names), num);
        std::memcpy(rel.RecordBuffer + idOff, id, 4);
        if (memoColumn != 0) std::memcpy(rel.RecordBuffer + memoOff, memo, 4);
      }
      if (memoColumn != 0)
        result = SetMemoStr(t, memoColumn, rel.RecordBuffer, RandomMemo(rng, ++names));
      bool keysChanged = false;
      if (result == 0) result = ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0);
    } else if (result == 0) {
      result = DelRec(t, true, false, 0);
    }
  }
  EndWrite(t);
  return result;
}

// Gives record n the name `name` (its id and number stay) under the write
// lock, as a cursor's replacement does. The record layer's result.
inline int16_t RenameRecord(FNr t, int32_t n, const std::string& name) {
  TVdbRelation& rel = *DF[t];
  WaitWrite(t);
  rel.CurrentRecord = n;
  int16_t result = ReadRec(t, n);
  if (result == 0) {
    std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(name.size());
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    bool keysChanged = false;
    result = ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0);
  }
  EndWrite(t);
  return result;
}

// The table's records in record-number order, one text (read under the
// read lock): "count|id,name,num;...".
inline std::string DumpTable(FNr t) {
  TVdbRelation& rel = *DF[t];
  WaitRead(t);
  std::string out = std::to_string(rel.RecordCount) + "|";
  std::vector<uint8_t> buf(rel.RecordSize);
  for (int32_t n = 1; n <= rel.RecordCount; ++n) {
    Index k;
    if (ReadDirect(t, n, buf.data(), 0, 0, k) != 0) {
      out += "unreadable;";
      continue;
    }
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(1, buf.data(), temp, isNull, rel.Columns, rel.Level);
    int32_t id = temp[0] | (temp[1] << 8) | (temp[2] << 16) | (static_cast<uint32_t>(temp[3]) << 24);
    out += std::to_string(id) + ",";
    CopyRecTemp(2, buf.data(), temp, isNull, rel.Columns, rel.Level);
    out += std::string(reinterpret_cast<char*>(temp + 1), temp[0]) + ",";
    CopyRecTemp(3, buf.data(), temp, isNull, rel.Columns, rel.Level);
    out += std::to_string(static_cast<int16_t>(temp[0] | (temp[1] << 8))) + ";";
  }
  EndRead(t);
  return out;
}

// The text of column col of the table's records, in the order of index i.
inline std::vector<std::string> TextsInIndexOrder(FNr t, uint8_t i, uint16_t col) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(DF[t]->RecordSize);
  erster_Index(t, i);
  while (IndexResult == 0) {
    Index k;
    ReadDirect(t, DF[t]->CurrentKey.RecNo, buf.data(), 0, 0, k);
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(col, buf.data(), temp, isNull, DF[t]->Columns, DF[t]->Level);
    out.emplace_back(reinterpret_cast<char*>(temp + 1), temp[0]);
    naechster_Index(t, i);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The crash loop's workload: a table of a record id (1), a name (2), a
// number (3) and a memo (4); transactions of RandomChange with the memo.

constexpr uint16_t kMemoColumn = 4;

// The table's records with their memo texts, in record-number order (read
// under the read lock).
inline std::string StateText(FNr t) {
  TVdbRelation& rel = *DF[t];
  WaitRead(t);
  std::string out = DumpTable(t) + "#";
  for (int32_t n = 1; n <= rel.RecordCount; ++n) {
    if (ReadRec(t, n) != 0) {
      out += "unreadable;";
      continue;
    }
    std::string text;
    GetMemoStr(t, kMemoColumn, text, -1, false);
    out += text + ";";
  }
  EndRead(t);
  return out;
}

// FNV-1a of a text, in hex: how the crash loop's processes compare states.
inline std::string StateHash(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Empty when the memo file's chains (those the records' memo columns point
// to) and its free list share no block and no two records share one; else
// what is wrong. Reads the file as stored (tables without a cipher key),
// with the table's link width: 4 bytes, or 2 where its memo columns hold
// 2-byte block numbers (older tables and those converted from dBase).
inline std::string MemoProblem(FNr t) {
  TVdbRelation& rel = *DF[t];
  std::ifstream f(MemoFileName(t), std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const int64_t blocks = static_cast<int64_t>(b.size()) / kMemoBlockSize;
  const int64_t width = rel.LongMemoLinks || rel.MemoLinkSize == 4 ? 4 : 2;
  auto link = [&](int64_t block, int64_t at) -> int64_t {
    const size_t p = static_cast<size_t>(block * kMemoBlockSize + at * width);
    int64_t v = 0;
    for (int64_t i = width - 1; i >= 0; --i) v = v << 8 | b[p + static_cast<size_t>(i)];
    return v;
  };
  if (blocks < 1) return "memo file has no header";
  const int64_t next = link(0, 0), used = link(0, 1);
  std::set<int64_t> free;
  std::map<int64_t, int32_t> taken;  // block -> the record whose chain holds it
  for (int64_t k = next; k != used + 1; k = link(k, 0)) {
    if (k < 1 || k >= blocks || !free.insert(k).second)
      return "free list leaves the file or loops at block " + std::to_string(k);
  }
  const size_t textSize = static_cast<size_t>(kMemoBlockSize - width);
  WaitRead(t);
  std::string problem;
  for (int32_t n = 1; n <= rel.RecordCount && problem.empty(); ++n) {
    if (ReadRec(t, n) != 0) {
      problem = "record " + std::to_string(n) + " unreadable";
      break;
    }
    for (uint16_t c = 1; c <= rel.Columns.size() && problem.empty(); ++c) {
      if (rel.Columns[c - 1].DataType != kColMemo || rel.Columns[c - 1].Name.empty()) continue;
      for (int64_t k = GetMemoLink(t, c, rel.RecordBuffer); k != 0; k = link(k, 0)) {
        if (k < 1 || k >= blocks) {
          problem = "memo of record " + std::to_string(n) + " leaves the file";
        } else if (free.count(k) != 0) {
          problem =
              "memo of record " + std::to_string(n) + " uses free block " + std::to_string(k);
        } else if (auto [at, fresh] = taken.emplace(k, n); !fresh) {
          problem = "block " + std::to_string(k) + " is used twice (records " +
                    std::to_string(at->second) + " and " + std::to_string(n) + ")";
        }
        if (!problem.empty()) break;
        const uint8_t* text = b.data() + k * kMemoBlockSize + width;
        if (std::find(text, text + textSize, 0) != text + textSize ||
            std::find(text, text + textSize, 26) != text + textSize)
          break;  // the memo's last block
      }
    }
  }
  EndRead(t);
  return problem;
}

}  // namespace vdb::test
