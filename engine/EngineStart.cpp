#include "engine/EngineStart.h"

#include "engine/language/BitArray.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

namespace {
bool started = false;
}  // namespace

// Start order: string module, file layer, sort reserve, dates, declarations,
// in-memory text, record layer, CGI channels, object model, variable table,
// value stack and system functions, language, lock layer, index layer, links,
// formula columns and table creation, full text and HTML, cursors, and last
// the engine API. Modules are added here as they are built.
void StartEngine() {
  if (started) return;
  StartDeklarat();
  StartBitArray();
  started = true;
}

void StopEngine() {
  if (!started) return;
  started = false;
}

bool EngineStarted() { return started; }

}  // namespace vdb
