// The one engine start call. Every engine module has a start function that
// sets up its process-wide state (and fills the hooks it owns in other
// modules); StartEngine runs them once, in dependency order, before a
// program's own code uses the engine. StopEngine runs the module ends in the
// reverse order. Neither closes tables nor deletes files.
#pragma once

namespace vdb {

// Runs every module start once; later calls do nothing.
void StartEngine();
// Runs the module ends in reverse order; the engine may be started again.
void StopEngine();
// True between StartEngine and StopEngine.
bool EngineStarted();

}  // namespace vdb
