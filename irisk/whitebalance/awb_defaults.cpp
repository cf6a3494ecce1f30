#include "irisk/whitebalance/awb_defaults.h"

#include <array>

namespace irisk::awb_defaults {
namespace {

using Table256 = std::array<uint16_t, 256>;

/// A rising blend-weight table from its value at every eighth index: straight lines between the
/// samples (rounded down, so it never falls), up to 192 at `full` and 192 after.
constexpr Table256 TemporalTable(const uint16_t (&sample)[25], unsigned full) {
  Table256 t{};
  for (unsigned i = 0; i < 192; ++i) {
    const unsigned k = i / 8;
    t[i] = static_cast<uint16_t>(sample[k] + (sample[k + 1] - sample[k]) * (i - 8 * k) / 8);
  }
  for (unsigned i = 192; i < 256; ++i) {
    t[i] = i >= full
               ? 192
               : static_cast<uint16_t>(sample[24] + (192 - sample[24]) * (i - 192) / (full - 192));
  }
  return t;
}

constexpr uint16_t kLowLuxSamples[25] = {19,  21,  22,  24,  26,  29,  31,  35,  40,
                                         46,  56,  72,  89,  105, 122, 138, 152, 159,
                                         164, 169, 173, 178, 183, 188, 191};
constexpr uint16_t kHighLuxSamples[25] = {3,   3,   4,   4,   4,   5,   5,   6,   7,
                                          8,   18,  35,  54,  73,  92,  110, 126, 137,
                                          145, 153, 161, 169, 177, 185, 190};
constexpr Table256 kLow = TemporalTable(kLowLuxSamples, 195);
constexpr Table256 kHigh = TemporalTable(kHighLuxSamples, 196);
static_assert(kLow[195] == 192 && kLow[194] < 192 && kHigh[196] == 192 && kHigh[195] < 192);

using SkinTable = std::array<std::array<uint16_t, 4>, kAWBSkinToWhiteEntries>;

constexpr uint16_t Lerp(int a, int b, int i, int n) {
  return static_cast<uint16_t>(a + (b - a) * i / n);
}

// Our calibration of the face assist's skin-to-white table. Two rows of white points run between
// the end points that the tuning gives, their skin points between the given skins; the last sixty
// entries are a 6 x 10 lattice over the white region that ends at the given last entry, with the
// skin displaced by the mean of the given offsets (about +900 in x, +1200 in y).
constexpr SkinTable MakeSkinTable() {
  SkinTable t{};
  for (int i = 0; i < 13; ++i) {
    t[i] = {Lerp(4145, 2989, i, 12), Lerp(4313, 4211, i, 12), Lerp(5151, 3998, i, 12),
            Lerp(5637, 5550, i, 12)};
  }
  for (int i = 0; i < 33; ++i) {
    t[13 + i] = {Lerp(6362, 2102, i, 32), Lerp(4623, 4533, i, 32), Lerp(7115, 3115, i, 32),
                 Lerp(5747, 5660, i, 32)};
  }
  for (int i = 0; i < 59; ++i) {
    const int column = i % 10;
    const int row = i / 10;
    const uint16_t x = Lerp(6354, 2473, column, 9);
    const uint16_t y = Lerp(2471, 5483, row, 5);
    const uint16_t dx = Lerp(746, 1088, column, 9);
    t[46 + i] = {x, y, static_cast<uint16_t>(x + dx), static_cast<uint16_t>(y + 1200)};
  }
  t[105] = {2650, 5059, 3715, 6347};
  return t;
}
constexpr SkinTable kSkin = MakeSkinTable();

}  // namespace

const int16_t kProjectionPoint[kAWBProjectionPoints][2] = {
    {1977, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {1977, 2535},  // zone 0
    {2616, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {2616, 3185},  // zone 1
    {2616, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {2616, 3185},  // zone 2
    {2616, 5828}, {5481, 5828}, {5773, 3223}, {3711, 2364}, {2616, 3185},  // zone 3
    {2758, 5828}, {5050, 5828}, {5155, 3360}, {3711, 2364}, {2758, 3079},  // zone 4
    {3080, 4802}, {3260, 4802}, {3260, 4476}, {3170, 4476}, {3080, 4476},  // zone 5
};

const int16_t kDaylightProjectionPoint[kAWBProjectionPoints][2] = {
    {1974, 6288}, {5304, 6288}, {5304, 2605}, {3745, 2093}, {1974, 2978}, {2375, 5061},
    {4446, 5061}, {4446, 3645}, {4446, 3645}, {2375, 3645}, {2478, 5061}, {3991, 5061},
    {3991, 3645}, {3991, 3645}, {2478, 3645}, {2478, 5061}, {3329, 5061}, {3329, 3645},
    {3329, 3645}, {2478, 3645}, {2649, 5061}, {3329, 5061}, {3329, 3645}, {3329, 3645},
    {2649, 3645}, {3051, 4793}, {3228, 4793}, {3228, 4414}, {3140, 4414}, {3051, 4414},
};

const uint16_t kXToCCTLut[kAWBXToCCTEntries][3] = {
    {5809, 4795, 2500}, {5386, 4795, 2762}, {4808, 4803, 3192}, {4255, 4808, 3721},
    {3768, 4808, 4327}, {3364, 4803, 4997}, {3028, 4800, 5724}, {2757, 4797, 6500},
};

const int16_t kCCM2DCoef[6][9] = {
    {1348, 749, 278, 95, 713, -47, -622, -641, 590},
    {-2048, -700, -75, 760, -850, 656, 1288, 1550, -581},
    {-239, -354, -155, -69, 328, 351, 309, 26, -196},
    {1017, 219, 10, -494, 397, -601, -523, -617, 591},
    {172, 122, 49, -17, -50, -127, -154, -72, 78},
    {586, -147, -49, -427, 401, -392, -160, -254, 441},
};

const int16_t kZoneLux[kAWBLuxZones] = {1, 60, 400, 1500, 6400, 20000};
const int16_t kSnowSceneX[kAWBLuxZones] = {1920, 2230, 2230, 2230, 2477, 2930};
const uint16_t kTrimFilterV[13] = {0, 0, 0, 0, 0, 0, 0, 98, 49, 49, 24, 24, 12};
const uint16_t kTrimFilterH[3] = {64, 128, 64};
const uint16_t kTrimScaleProfile[32] = {0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                        0,   64,  128, 192, 256, 256, 256, 256, 256, 256, 256,
                                        256, 256, 256, 256, 256, 256, 256, 256, 256, 256};
const uint16_t kMixLightingXLoc[3] = {3224, 4799, 4381};
const int16_t kMixLightingCCM[9] = {1230, -309, 103, -206, 1385, -155, -111, 335, 800};
const sTuningCurvePoint kLowLightWPBlending = {3, {10, 20, 30}, {256, 256, 256}};
const sTuningCurvePoint kCCMStrengthCurve = {4, {5, 10, 30, 100}, {313, 341, 392, 455}};

const std::array<std::array<uint16_t, 4>, kAWBSkinToWhiteEntries> kSkinToWhiteLut = kSkin;
const std::array<uint16_t, 256> kTemporalLowLux = kLow;
const std::array<uint16_t, 256> kTemporalHighLux = kHigh;

}  // namespace irisk::awb_defaults
