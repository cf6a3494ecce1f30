// The host metadata of a frame, `sCIspMetaDataShared`: a 272-byte header, then up to 63 sections at
// the offsets that the header lists. Every frame that leaves the ISP carries one; the host sends
// one with a raw frame to reprocess, and replay reads stored ones back. Little-endian throughout.
//
// Sections are numbered 0 to 62, and the offset of section k is header word k + 5, at byte
// 20 + 4k. Some callers count header words instead (the frame description is then "word 5"):
// convert with `HostMetaSectionOfWord` and never mix the two.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr uint16_t kHostMetaVersion = 3201;
inline constexpr unsigned kHostMetaSections = 63;
inline constexpr unsigned kHostMetaHeaderBytes = 272;
inline constexpr unsigned kHostMetaFirstSectionWord = 5;

struct sCIspMetaDataShared {
  uint16_t version;       // kHostMetaVersion; older buffers are upgraded in place
  uint16_t chipId;        // low 16 bits of the chip identifier
  uint32_t frameTimeLow;  // frame start, ISP timer ticks
  uint32_t frameTimeHigh;
  uint32_t frameCount;    // at RVSync, the frame number
  uint32_t sectionCount;  // kHostMetaSections; 0 when the filter has no image sensor
  uint32_t sectionOffset[kHostMetaSections];  // from the start of the buffer; 0: absent
};
ASSERT_OFFSET(sCIspMetaDataShared, chipId, 2);
ASSERT_OFFSET(sCIspMetaDataShared, frameTimeLow, 4);
ASSERT_OFFSET(sCIspMetaDataShared, frameTimeHigh, 8);
ASSERT_OFFSET(sCIspMetaDataShared, frameCount, 12);
ASSERT_OFFSET(sCIspMetaDataShared, sectionCount, 16);
ASSERT_OFFSET(sCIspMetaDataShared, sectionOffset, 20);
ASSERT_SIZE(sCIspMetaDataShared, kHostMetaHeaderBytes);

/// The sections whose role is known. The others have only their number.
enum eHostMetaSection : unsigned {
  kHostMetaInput = 0,      // frame description, `sCIspMetaDataSharedInput`
  kHostMetaGeometry = 1,   // sizes, crop, and the histogram record at byte 8
  kHostMetaExposure = 2,   // `sCIspMetaDataSharedAE`
  kHostMetaFocus = 3,      // `sCIspMetaDataSharedAF`
  kHostMetaColour = 4,     // `sCIspMetaDataSharedAWB`: white balance and colour calibration
  kHostMetaToneCurve = 5,  // `sCIspMetaDataSharedToneCurve`
  kHostMetaLtmGrid = 6,
  kHostMetaRawProcessing = 7,  // raw processing and white balance, with the reprocessing subset
  kHostMetaProcessState = 8,
  kHostMetaNoise = 9,
  kHostMetaStatistics = 11,  // an embedded statistics block; its size is the largest statistics
  kHostMetaLensDebug = 12,
  kHostMetaStabilisation = 13,
  kHostMetaLocalHistogram = 15,  // `sCIspMetaDataSharedLocalHistogram`
  kHostMetaVisionReport = 16,
  kHostMetaCalibration = 18,
  kHostMetaLtmStatistics = 19,
  kHostMetaWarpMatrices = 20,
  kHostMetaMotion = 21,
  // The statistics filters test this section's header word as their DMA-information flag: it is
  // non-zero while the section is listed.
  kHostMetaLensControl = 23,
  // The same section as the DMA drivers see it: `sCIspMetaDataSharedDMAConfig`, one entry for each
  // buffer that a DMA wrote for this frame (header byte 112).
  kHostMetaDmaConfig = 23,
  kHostMetaSideBand = 26,  // `sCIspMetaDataSharedSideBand`
  kHostMetaKeypoints = 27,
  kHostMetaProjector = 28,
  kHostMetaScaledCalibration = 30,
  kHostMetaDepthAid = 32,
  kHostMetaPower = 33,          // `sCIspMetaDataSharedPower`
  kHostMetaSlaves = 34,         // `sCIspMetaDataSharedSlaves`, in the master camera's buffer
  kHostMetaFaceDetection = 35,  // `sCIspMetaDataSharedFDDCN`
  kHostMetaFaceDebug = 38,
  kHostMetaAttention = 40,
  kHostMetaEventRing = 43,
  kHostMetaDepth = 44,
  kHostMetaFocusDebug = 45,   // `sCIspMetaDataSharedCBAFDebug`, the contrast-focus debug record
  kHostMetaCheckValues = 47,  // `sCIspMetaDataSharedCRC`, one entry per section
  kHostMetaTiming = 48,
  kHostMetaSecondaryExposure = 54,  // `sCIspMetaDataSharedSifr`
  kHostMetaFocusPixels = 55,        // `sCIspMetaDataSharedFocusPixelDescriptor`
  kHostMetaSplitPd = 59,            // `sCIspMetaDataSharedSplitPD`
  kHostMetaToneStatistics = 60,     // `sCIspMetaDataSharedCTMStats`
  kHostMetaBlurFocusDebug = 61,     // `sCIspMetaDataSharedBlurAFDebug`
};

/// The header word that holds a section's offset, and back.
constexpr unsigned HostMetaHeaderWord(unsigned section) {
  return section + kHostMetaFirstSectionWord;
}
constexpr unsigned HostMetaSectionOfWord(unsigned word) { return word - kHostMetaFirstSectionWord; }
constexpr unsigned HostMetaHeaderByte(unsigned section) { return 4 * HostMetaHeaderWord(section); }

/// The size of each section in bytes. 0 marks a size that its producer sets: the statistics
/// section's is the largest statistics size, and nothing sizes section 62.
inline constexpr uint32_t kHostMetaSectionBytes[kHostMetaSections] = {
    760,  4280,   5264,    3652,  876,   24,     24,       396,   772,    188,     // 0-9
    4,    0,      2048,    54888, 32840, 6156,   65540,    16388, 64,     35900,   // 10-19
    1736, 11008,  4144,    644,   9236,  61208,  786600,   33012, 116,    456,     // 20-29
    96,   1024,   1453212, 44,    1252,  10032,  4212,     1036,  148024, 695440,  // 30-39
    1788, 246036, 2945604, 3848,  452,   132608, 10033888, 252,   24,     32,      // 40-49
    44,   100,    16,      16,    40,    204,    6124,     2064,  8232,   64,      // 50-59
    1028, 48284,  0,                                                               // 60-62
};

/// Which sections a producer switches on by default; 11, 28 and 33 depend on the set-up.
constexpr bool HostMetaSectionOnByDefault(unsigned section) {
  return section <= 10 || section == 29;
}

}  // namespace irisk
