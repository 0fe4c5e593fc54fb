// Routines behind the language's built-ins that move text between memo
// columns, text files and the procedure runner, and that link a blob column
// to a file: appending or replacing a memo from a file, writing a memo to a
// file, running a memo, a string array or a file as a program, and making a
// blob column refer to a file.
//
// Each works on the current record of an open table (its record buffer)
// and returns an engine error number (0 success), as stated. The procedure
// runner is the host's (ExecText); without it no program runs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/VdbText.h"

namespace vdb {

// The host's procedure runner: runs the program text of the list and
// returns an engine error number. Nothing in the engine sets it; the
// default runs nothing and answers 0.
using TExecTextProc = int16_t (*)(const TTextZeile* program);
extern TExecTextProc ExecText;
int16_t NoExecText(const TTextZeile* program);

// Appends the text file to (replace: replaces by it) the memo of column
// `column` of the current record and writes the record back. Lines longer
// than 200 characters are split; ansi: no code-page conversion; an empty
// file name reads as an empty file. 1 without a current record; 105 when
// another station edits the record; the file's read error; the memo
// store's error; else the record write's error.
int16_t ReadMemoFile(int8_t fileNo, uint16_t column, const std::string& fileName, uint16_t replace,
                     uint16_t ansi);
// Writes the memo of column `column` of the current record as a text file.
// 0 (a write error is not reported), 1 for no open table or no memo column.
int16_t WriteMemoFile(int8_t fileNo, uint16_t column, const std::string& fileName, bool ansi);

// Run a program through ExecText: the memo of a column of the current
// record (0 for an empty memo), the elements of a string array (44 for
// another variable; 0 after running), or a text file (lines up to 256
// characters; ansi when n is 0; the read error when it cannot be read).
int16_t ExecMemo(int8_t fileNo, uint16_t column);
int16_t ExecArray(uint16_t varNo);
int16_t ExecFile(const std::string& fileName, uint16_t n);

// Makes blob column `column` of the current record refer to the file (kind
// 0: by its extension) and writes the record back (its error into err).
// 105 without a current record or when another station edits the record;
// the blob layer's error as a positive number; else 0.
int16_t LinkBlobFile(int8_t fileNo, uint16_t column, const std::string& fileName, uint16_t kind,
                     int16_t& err);

}  // namespace vdb
