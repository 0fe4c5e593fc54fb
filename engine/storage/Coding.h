// The engine's little-endian byte codec, for the engine's own units: it is
// public and lives in engine/api/VdbCoding.h.
#pragma once

#include "engine/api/VdbCoding.h"
