// The engine API's conversion routines: dates, times and numbers to and
// from text, the table cipher on a caller's buffer, and whole tables to and
// from dBase files.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbDbfConvert.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/VdbDate.h"

namespace vdb {

namespace {

// Characters of a text that the date and the time parsers are given.
constexpr size_t kDateTextMax = 10;
constexpr size_t kTimeTextMax = 5;
// The smallest buffer for which a date or a time is written.
constexpr uint16_t kDateTimeBufferMin = 10;
// Most decimals a number is written with.
constexpr int16_t kMaxDecimals = 11;
// Longest block the cipher takes: its length is a 16-bit word.
constexpr int32_t kMaxCipherBlock = 0xFFFF;
// Dbf2Dat's result when the destination table exists, and the engine error
// it records for it.
constexpr int16_t kDbfDestExists = -1;
constexpr int16_t kErrTableExists = 72;

// Checks a caller's block for the cipher: a null buffer is allowed only
// with length 0.
bool CipherBlockValid(const void* buffer, int32_t len) {
  return len >= 0 && len <= kMaxCipherBlock && (buffer != nullptr || len == 0);
}

}  // namespace

std::string NumberText(double value, int16_t decimals) {
  const auto d = static_cast<uint16_t>(std::clamp<int16_t>(decimals, 0, kMaxDecimals));
  return StrForm(value, 1, d, '\0', ' ', GetDecimalChar());
}

// ---------------------------------------------------------------------------
// Dates, times and numbers.

namespace calls {

int32_t DateStrToLongInt(const char* text, int16_t& err) {
  PackedDate date = 0;
  err = StringToDatum(ApiText(text, kDateTextMax), date) != 0 ? 1 : 0;
  return date;
}

void LongIntToDateStr(int32_t value, char* buffer, uint16_t bufLen) {
  CopyToBuffer(bufLen < kDateTimeBufferMin ? std::string() : DatumToString(value), buffer, bufLen);
}

int32_t TimeStrToLongInt(const char* text, int16_t& err) {
  int16_t minutes = 0;
  err = static_cast<int16_t>(StringToZeit(ApiText(text, kTimeTextMax), minutes));
  return minutes;
}

void LongIntToTimeStr(int32_t value, char* buffer, uint16_t bufLen) {
  CopyToBuffer(bufLen < kDateTimeBufferMin ? std::string()
                                           : ZeitToString(static_cast<uint16_t>(value & 0xFFFF)),
               buffer, bufLen);
}

void RealToStr(double value, int16_t decimals, char* buffer, uint16_t bufLen) {
  CopyToBuffer(NumberText(value, decimals), buffer, bufLen);
}

// ---------------------------------------------------------------------------
// The cipher.

int16_t VdbEncrypt(void* buffer, int32_t len, int32_t key) {
  if (!CipherBlockValid(buffer, len)) return VDB_INVALID_PARAMETER;
  Encrypt(buffer, static_cast<uint16_t>(len), key);
  return VDB_OK;
}

int16_t VdbDecrypt(void* buffer, int32_t len, int32_t key) {
  if (!CipherBlockValid(buffer, len)) return VDB_INVALID_PARAMETER;
  Decrypt(buffer, static_cast<uint16_t>(len), key);
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// dBase files.

int16_t VdbConvertToDBase(const char* source, const char* dest, TVdbProgress progress) {
  return static_cast<int16_t>(-Dat2Dbf(ApiText(source), ApiText(dest), progress, 0));
}

int16_t VdbConvertFromDBase(const char* source, const char* dest, TVdbProgress progress) {
  int16_t r = Dbf2Dat(ApiText(source), ApiText(dest), progress, true);
  // An existing destination is a failure like any other: its engine error,
  // negated, rather than a positive result a caller would take for success.
  if (r == kDbfDestExists) r = kErrTableExists;
  return static_cast<int16_t>(-r);
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int32_t DateStrToLongInt(const char* text, int16_t& err) {
  return Entered(calls::DateStrToLongInt, text, err);
}
void LongIntToDateStr(int32_t value, char* buffer, uint16_t bufLen) {
  return Entered(calls::LongIntToDateStr, value, buffer, bufLen);
}
int32_t TimeStrToLongInt(const char* text, int16_t& err) {
  return Entered(calls::TimeStrToLongInt, text, err);
}
void LongIntToTimeStr(int32_t value, char* buffer, uint16_t bufLen) {
  return Entered(calls::LongIntToTimeStr, value, buffer, bufLen);
}
void RealToStr(double value, int16_t decimals, char* buffer, uint16_t bufLen) {
  return Entered(calls::RealToStr, value, decimals, buffer, bufLen);
}
int16_t VdbEncrypt(void* buffer, int32_t len, int32_t key) {
  return Entered(calls::VdbEncrypt, buffer, len, key);
}
int16_t VdbDecrypt(void* buffer, int32_t len, int32_t key) {
  return Entered(calls::VdbDecrypt, buffer, len, key);
}
int16_t VdbConvertToDBase(const char* source, const char* dest, TVdbProgress progress) {
  return Entered(calls::VdbConvertToDBase, source, dest, progress);
}
int16_t VdbConvertFromDBase(const char* source, const char* dest, TVdbProgress progress) {
  return Entered(calls::VdbConvertFromDBase, source, dest, progress);
}

}  // namespace vdb
