#include "design/package/PaletteBitmaps.h"

#include <cctype>

#include "engine/api/VdbCoding.h"

namespace vdb {

namespace {

constexpr int kSize = 24;                     // pixels, square
constexpr int kHeaderSize = 40;               // BITMAPINFOHEADER
constexpr int kColours = 16;                  // 4 bits per pixel
constexpr int kRowBytes = (kSize * 4 + 31) / 32 * 4;  // rows padded to 4 bytes
constexpr int kBitsOffset = kHeaderSize + kColours * 4;

// The standard 16-colour palette (blue, green, red, reserved).
constexpr uint8_t kPalette[kColours][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},    {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
constexpr uint8_t kBackground = 7;  // light grey: the palette's face
constexpr uint8_t kFrame = 4;       // dark blue
constexpr uint8_t kInk = 15;        // white

// 5x7 glyphs of the marks, one byte per row, bit 4 the leftmost pixel.
const uint8_t* Glyph(char mark) {
  static constexpr uint8_t kT[7] = {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
  static constexpr uint8_t kQ[7] = {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D};
  static constexpr uint8_t kD[7] = {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E};
  static constexpr uint8_t kE[7] = {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
  static constexpr uint8_t kB[7] = {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E};
  switch (std::toupper(static_cast<unsigned char>(mark))) {
    case 'T': return kT;
    case 'Q': return kQ;
    case 'D': return kD;
    case 'E': return kE;
    default: return kB;
  }
}

}  // namespace

std::string PaletteBitmapName(const std::string& className) {
  std::string name = className;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::vector<uint8_t> PaletteBitmap(char mark) {
  std::vector<uint8_t> dib(kBitsOffset + kRowBytes * kSize, 0);
  uint8_t* p = dib.data();
  EncodeFixed32(p + 0, kHeaderSize);
  EncodeInt32(p + 4, kSize);   // width
  EncodeInt32(p + 8, kSize);   // height: positive, rows bottom-up
  EncodeFixed16(p + 12, 1);    // planes
  EncodeFixed16(p + 14, 4);    // bits per pixel
  EncodeFixed32(p + 16, 0);    // no compression
  EncodeFixed32(p + 20, kRowBytes * kSize);
  EncodeInt32(p + 24, 0);      // resolution: not given
  EncodeInt32(p + 28, 0);
  EncodeFixed32(p + 32, kColours);
  EncodeFixed32(p + 36, 0);    // all colours matter
  for (int i = 0; i < kColours; ++i) {
    p[kHeaderSize + i * 4 + 0] = kPalette[i][0];
    p[kHeaderSize + i * 4 + 1] = kPalette[i][1];
    p[kHeaderSize + i * 4 + 2] = kPalette[i][2];
  }
  const uint8_t* glyph = Glyph(mark);
  for (int y = 0; y < kSize; ++y) {      // y counts from the top
    uint8_t* row = p + kBitsOffset + (kSize - 1 - y) * kRowBytes;
    for (int x = 0; x < kSize; ++x) {
      uint8_t colour = kBackground;
      if (x >= 2 && x <= 21 && y >= 2 && y <= 21) {
        colour = kFrame;
        // The mark, each glyph pixel drawn 2x2, centred.
        const int gx = (x - 7) / 2;
        const int gy = (y - 5) / 2;
        if (x >= 7 && y >= 5 && gx < 5 && gy < 7 && (glyph[gy] & (0x10 >> gx)) != 0) colour = kInk;
      }
      row[x / 2] |= static_cast<uint8_t>((x % 2 == 0) ? colour << 4 : colour);
    }
  }
  return dib;
}

}  // namespace vdb
