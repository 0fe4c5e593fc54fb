#include "engine/EngineStart.h"

#include "engine/api/VdbEngInternal.h"
#include "engine/language/BitArray.h"
#include "engine/language/Cgi.h"
#include "engine/language/EasyExec.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/ObjectModel.h"
#include "engine/language/SystemFunctions.h"
#include "engine/language/Formeln.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/Sort.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {
bool started = false;
}  // namespace

// Start order: string module, file layer, sort reserve, dates, declarations,
// in-memory text, record layer, CGI channels, object model, bit arrays,
// variable table, value stack and system functions, language, lock layer,
// index layer, links, formula columns and table creation, full text and HTML,
// cursors, and last the engine API. Modules are added here as they are built.
void StartEngine() {
  if (started) return;
  StartVdbString();
  StartLowFiles();
  StartSort();
  StartVdbDate();
  StartDeklarat();
  StartRamFiles();
  StartVdb01();
  StartCgi();
  StartBitArray();
  StartVdbVars();
  StartEasyExec();
  StartUserFunc();
  StartSysFuncs();
  StartVdb02();
  StartNetWare();
  StartVdb00();
  StartLinkFile();
  StartFormeln();
  StartVdb06();
  StartMakeIV();
  StartVdbFullText();
  StartVdbCursor();
  StartVdbEng();
  // The variable module sizes ': RECORD table' variables by the open table
  // of that name, which only the storage engine knows.
  VariableHooks.RecordTableSize = OpenTableRecordSize;
  started = true;
}

// Module ends in reverse order of their starts.
void StopEngine() {
  if (!started) return;
  VariableHooks.RecordTableSize = NoRecordTable;
  StopVdbEng();
  StopVdbCursor();
  StopSysFuncs();
  StopEasyExec();
  StopVdbVars();
  StopCgi();
  StopObjectModel();
  StopRamFiles();
  StopVdbString();
  started = false;
}

bool EngineStarted() { return started; }

}  // namespace vdb
