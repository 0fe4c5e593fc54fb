// The registration of the components with the host: what the host's call
// of the package's VdbReg_Register puts on the palette page "VireoDB" and
// which component and property editors it pairs with them, in a fixed
// order (see VdbReg.cpp).
#pragma once

namespace vdb {

// The palette page of the components.
inline constexpr const char* kPalettePage = "VireoDB";

// Performs every registration, in order, into the host's current registry.
void RegisterVdbComponents();

}  // namespace vdb
