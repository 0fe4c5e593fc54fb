// The palette bitmaps of the registered components: one device-independent
// bitmap (the header, the 16-colour table and the pixel rows, without a
// file header, as a bitmap resource holds it) of 24 by 24 pixels with 4 bits
// per pixel, named after its class in lower case ("tvdbtable").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

// The resource name of the palette bitmap of `className`.
std::string PaletteBitmapName(const std::string& className);
// The bitmap of the component drawn with the letter `mark` (its pixels are
// ours: a frame in the package's colour, the component's mark inside).
std::vector<uint8_t> PaletteBitmap(char mark);

}  // namespace vdb
