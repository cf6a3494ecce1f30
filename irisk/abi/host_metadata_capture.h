// The host metadata's smaller sections: local histogram, projector, power, slave cameras, check
// values, the secondary exposure and the split phase-detection readout.
// Each record spans its whole section; bytes that another component fills, or that nobody fills,
// are `reserved` spans, and a writer leaves them as the previous user left them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"

namespace irisk {

/// Section 15, the local histogram, written by the statistics filters.
struct sCIspMetaDataSharedLocalHistogram {
  uint16_t header[6];
  uint8_t data[6144];
};
ASSERT_OFFSET(sCIspMetaDataSharedLocalHistogram, data, 12);
ASSERT_SIZE(sCIspMetaDataSharedLocalHistogram, 6156);

/// Section 33, power and temperature.
struct sCIspMetaDataSharedPower {
  uint16_t kind;           // with `valid`, the word 0x11000 when the reading succeeded
  uint16_t valid;          // 0 when it failed or there is no power supply
  uint32_t frameTime[2];   // low, high
  int32_t temperature[4];  // x 32
  int32_t power[4];        // x 10000
};
ASSERT_OFFSET(sCIspMetaDataSharedPower, valid, 2);
ASSERT_OFFSET(sCIspMetaDataSharedPower, temperature, 12);
ASSERT_OFFSET(sCIspMetaDataSharedPower, power, 28);
ASSERT_SIZE(sCIspMetaDataSharedPower, 44);

/// Section 34: a slave camera's values, copied into the master camera's buffer.
struct sCIspMetaDataSharedSlave {
  uint16_t one;  // 1
  uint16_t pedestalGain;
  uint32_t input520;  // the slave's frame-description words at 520 and 592
  uint32_t input592;
  uint32_t modeTiming[4];  // at 360, 348, 352 and 356
  uint32_t input420;
  uint32_t rawSize;  // width and height
  uint32_t modeTiming364;
  uint16_t outputWidth;  // of the back-end scaler the slave's pass uses
  uint16_t outputHeight;
  uint16_t geometry4;  // section 2 values
  uint16_t geometry5252;
  uint16_t geometry8;
  uint8_t masterMode;  // 1 when the slave camera's mode is 0
  uint8_t flashLevel;
  uint32_t exposureTime;
  uint16_t markerValue;
  uint16_t geometry588;
  uint32_t exposureValue[3];  // section 2 bytes 28, 584, 36
  uint32_t focus2728;         // section 3 values
  uint32_t masterGeometry16;  // the master's own section 2 byte 16
  uint16_t lensPosition;
  uint16_t reserved0;
  uint32_t focus2736;
  uint32_t focus3360;
  uint8_t focus3364[24];
  uint32_t input524[5];  // at 524, 528, 612, 616 and 428
  uint16_t reserved1;
  uint8_t focus440[32];
  uint16_t reserved2;
  uint32_t input636;
  uint16_t dacPosition;
  uint16_t reserved3;
  uint32_t focus2748;
  uint8_t section51[100];  // when absent, byte 186 of this record is 0
  uint8_t section50[44];
  uint8_t section49[32];
  uint8_t section54[40];
  uint8_t input749;
  uint8_t captureFrameType;
  uint16_t channel;
  uint32_t geometry5252Word;
  uint32_t pinholeFocalLength;
  uint8_t pinholeValid;
  uint8_t reserved4[3];
};
ASSERT_OFFSET(sCIspMetaDataSharedSlave, outputWidth, 40);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, masterMode, 50);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, exposureTime, 52);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, focus2728, 72);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, lensPosition, 80);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, focus3364, 92);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, input524, 116);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, focus440, 138);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, input636, 172);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, dacPosition, 176);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, focus2748, 180);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, section51, 184);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, section50, 284);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, section49, 328);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, section54, 360);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, input749, 400);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, channel, 402);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, geometry5252Word, 404);
ASSERT_OFFSET(sCIspMetaDataSharedSlave, pinholeValid, 412);
ASSERT_SIZE(sCIspMetaDataSharedSlave, 416);

// Three records fill the 1252-byte section before its count: a fourth would cover the count and
// pass the section's end, so the table holds three.
inline constexpr unsigned kHostMetaSlaveRecords = 3;

struct sCIspMetaDataSharedSlaves {
  sCIspMetaDataSharedSlave slave[kHostMetaSlaveRecords];
  uint32_t count;
};
ASSERT_OFFSET(sCIspMetaDataSharedSlaves, count, 1248);
ASSERT_SIZE(sCIspMetaDataSharedSlaves, 1252);

/// Section 47, one check value per section.
struct sCIspMetaDataSharedCRC {
  struct sEntry {
    uint16_t check;
    uint16_t length;
  } entry[kHostMetaSections];
};
ASSERT_SIZE(sCIspMetaDataSharedCRC, 252);

/// Section 54, the secondary exposure.
struct sCIspMetaDataSharedSifr {
  uint16_t sifrInput;
  // The capture filter's normalisation switch; algorithm control later stores its extra-gain flag
  // in the same word, and the host sees the later value.
  uint16_t wbGainsNormalised;
  uint32_t startTime[2];  // frame start + line time x budget; low, high
  uint32_t exposureTimeUs;
  uint16_t analogGain;
  uint16_t totalDigitalGain;  // pedestalGain x sifrIspGain / 256
  uint16_t digitalGain;
  uint16_t wbRatio;        // 4096 unless the gains are normalised
  uint16_t exposureRatio;  // x 1024 against the primary; 0xFFFF when that is 0
  uint8_t reserved0[10];
  uint32_t totalDigitalGain32;
};
ASSERT_OFFSET(sCIspMetaDataSharedSifr, startTime, 4);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, exposureTimeUs, 12);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, analogGain, 16);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, digitalGain, 20);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, wbRatio, 22);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, exposureRatio, 24);
ASSERT_OFFSET(sCIspMetaDataSharedSifr, totalDigitalGain32, 36);
ASSERT_SIZE(sCIspMetaDataSharedSifr, 40);

/// Section 59, the split phase-detection readout.
struct sCIspMetaDataSharedSplitPD {
  uint8_t reserved0[8];
  uint32_t one;  // 1
  uint32_t descriptor;
  int16_t kind;
  uint16_t rowStride;
  uint32_t region[4];  // x, y, width, height
  uint8_t descriptorBytes[2];
  uint8_t enabled;  // the frame's split readout switch
  uint8_t reserved1[25];
};
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, one, 8);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, descriptor, 12);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, kind, 16);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, rowStride, 18);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, region, 20);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, descriptorBytes, 36);
ASSERT_OFFSET(sCIspMetaDataSharedSplitPD, enabled, 38);
ASSERT_SIZE(sCIspMetaDataSharedSplitPD, 64);

/// Section 28, the projector's. A projector camera writes it at each frame: the error pass the
/// throttle and error words, the full pass the rest. A time-of-flight camera writes only its tag
/// (`magic` 0x100A with `firing` 1, the word 0x1100A) and two laser temperatures, the second and
/// fourth of `temperatures`.
struct sCIspMetaDataSharedProjector {
  uint16_t magic;   // 0x100A
  uint16_t firing;  // 1 when the projector fires this frame
  uint16_t kind;    // 8 without a compatibility, 3 for the flood, else 1
  int16_t count;    // the current control entry's count while it is on, else 0
  uint32_t zero;
  uint32_t pulseWidth;         // of the driver's current configuration
  uint32_t currents123[3];     // emitter groups 1, 2 and 3
  uint16_t compatibility[2];   // as the driver reports them
  int32_t temperatures[6];     // x 32
  uint32_t currents45[2];      // emitter groups 4 and 5
  int32_t furtherTemperature;  // x 32
  uint16_t entryLit;           // bit 1 of the current control entry's flags
  uint16_t reserved0;
  uint32_t throttle;  // bit 31 marks a new event
  uint32_t errors[2];
  uint8_t reserved1[32];
};
ASSERT_OFFSET(sCIspMetaDataSharedProjector, firing, 2);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, kind, 4);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, count, 6);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, zero, 8);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, pulseWidth, 12);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, currents123, 16);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, compatibility, 28);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, temperatures, 32);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, currents45, 56);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, furtherTemperature, 64);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, entryLit, 68);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, throttle, 72);
ASSERT_OFFSET(sCIspMetaDataSharedProjector, errors, 76);
ASSERT_SIZE(sCIspMetaDataSharedProjector, 116);

// Each record spans its section exactly.
static_assert(sizeof(sCIspMetaDataSharedLocalHistogram) ==
              kHostMetaSectionBytes[kHostMetaLocalHistogram]);
static_assert(sizeof(sCIspMetaDataSharedCRC) == kHostMetaSectionBytes[kHostMetaCheckValues]);
static_assert(sizeof(sCIspMetaDataSharedPower) == kHostMetaSectionBytes[kHostMetaPower]);
static_assert(sizeof(sCIspMetaDataSharedSlaves) == kHostMetaSectionBytes[kHostMetaSlaves]);
static_assert(sizeof(sCIspMetaDataSharedSifr) == kHostMetaSectionBytes[kHostMetaSecondaryExposure]);
static_assert(sizeof(sCIspMetaDataSharedSplitPD) == kHostMetaSectionBytes[kHostMetaSplitPd]);
static_assert(sizeof(sCIspMetaDataSharedProjector) == kHostMetaSectionBytes[kHostMetaProjector]);

}  // namespace irisk
