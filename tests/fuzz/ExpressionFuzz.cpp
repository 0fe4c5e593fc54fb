// Fuzz target: expression text of the engine's language. The first byte
// picks the record (low three bits) and the route (the next bits): checked
// as an expression, compiled and evaluated as one, or compiled and
// evaluated as a search condition, on the sample table T. The rest, up to
// a zero byte, is the text. The language's own run-time exceptions are the
// documented outcome of an expression that fails while running; an
// internal assertion is a finding.
#include "engine/api/VdbEng.h"
#include "engine/language/EasyExec.h"
#include "engine/language/VdbClass.h"
#include "tests/fuzz/FuzzScratch.h"
#include "tests/fuzz/FuzzTarget.h"

namespace vdb::fuzz {

int FuzzOne(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get();
  scratch.Reset();
  if (size == 0) return 0;
  const std::string text = InputText(data + 1, size - 1, 400);
  const int16_t rltn = VdbRltnOpen(scratch.File("T.dat").c_str(), "", 0, 0x10F);
  if (rltn <= 0) return 0;
  const int8_t cursor = VdbTableCreate(static_cast<int8_t>(rltn));
  if (cursor <= 0) return 0;
  try {
    VdbTableFirst(cursor);
    VdbTableMoveBy(cursor, data[0] & 7);
    uint8_t compiled[256] = {};
    char result[512] = {};
    switch ((data[0] >> 3) % 3) {
      case 0:
        VdbCheckExpression(cursor, text.c_str());
        break;
      case 1:
        if (VdbTokenize(cursor, compiled, 255, text.c_str()) == 0)
          VdbSolve(cursor, result, compiled, 500, 2);
        break;
      default:
        if (VdbTokenizeSelection(cursor, compiled, 255, text.c_str()) == 0)
          VdbEvalSelection(cursor, compiled);
        break;
    }
  } catch (const EEasyStackError&) {
  } catch (const EListError&) {
  }
  VdbTableDelete(cursor);
  return 0;
}

std::vector<std::string> FuzzTokens() {
  return {"Name", "Num", "Price", "Day", "Note", "Flag", "Color", "Big", "Id", "T.", "+", "-",
          "*", "/", "=", "<>", "<=", ">=", " AND ", " OR ", " NOT ", " IN ", "(", ")", ",", ";",
          "'", "\"", "'abc'", "1.5", "-1", "32767", "1E308", "Copy(", "Pos(", "Length(", "Upper(",
          "Str(", "Val(", "Round(", "Today", "Date(", "Year(", "IF ", " THEN ", " ELSE ", " END",
          "VAR ", ":=", "[", "]", "#", "$", "@", "Chr(", "Ord(", "Trim(", "Memo", "\xC4", "\xDF"};
}

}  // namespace vdb::fuzz
