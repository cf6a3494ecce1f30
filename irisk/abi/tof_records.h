// The time-of-flight records that the host writes: frame configurations for the sensor's four
// banks, offset frames that patch a bank, the sequence table that orders them, and the agile
// clock parameters; with them the sensor's own register forms and the block that each ToF frame
// carries back to the host at the front of its raw buffer.
//
// All host records are little-endian as the host writes them. The sensor forms hold the same
// values with the multi-byte registers stored most significant byte first.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

inline constexpr uint32_t kTofBanks = 4;
inline constexpr uint32_t kTofModulationEntries = 16;
inline constexpr uint32_t kTofScanRows = 144;
inline constexpr uint32_t kTofMaskTables = 4;
inline constexpr uint32_t kTofSequences = 16;
inline constexpr uint32_t kTofMaxSubFrames = 2;

/// The bank addressing of a frame or offset frame.
struct PACKED sCIspTofBankCommandParams {
  uint8_t bank;        // 0 to 3
  uint8_t further[5];  // handed unchanged to the sensor's bank operations
};
ASSERT_SIZE(sCIspTofBankCommandParams, 6);

/// One modulation entry: `count` units per cycle, each `multiplier` sensor clock periods long.
struct PACKED sCIspTofModulationEntry {
  uint8_t reserved;
  uint8_t multiplier;
  uint16_t count;
};
ASSERT_SIZE(sCIspTofModulationEntry, 4);

struct PACKED sCIspTofPriModulation {
  uint8_t entriesMinusOne;  // 0 to 15
  sCIspTofModulationEntry entries[kTofModulationEntries];
};
ASSERT_SIZE(sCIspTofPriModulation, 65);

struct PACKED sCIspTofDithering {
  uint8_t reserved[65];
};

/// The modulation and laser part of a configuration; it also travels alone in offset frames.
struct PACKED sCIspTofGlobalConfig {
  sCIspTofPriModulation modulation;
  sCIspTofDithering dithering;
  uint16_t intensity;  // the frame's laser intensity
  uint8_t laser[3];
  uint8_t reservedA[2];  // two values that offset frames may copy one by one
  uint8_t subFrames;     // 0: one exposure over the entries; 1 or 2 sub-frames
  uint8_t reservedB[4];
  uint8_t reservedC[9];
  uint16_t reservedWord;  // swapped for the sensor
};
ASSERT_OFFSET(sCIspTofGlobalConfig, dithering, 65);
ASSERT_OFFSET(sCIspTofGlobalConfig, intensity, 130);
ASSERT_OFFSET(sCIspTofGlobalConfig, laser, 132);
ASSERT_OFFSET(sCIspTofGlobalConfig, reservedA, 135);
ASSERT_OFFSET(sCIspTofGlobalConfig, subFrames, 137);
ASSERT_OFFSET(sCIspTofGlobalConfig, reservedB, 138);
ASSERT_OFFSET(sCIspTofGlobalConfig, reservedC, 142);
ASSERT_OFFSET(sCIspTofGlobalConfig, reservedWord, 151);
ASSERT_SIZE(sCIspTofGlobalConfig, 153);

/// The pixel scan pattern of a bank.
struct PACKED sCIspTofBankSpCfg {
  uint8_t spx[kTofScanRows];  // per-row x start, 0 to 139
  uint8_t spy[kTofScanRows];  // per-row y value, 1 to 180
  uint8_t reserved[kTofScanRows];
  uint8_t bytePair[2];  // the two bytes that an offset frame may replace
};
ASSERT_SIZE(sCIspTofBankSpCfg, 434);

/// A bank's own configuration, from byte 4 of the frame configuration.
struct PACKED sCIspTofBankConfig {
  uint16_t frameTag;  // low 16 bits of the frame id; the sensor echoes it in each frame
  sCIspTofBankSpCfg spCfg;
  uint8_t maskMode[2];
  uint16_t masks[kTofMaskTables][kTofScanRows];  // 0x0FFF enables all twelve bits of a row
  uint16_t bankValue;
  uint32_t periodCount;    // P: the frame period in modulation units
  uint32_t exposureCount;  // E: the exposure time in modulation units
  uint8_t reserved0[2];
  uint16_t bankValues[7];
  uint8_t sensorType;
  uint8_t reserved1;
  uint8_t overrides[2];  // the two bytes that the built-in sequences may set
  uint32_t bankWords[4];
};

/// One complete frame configuration in host form.
struct PACKED sCIspTofFrameConfig {
  uint16_t v;   // logged only
  uint16_t om;  // logged only
  sCIspTofBankConfig bank;
  sCIspTofGlobalConfig global;
  uint8_t reserved[255];
};
ASSERT_OFFSET(sCIspTofFrameConfig, bank, 4);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.spCfg.spx, 6);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.spCfg.spy, 150);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.spCfg.bytePair, 438);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.maskMode, 440);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.masks, 442);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.bankValue, 1594);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.periodCount, 1596);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.exposureCount, 1600);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.bankValues, 1606);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.sensorType, 1620);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.overrides, 1622);
ASSERT_OFFSET(sCIspTofFrameConfig, bank.bankWords, 1624);
ASSERT_OFFSET(sCIspTofFrameConfig, global, 1640);
ASSERT_OFFSET(sCIspTofFrameConfig, reserved, 1793);
ASSERT_SIZE(sCIspTofFrameConfig, 2048);

/// Added to every `spx` and `spy` of a bank.
struct PACKED sCIspTofBankXyShiftParams {
  int8_t deltaX;
  int8_t deltaY;
};
ASSERT_SIZE(sCIspTofBankXyShiftParams, 2);

/// A run of consecutive frame ids and how often it plays before the next run.
struct PACKED sCIspTofFrameSequence {
  uint16_t first;
  uint16_t last;
  uint16_t repeat;
};
ASSERT_SIZE(sCIspTofFrameSequence, 6);

struct PACKED sCIspTofFrameSequences {
  uint8_t count;  // used entries, 0 to 16
  uint8_t tbc;    // frames per transmitter-bank cycle when the host's value is used
  sCIspTofFrameSequence sequences[kTofSequences];
};
ASSERT_OFFSET(sCIspTofFrameSequences, sequences, 2);
ASSERT_SIZE(sCIspTofFrameSequences, 98);

/// The agile clock: the sensor PLL and the multipliers of modulation entries 0 and 1 per bank.
struct sCIspTofAgileClockingParams {
  uint16_t pllMultiplier;
  uint16_t reserved;
  uint32_t multipliers[kTofBanks][2];
};
ASSERT_OFFSET(sCIspTofAgileClockingParams, multipliers, 4);
ASSERT_SIZE(sCIspTofAgileClockingParams, 36);

// The sensor's older register form (ES1).

struct PACKED sCIspTofModulationEntryES1 {
  uint8_t multiplier;
  uint16_t count;  // swapped
};

/// The first revision's modulation, as the sensor takes it: the last entry's index, then the
/// entries of three bytes.
struct PACKED sCIspTofPriModulationES1 {
  uint8_t entriesMinusOne;  // 0 to 15
  sCIspTofModulationEntryES1 entries[kTofModulationEntries];
};
ASSERT_SIZE(sCIspTofPriModulationES1, 49);
/// The first revision's spec configuration: bytes 1-3, 5-7, 8 and 9 go to the sensor; the rest
/// only take part in telling a change.
struct PACKED sCIspTofSpecConfigES1 {
  uint8_t bytes[12];
};
ASSERT_SIZE(sCIspTofSpecConfigES1, 12);
struct PACKED sCIspTofGlobalConfigES1 {
  uint32_t bankWords[2];  // host frame bytes 1624-1631, frames only; swapped
  uint8_t overrides[2];   // host frame bytes 1622-1623, frames only
  uint8_t reserved[2];
  uint8_t entriesMinusOne;
  sCIspTofModulationEntryES1 entries[kTofModulationEntries];
  uint16_t intensity;
  uint8_t laser[3];
};
ASSERT_OFFSET(sCIspTofGlobalConfigES1, entriesMinusOne, 12);
ASSERT_OFFSET(sCIspTofGlobalConfigES1, entries, 13);
ASSERT_OFFSET(sCIspTofGlobalConfigES1, intensity, 61);
ASSERT_SIZE(sCIspTofGlobalConfigES1, 66);

/// The bank part of the ES1 form: host bytes 4 to 1621.
struct PACKED sCIspTofBankConfigES1 {
  uint16_t frameTag;
  sCIspTofBankSpCfg spCfg;
  uint8_t maskMode[2];
  uint16_t masks[kTofMaskTables][kTofScanRows];
  uint16_t bankValue;
  uint32_t periodCount;
  uint32_t exposureCount;
  uint8_t reserved0[2];
  uint16_t bankValues[7];
  uint8_t sensorType;
  uint8_t reserved1;
};
ASSERT_SIZE(sCIspTofBankConfigES1, 1618);

struct PACKED sCIspTofFrameConfigES1 {
  uint16_t v;
  uint16_t om;
  sCIspTofBankConfigES1 bank;
  sCIspTofGlobalConfigES1 global;
};
ASSERT_OFFSET(sCIspTofFrameConfigES1, global, 1622);
ASSERT_SIZE(sCIspTofFrameConfigES1, 1688);

/// An offset frame's timing override, also the sensor's argument for it.
struct PACKED sCIspTofOffsetFrameInternal {
  uint32_t flags;          // bit 0: the counts below are valid
  uint32_t exposureCount;  // most significant byte first
  uint32_t periodCount;    // most significant byte first
};
ASSERT_SIZE(sCIspTofOffsetFrameInternal, 12);

/// The transmitter-bank cycle: the banks of the next frames in capture order (4 = none).
struct PACKED sCIspTofTransmitterBankContext {
  uint8_t bank[4];
  uint8_t frames;
};
ASSERT_SIZE(sCIspTofTransmitterBankContext, 5);

/// The block that each ToF frame carries to the host, at the sensor's metadata offset in its raw
/// buffer: the configuration that produced the frame and the bias in force.
struct PACKED sTofFrameMetadata {
  static constexpr uint32_t kVersion = 5;
  uint32_t version;  // kVersion; 0 when the frame did not match the expected configuration
  sCIspTofFrameConfig config;  // INT holds the intensity read back from the projector
  uint8_t bankForm;            // non-zero: the sensor takes the bank form
  uint8_t bank;
  uint16_t pllMultiplier;
  float vspad;  // volts
  uint16_t writeCount;
  uint8_t reserved[2];
};
ASSERT_OFFSET(sTofFrameMetadata, config, 4);
ASSERT_OFFSET(sTofFrameMetadata, config.global.intensity, 4 + 1770);
ASSERT_OFFSET(sTofFrameMetadata, bankForm, 2052);
ASSERT_OFFSET(sTofFrameMetadata, pllMultiplier, 2054);
ASSERT_OFFSET(sTofFrameMetadata, vspad, 2056);
ASSERT_OFFSET(sTofFrameMetadata, writeCount, 2060);
ASSERT_SIZE(sTofFrameMetadata, 2064);

/// The ToF projector-compliance report of CISP_CMD_CH_TOF_PROJECTOR_COMPLIANCE_GET, at +0x0C of the
/// reply; cleared before it is filled. The depth-histogram filter writes the sensor's and the power
/// supply's fields, the laser's driver its own.
struct sCIspTofProjectorCompliance {
  static constexpr uint8_t kNoHeadRoom = 4;  // headRoomIndex without a streaming sensor

  uint8_t headRoomIndex;   // the sensor's ToF output 0, cut to 8 bits
  uint8_t laserIntensity;  // the laser driver's: its intensity, low byte
  uint8_t reserved0[2];
  float tofOutput1;                // the sensor's ToF output 1
  float tofOutput2;                // its output 2 for the head-room index
  float projectorMeasurement[11];  // the laser driver's
  float sensorTemperature;
  uint8_t projectorRegister[6];  // the laser driver's
  uint8_t powerOutput0[3];       // the power supply's output 0, its three low bytes, low first
  uint8_t powerOutput2;          // low byte
  uint8_t powerOutput1;          // low byte
  uint8_t reserved1;
  float projectorValue;  // the laser driver's
};
ASSERT_OFFSET(sCIspTofProjectorCompliance, laserIntensity, 1);
ASSERT_OFFSET(sCIspTofProjectorCompliance, tofOutput1, 4);
ASSERT_OFFSET(sCIspTofProjectorCompliance, tofOutput2, 8);
ASSERT_OFFSET(sCIspTofProjectorCompliance, projectorMeasurement, 12);
ASSERT_OFFSET(sCIspTofProjectorCompliance, sensorTemperature, 56);
ASSERT_OFFSET(sCIspTofProjectorCompliance, projectorRegister, 60);
ASSERT_OFFSET(sCIspTofProjectorCompliance, powerOutput0, 66);
ASSERT_OFFSET(sCIspTofProjectorCompliance, powerOutput2, 69);
ASSERT_OFFSET(sCIspTofProjectorCompliance, powerOutput1, 70);
ASSERT_OFFSET(sCIspTofProjectorCompliance, projectorValue, 72);
ASSERT_SIZE(sCIspTofProjectorCompliance, 76);

}  // namespace irisk
