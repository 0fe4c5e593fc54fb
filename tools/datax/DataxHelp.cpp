/*
 * Supplies the two help texts of vdbdatax as tables of string views over literals, one entry per
 * printed line, and chooses between them by the level that -h set. Both tables are function-local
 * statics, built on the first call and kept to the end of the program.
 */
#include "tools/datax/DataxHelp.h"

namespace vdb::datax {

// Returns a reference, not a copy: the vector behind it lives as long as the program, so a caller
// may hold it across calls. Both declarations come before the return, so both tables are
// initialised on the first call whatever the level.
const std::vector<std::string_view>& HelpLines(int level) {
  // The syntax entry is two adjacent literals with no comma between them, so the compiler joins
  // them into one entry and the syntax prints as a single line.
  static const std::vector<std::string_view> kOverview = {
      "vdbDataX is a tool for importing and exporting records between VireoDB and",
      "other table formats. While importing into a VireoDB table always adds new rows,",
      "exporting from a VireoDB table creates a new file for the exported records.",
      "The syntax is:",
      "vdbdatax <SourceTable> <TargetTable> [-a<FieldAssignments>] [-c<FilterCondition>]"
      "[-f<TableFormat>] [-s<Separator>] [-q<Quote>] [-r<Columns>] [-m<Mode>] [-h<Level>]",
      "",
      "<SourceTable>     File name including extension of the table to export from",
      "<TargetTable>     File name including extension of the table to import to",
      "<FieldAssignment> Maps source fields to destination fields (import only):",
      "                  <destfld8>=<srcfld1>,<destfld3>=<srcfld2>,...",
      "<FilterCondition> Condition for records to be imported/exported, e.g:",
      "                  Date < 10/2/1999 and Name like 'Smi*'",
      "<TableFormat>     Table format of the non-VireoDB table. Formats available:",
      "                  dbase, sdf, vdb, mybase",
      "<Separator>       Separator character in text files, e.g: ; or ,",
      "<Quote>           Defines the character used to enclose strings in a text file.",
      "                  NOTE: Use -qd instead of -q\" and -qs instead of -q'.",
      "<Mode>            Transfer mode, VireoDB to VireoDB transfer only:",
      "                  a=append records to target, c=create new target table",
      "<Level>           Shows help text for the given level:",
      "                  1=overview, 2=extended syntax",
      "Type vdbDataX -h2 to get extended syntax help.",
  };
  // The quote hints match ParseOption, where -qd becomes a double quote, -qs a single quote, and
  // any other character is taken as it stands.
  static const std::vector<std::string_view> kExtended = {
      "Extended Syntax Help (type vdbDataX -h1 to see an overview):",
      "<FieldAssignment> determines which field from the source table is",
      "  used for a given field of the target table:",
      "  <TargetField>=<SourceField>,<TargetField>=<SourceField>,...",
      "  Target and source fields can be given by name or by number. Examples:",
      "  Name=LastName,DateOfBirth=Birth,Town=City",
      "  Name=$3,DateOfBirth=$2,Town=$1",
      "<FilterCondition> vireoDB search-condition that restricts the records to be",
      "  moved. Enclose this argument in double quotes. Examples:",
      "  \"-cName like 'Smi*'\", \"-cDateOfBirth > 1/1/1900\"",
      "<TableFormat> is the file type of the non-VireoDB table:",
      "  dbase      dBase file",
      "  sdf        text file, values separated by <Separator> and quoted by <Quote>",
      "  vdb        VireoDB database file",
      "  mybase     MyBase/XML file (export only)",
      "Set <Separator> to properly analyze the field values in a text file to",
      "  import. When exporting, Separator determines the separator character to",
      "  create for the output file. Separator is needed only for text files",
      "  i.e. if TableFormat is set to sdf.",
      "Set <Quote> to a value different from #0 to enclose strings in the exported",
      "  file. When importing, Quote is important to determine the correct values",
      "  for strings from the import file. Quote only matters when TableFormat is set",
      "   to sdf.",
      "<Columns> this option for text files exports or imports the first row as the",
      "  names of the table columns.",
  };
  // Only 2 picks the extended text. ParseOption stores 2 for -h2 and 1 for -h followed by anything
  // else, and 0 or any other value passed here also gets the overview.
  return level == 2 ? kExtended : kOverview;
}

}  // namespace vdb::datax
