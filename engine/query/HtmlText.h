// Conversions between plain text and HTML: one line of HTML to plain text
// (tags dropped, character entities decoded), the same for every line of a
// memo column, plain text to HTML (characters written as entities), and a
// memo column written out as an HTML file with its base address, text
// colour, background picture and image sources rewritten.
//
// Texts are bytes of Windows-1252 throughout; no code page is converted.
// The routines keep their state in locals and take the table they work on
// as a parameter; the language reaches them through its procedure variables
// (Vdb02Builtins.h), which StartVdbFullText fills.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb::fts {

// Replaces text by its plain-text form: "<" up to and including the next
// ">" is dropped (the rest of the text when none follows); "&" that is not
// the last character and not followed by a blank starts an entity whose
// name runs to the next ";" (consumed) or the end of the text. A decoded
// entity is put in its place and not looked at again; an unrecognised one
// (decoded as "?") stays as "&", its name and ";". Other characters stay.
void ConvLine(std::string& text);

// Converts every line of the memo in column colNo of the record buffer of
// open table fileNo with ConvLine (a changed line keeps its first 255
// characters). Only when a line changed is the memo stored again and the
// record buffer written as the table's current record. No memo: nothing.
void ConvMemo(int8_t fileNo, uint16_t colNo);

// Replaces text by its HTML form: a character among the first 255 of keep
// stays, any other is written in the HTML form of the CGI module
// (CharToHtml: named entities, numeric ones above 127).
void ToHTML(std::string& text, const std::string& keep);

// Writes the memo in column colNo of the record buffer of open table fileNo
// as the file fileName: a BASE element with the base of baseAddress (up to
// and including its third "/", else baseAddress and "/"), then the memo's
// text (hard line ends as CR LF, soft breaks as a blank, one blank at the
// end) with the TEXT colour of the BODY element set to black unless its
// background is black, its BACKGROUND set to backgroundAddress, and the SRC
// of the first IMG elements' attribute set to imageAddress. Without a memo
// the file is left empty. Result 0 when the file was written, 1 when it
// could not be created or written.
uint16_t Memo2Html(int8_t fileNo, uint16_t colNo, const std::string& fileName,
                   const std::string& baseAddress, const std::string& imageAddress,
                   const std::string& backgroundAddress);

// The base that Memo2Html writes for an address.
std::string HtmlBase(const std::string& address);

}  // namespace vdb::fts
