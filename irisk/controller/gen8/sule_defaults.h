// The generation-8 layer's default records for a channel's statistics filter, as the filter
// takes them: its colour-space conversions, its colour histogram and its gamma, and the default
// statistics window.
#pragma once

#include <array>
#include <cstdint>

#include "irisk/controller/channel_info.h"

namespace irisk {

inline constexpr unsigned kStatCscBytes = 60;
inline constexpr unsigned kStatCsc2Bytes = 42;
inline constexpr unsigned kStatColorHistBytes = 60;
inline constexpr unsigned kStatGammaEntries = 257;

/// Little-endian words of the statistics filter's records.
extern const uint8_t kDefaultStatCsc[kStatCscBytes];
extern const uint8_t kDefaultStatCsc2[kStatCsc2Bytes];
extern const uint8_t kDefaultStatColorHist[kStatColorHistBytes];
/// Entry 0 = 0, entry 1 = 16, entry i = min(255, round(32 log2 i)).
const std::array<uint16_t, kStatGammaEntries>& DefaultStatGamma();

/// The base gamma that a reset loads into the noise/colour processing: 257 entries of the
/// ITU-R BT.709 transfer function, round(65280 f(i / 256)).
const std::array<uint16_t, kStatGammaEntries>& BaseGammaBt709();

/// The statistics window in thousandths of the frame, x, y, width, height: 90 % of each side,
/// centred, or the module's own shares where its hardware word C is 2.
void StatWindowDefault(const sDSCChannelInfo& info, uint16_t (&window)[4]);

}  // namespace irisk
