// What the defective-pixel correction filter exchanges: the per-frame input record that algorithm
// control posts, and the settings buffer that the raw-processing block's driver reads. Gains are
// 8.8 fixed point (256 = 1x); white-balance gains are those of the frame's four colour channels.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr unsigned kDpcColourChannels = 4;
inline constexpr unsigned kDpcNoiseLevels = 5;
inline constexpr unsigned kDpcCoefficients = 32;
inline constexpr unsigned kDpcOutputDefects = 512;
inline constexpr unsigned kDpcSuleLevels = 33;
inline constexpr unsigned kDpcSuleSets = 2;
inline constexpr unsigned kDpcSuleSetCoefficients = 24;  // three groups of eight
inline constexpr unsigned kDpcSuleHalves = 2;  // of a set, as a colour channel's coefficients
inline constexpr unsigned kDpcSuleHalfCoefficients = kDpcSuleSetCoefficients / kDpcSuleHalves;

/// The frame's parameters, after the input record's first 16,384 bytes.
struct sDpcFrameParams {
  uint32_t reported0;  // kept for the per-frame query, with the two below
  uint32_t lux;        // only the low 16 bits count
  uint32_t reported1;
  uint32_t exposure;  // the mode rule's fifth value, microseconds
  uint32_t reported2;
  uint16_t gain[3];
  uint16_t gainWord;  // 8.8; scales the second gain for the noise query
  uint32_t frameNumber;
  uint32_t reserved32;
  uint16_t whiteBalance[kDpcColourChannels];
  uint16_t reserved44;
  uint8_t flags;  // bit 0 doubles the third gain of sensor 553; also the noise query's key flag
  uint8_t secondaryNoise;  // the sensor's secondary noise model
  uint8_t quarterDigital;  // the noise query's quarter digital gain
  uint8_t reserved49;
  uint16_t reserved50;
  uint32_t sensorId;
  uint32_t mode;
};
ASSERT_OFFSET(sDpcFrameParams, lux, 4);
ASSERT_OFFSET(sDpcFrameParams, reported2, 16);
ASSERT_OFFSET(sDpcFrameParams, gain, 20);
ASSERT_OFFSET(sDpcFrameParams, frameNumber, 28);
ASSERT_OFFSET(sDpcFrameParams, whiteBalance, 36);
ASSERT_OFFSET(sDpcFrameParams, flags, 46);
ASSERT_OFFSET(sDpcFrameParams, sensorId, 52);
ASSERT_OFFSET(sDpcFrameParams, mode, 56);
ASSERT_SIZE(sDpcFrameParams, 60);

/// The payload of the filter's input buffer ("VFlowDPCStat", 16,444 bytes).
struct sDpcInput {
  uint8_t reserved[16384];
  sDpcFrameParams params;
};
ASSERT_SIZE(sDpcInput, 16444);

/// The raw-processing block's settings of its defective-pixel correction. The tables hold one row
/// of five noise levels for each colour channel.
struct sRawProcDPCSettings {
  uint32_t staticDefectCount;  // entries of the list before it
  uint32_t control;
  uint32_t maxDynamicCount;
  uint16_t dynamic0[kDpcColourChannels][kDpcNoiseLevels];
  uint16_t dynamic1[kDpcColourChannels][kDpcNoiseLevels];
  uint16_t despeckle0[kDpcColourChannels][kDpcNoiseLevels];
  uint16_t despeckle1[kDpcColourChannels][kDpcNoiseLevels];
  uint8_t maxEdge[kDpcColourChannels];
  uint8_t maxCorner[kDpcColourChannels];
  uint8_t maxCentre[kDpcColourChannels];
  uint16_t reserved184[4];  // written 0xFFFF
  int16_t coefficients[kDpcCoefficients];
};
ASSERT_OFFSET(sRawProcDPCSettings, dynamic0, 12);
ASSERT_OFFSET(sRawProcDPCSettings, dynamic1, 52);
ASSERT_OFFSET(sRawProcDPCSettings, despeckle0, 92);
ASSERT_OFFSET(sRawProcDPCSettings, despeckle1, 132);
ASSERT_OFFSET(sRawProcDPCSettings, maxEdge, 172);
ASSERT_OFFSET(sRawProcDPCSettings, maxCorner, 176);
ASSERT_OFFSET(sRawProcDPCSettings, maxCentre, 180);
ASSERT_OFFSET(sRawProcDPCSettings, reserved184, 184);
ASSERT_OFFSET(sRawProcDPCSettings, coefficients, 192);
ASSERT_SIZE(sRawProcDPCSettings, 256);

/// The filter's settings buffer, as it goes to the raw-processing block's driver.
struct sDpcOutput {
  uint32_t staticDefects[kDpcOutputDefects];  // in the order in which they were given
  uint16_t knob;                              // the brightness knob for the frame's lux
  uint16_t reserved2050;
  sRawProcDPCSettings settings;
  uint32_t frameNumber;  // the input's + 1; 0 for an input of -2
};
ASSERT_OFFSET(sDpcOutput, knob, 2048);
ASSERT_OFFSET(sDpcOutput, settings, 2052);
ASSERT_OFFSET(sDpcOutput, frameNumber, 2308);
ASSERT_SIZE(sDpcOutput, 2312);

/// The newer block's settings of its defective-pixel correction: seven tables of 33 noise levels
/// for each colour channel (their roles are the block's), three per-channel bytes, and the
/// correction coefficients of each colour channel in two halves of twelve, read as 12-bit values.
/// Which coefficients go to which channel, and that the tuning's mode byte rides in the third
/// per-channel byte, is ours.
struct sRawProcDPCSuleSettings {
  uint32_t staticDefectCount;
  uint32_t control;
  uint32_t secondWord;
  uint16_t threshold0[kDpcColourChannels][kDpcSuleLevels];
  uint16_t threshold1[kDpcColourChannels][kDpcSuleLevels];
  uint16_t threshold2[kDpcColourChannels][kDpcSuleLevels];
  uint16_t threshold3[kDpcColourChannels][kDpcSuleLevels];
  uint16_t threshold4[kDpcColourChannels][kDpcSuleLevels];
  uint16_t threshold5[kDpcColourChannels][kDpcSuleLevels];
  uint8_t maxEdge[kDpcColourChannels];
  uint8_t maxCorner[kDpcColourChannels];
  uint8_t tuningMode[kDpcColourChannels];  // the tuning's mode byte, once for each channel
  uint16_t reserved1608[4];                // written 0xFFFF
  int16_t correction[kDpcColourChannels][kDpcSuleHalves][kDpcSuleHalfCoefficients];
  uint16_t threshold6[kDpcColourChannels][kDpcSuleLevels];  // 0xFFFF on the three darkest levels
  uint8_t modes[6];  // four-bit modes of the block, 0x0F each
  uint8_t level;     // 16
  uint8_t reserved2079;
};
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold0, 12);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold1, 276);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold2, 540);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold3, 804);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold4, 1068);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold5, 1332);
ASSERT_OFFSET(sRawProcDPCSuleSettings, maxEdge, 1596);
ASSERT_OFFSET(sRawProcDPCSuleSettings, maxCorner, 1600);
ASSERT_OFFSET(sRawProcDPCSuleSettings, tuningMode, 1604);
ASSERT_OFFSET(sRawProcDPCSuleSettings, reserved1608, 1608);
ASSERT_OFFSET(sRawProcDPCSuleSettings, correction, 1616);
ASSERT_OFFSET(sRawProcDPCSuleSettings, threshold6, 1808);
ASSERT_OFFSET(sRawProcDPCSuleSettings, modes, 2072);
ASSERT_OFFSET(sRawProcDPCSuleSettings, level, 2078);
ASSERT_SIZE(sRawProcDPCSuleSettings, 2080);

/// The newer filter's settings buffer.
struct sDpcSuleOutput {
  uint32_t staticDefects[kDpcOutputDefects];
  uint32_t reserved2048;
  sRawProcDPCSuleSettings settings;
  uint32_t frameNumber;
};
ASSERT_OFFSET(sDpcSuleOutput, settings, 2052);
ASSERT_OFFSET(sDpcSuleOutput, frameNumber, 4132);
ASSERT_SIZE(sDpcSuleOutput, 4136);

}  // namespace irisk
