// The white-balance result of a frame, `sAWBMetaData` (the payload of the white-balance filter's
// output buffer), and the matched settings for another camera of a group, `sSlaveCameraAWBParam`.
// Fields lie in the order in which the engine writes them; gaps are bytes that nobody writes.
// Gains are Q12 (4096 = 1.0) unless a comment says otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/layout.h"

namespace irisk {

/// What the master camera's engine computes for another camera so that both render its white point.
struct sSlaveCameraAWBParam {
  uint16_t calibrationGainR;  // Q14, the slave's colour calibration at the matched temperature
  uint16_t calibrationGainB;
  uint32_t cct;      // kelvin
  uint32_t gain[3];  // R, G, B, each 2048 to 65535
  uint32_t calibratedGain[3];
  int32_t ccm[9];  // Q12, in the engine's output colour space
  uint8_t valid;   // computed this frame
  uint8_t reserved0[3];
  uint64_t camera;  // camera index of the entry
  float x;          // matched white point in the slave's histogram coordinates
  float y;
  float detection;  // the master's photometer detection weight
  uint32_t reserved1;
};
ASSERT_OFFSET(sSlaveCameraAWBParam, gain, 8);
ASSERT_OFFSET(sSlaveCameraAWBParam, ccm, 32);
ASSERT_OFFSET(sSlaveCameraAWBParam, valid, 68);
ASSERT_OFFSET(sSlaveCameraAWBParam, camera, 72);
ASSERT_OFFSET(sSlaveCameraAWBParam, detection, 88);
ASSERT_SIZE(sSlaveCameraAWBParam, 96);

inline constexpr unsigned kAWBSlaveCameras = 6;  // one entry per camera index

/// Four gains that follow a byte without padding.
struct PACKED sAWBUnalignedGains {
  uint16_t value[4];
};
ASSERT_SIZE(sAWBUnalignedGains, 8);

/// A 3 x 3 matrix, row-major, low 16 bits of each element, that follows a byte without padding.
struct PACKED sAWBUnalignedMatrix {
  uint16_t value[9];
};
ASSERT_SIZE(sAWBUnalignedMatrix, 18);

/// The one-frame white point (no temporal filtering) that the derived engine adds.
struct sAWBOneFrameBlock {
  uint16_t gain[4];            // R, 4096, 4096, B
  uint16_t calibratedGain[4];  // R', 4096, 4096, B'
  uint16_t normalisedGain[4];
  uint16_t ratio;
  uint16_t unity;  // 0x4000
  uint32_t k;
  uint16_t calR;
  uint16_t calB;
  uint16_t ccm[9];
};
ASSERT_OFFSET(sAWBOneFrameBlock, k, 28);
ASSERT_SIZE(sAWBOneFrameBlock, 56);

struct sAWBMetaData {
  uint8_t resultFlag;
  uint8_t suspended;
  uint16_t engineStamp;  // 5 when the engine wrote the record
  uint8_t reserved0[2];
  uint16_t wbGain[4];          // R, Gr, Gb, B
  uint16_t calibratedGain[4];  // R', G', G', B'
  uint16_t normalisedGain[4];
  uint8_t reserved1[6];
  uint16_t gainSpread;
  uint16_t unity;  // 16384
  uint32_t manualGainTag;
  uint32_t manualCCTTag;
  sSlaveCameraAWBParam slave[kAWBSlaveCameras];
  uint8_t reserved2[12];
  uint32_t rgbColorspace;
  uint8_t spatialOrSynced;      // 1 when the spatial CCM is on or the frame is synchronised
  sAWBUnalignedGains skinGain;  // skin-only gains R', G, G, B'
  uint8_t syncedFrame;
  uint8_t reserved3[2];
  uint32_t flashWeight;
  uint16_t flashGain[4];    // written only for a synchronised frame
  uint8_t sharedSection;    // the engine received a host section
  sAWBUnalignedMatrix ccm;  // in the output colour space
  uint8_t reserved4;
  uint32_t cct;
  uint16_t displayCCT;
  uint16_t calR;  // Q14
  uint16_t calB;
  uint16_t stable;
  uint8_t lowStatsDecided;
  uint8_t reserved5;
  uint16_t resetFlag;
  uint16_t wbGainRGB[3];
  uint8_t reserved6[2];
  uint32_t sceneLux[3];  // mean, lower quartile, upper quartile
  uint8_t reserved7[4];
  uint32_t flashLevel[3];
  uint32_t rawHistMean[4];
  uint16_t externalWP;
  int16_t auxRatioB;  // x 256
  int16_t auxRatioA;
  uint16_t faceStatus;
  uint32_t faceAppliedStrength;  // x 256
  uint32_t mainFace[4];
  uint16_t grayWorldGain[3];
  uint16_t cctRGB[3];
  uint16_t frameFlags;  // bits 0-7 frame number, 8-15 flag fields of the frame's metadata
  uint8_t reserved8[2];
  uint32_t reportValue[2];  // x 4096
  uint8_t zero0;
  uint8_t reserved9[3];
  uint32_t metaFrameNumber;  // the frame's number, when its metadata is attached
  uint8_t zero1;
  uint8_t reserved10[3];
  uint32_t frameNumber;
  uint16_t hostCalibration[4];  // R at 2500 K, B at 2500 K, R at 5000 K, B at 5000 K
  uint32_t syncWord;
  uint8_t syncFlag;
  uint8_t oneFrameValid;
  uint8_t reserved11[6];
  sAWBOneFrameBlock oneFrame;
  uint8_t reserved12[14];
  uint8_t metaBytes[2];  // copied from the frame's metadata
};
ASSERT_OFFSET(sAWBMetaData, wbGain, 6);
ASSERT_OFFSET(sAWBMetaData, gainSpread, 36);
ASSERT_OFFSET(sAWBMetaData, slave, 48);
ASSERT_OFFSET(sAWBMetaData, rgbColorspace, 636);
ASSERT_OFFSET(sAWBMetaData, skinGain, 641);
ASSERT_OFFSET(sAWBMetaData, syncedFrame, 649);
ASSERT_OFFSET(sAWBMetaData, ccm, 665);
ASSERT_OFFSET(sAWBMetaData, cct, 684);
ASSERT_OFFSET(sAWBMetaData, sceneLux, 708);
ASSERT_OFFSET(sAWBMetaData, frameFlags, 792);
ASSERT_OFFSET(sAWBMetaData, frameNumber, 816);
ASSERT_OFFSET(sAWBMetaData, syncWord, 828);
ASSERT_OFFSET(sAWBMetaData, oneFrameValid, 833);
ASSERT_OFFSET(sAWBMetaData, oneFrame, 840);
ASSERT_OFFSET(sAWBMetaData, metaBytes, 910);
ASSERT_SIZE(sAWBMetaData, 912);

/// Gives a frame's record `ccm` the white balance's matrix, the one that the colour processing
/// applies to the frame. A result without a matrix (every element 0) leaves the record's as it was:
/// the engine is never given a matrix of zeros.
inline void ColourMatrixTake(const sAWBUnalignedMatrix& matrix, int16_t (&ccm)[9]) {
  uint16_t elements[9];
  std::memcpy(elements, matrix.value, sizeof elements);
  if (std::all_of(std::begin(elements), std::end(elements), [](uint16_t e) { return e == 0; })) {
    return;
  }
  std::memcpy(ccm, elements, sizeof ccm);
}

}  // namespace irisk
