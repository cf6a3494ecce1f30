// A pending sensor update for one future frame. A frame set is nine units, one of each kind and
// indexed by it; the capture core queues sets by the sensor's latency and applies one set per
// frame. A unit that carries nothing for its frame keeps the id `kUpdateUnitEmpty`.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/projector_mode.h"

namespace irisk {

enum eUpdateUnitID : uint32_t {
  UPDATE_UNIT_HDR_RATIO = 0,
  UPDATE_UNIT_EXPOSURE = 1,
  UPDATE_UNIT_FRAME_LENGTH = 2,
  UPDATE_UNIT_ANALOG_GAIN = 3,
  UPDATE_UNIT_FRAME_RECORD = 4,
  UPDATE_UNIT_BRACKET = 5,
  UPDATE_UNIT_FRAME_TAG = 6,
  UPDATE_UNIT_PROJECTOR = 7,
  UPDATE_UNIT_SYNC = 8,
};

inline constexpr unsigned kUpdateUnitKinds = 9;
inline constexpr uint32_t kUpdateUnitEmpty = 0xFFFF;

struct sUpdateHdrRatio {
  uint16_t ratio;  // 8.8, 256 = 1
};

struct sUpdateExposure {
  uint32_t integration;        // sensor units
  uint32_t secondIntegration;  // split-PD or the second HDR exposure; 0 when none
  uint8_t splitPdEnable;
};

struct sUpdateFrameLength {
  uint32_t totalVSize;  // frame length in lines
  uint32_t secondTotalVSize;
};

struct sUpdateAnalogGain {
  uint16_t analogGain;  // 8.8, 256 = 1
  uint16_t secondAnalogGain;
  uint32_t sifSkipRatio;
};

/// What the frame reports when its set is applied: its AE metadata takes these values.
struct sUpdateFrameRecord {
  uint16_t analogGain;
  uint16_t digitalGain;
  uint16_t ispGain;  // what is left after the sensor's analog and digital gains
  uint16_t secondAnalogGain;
  uint16_t secondDigitalGain;
  uint16_t secondIspGain;
  // Copied unchanged from the AE metadata: a word that the AE filter's sequence entries write,
  // then three floating-point values.
  uint32_t aeSequenceWord;
  float aeValues[3];
  uint16_t inverseBinningGain;
  uint16_t hdrRatio;
  uint32_t frameLength;
  uint32_t secondFrameLength;
  uint32_t integration;
  uint32_t secondIntegration;
  uint16_t hdrGain;  // at least 256
  uint32_t passThrough[2];
  uint16_t aeFlags;  // of the request
  uint64_t requestTime;
  uint16_t frameNumber;
  uint8_t bracketOn;  // bracketing on and not cancelled
  uint8_t bracketFlagA;
  uint8_t bracketFlagD;
  uint8_t bracketFlagB;
  uint8_t strobeOn;
  uint8_t bracketSifrMode;
  uint32_t sifSkipRatio;
  // Words 0-3 hold the projector mode, strobe type, strobe parameter and second strobe type.
  ProjectorMode projector;
  uint32_t projectorExposureRef;
  uint32_t projectorValue;
  uint16_t passThroughHalf;
  uint8_t splitPdEnable;
  uint32_t gainResidualNumerator;  // 256 when the AE metadata holds 0
  uint32_t gainResidual;
  uint32_t gainLimits[2];
};
ASSERT_OFFSET(sUpdateFrameRecord, aeSequenceWord, 12);
ASSERT_OFFSET(sUpdateFrameRecord, frameLength, 32);
ASSERT_OFFSET(sUpdateFrameRecord, requestTime, 64);
ASSERT_OFFSET(sUpdateFrameRecord, projector, 84);
ASSERT_OFFSET(sUpdateFrameRecord, gainLimits, 176);
ASSERT_SIZE(sUpdateFrameRecord, 184);

/// Copied to and from the AE metadata's fields of the same names.
struct sUpdateBracket {
  uint8_t mode;  // 255 none; 101 cancels and 13 stops bracketing
  uint8_t oisType;
  uint8_t bracketFlagC;
  uint8_t bracketOn;
  uint8_t bracketFlagA;
  uint32_t parameter1;
  uint32_t parameter2;
  uint16_t captureEv;
  uint8_t strobeOn;
  uint8_t bracketStrobe;
  uint8_t lensNotify;  // 1: tell the lens controller when the set is applied
};
ASSERT_OFFSET(sUpdateBracket, parameter1, 8);
ASSERT_OFFSET(sUpdateBracket, captureEv, 16);
ASSERT_SIZE(sUpdateBracket, 24);

/// The generation-12 core queues the AE metadata's 8-bit frame tag here and never applies it; the
/// generation-6 capture filter carries a focus position in the same unit.
union sUpdateFrameTag {
  uint16_t frameTag;
  uint16_t focusPosition;
};

struct sUpdateProjector {
  uint32_t kind;  // `kStrobeParameters` or `kWholeMode`
  union {
    struct {
      uint32_t integration;
      uint32_t strobeType;
      uint32_t strobeParameter;
    } strobe;
    ProjectorMode mode;
  };

  static constexpr uint32_t kWholeMode = 0;
  static constexpr uint32_t kStrobeParameters = 1;
};
ASSERT_OFFSET(sUpdateProjector, strobe, 4);
ASSERT_SIZE(sUpdateProjector, 76);

/// Decides at which sync the set runs and whether it stays queued.
struct sUpdateSync {
  uint8_t applyOnRSync;  // 1 at the R-sync (readout), 0 at the F-sync
  uint8_t repeat;        // put the set back at the tail once applied
  // The strobe type of the next sequence entry (repeating-IR sets only); the generation-6 capture
  // filter keeps a tag here.
  uint32_t strobeTypeOrTag;
};
ASSERT_OFFSET(sUpdateSync, strobeTypeOrTag, 4);

struct sUpdateUnit {
  uint32_t id;  // an `eUpdateUnitID`, or `kUpdateUnitEmpty`
  union {
    sUpdateHdrRatio hdrRatio;
    sUpdateExposure exposure;
    sUpdateFrameLength frameLength;
    sUpdateAnalogGain analogGain;
    sUpdateFrameRecord frameRecord;
    sUpdateBracket bracket;
    sUpdateFrameTag frameTag;
    sUpdateProjector projector;
    sUpdateSync sync;
  };
};
ASSERT_OFFSET(sUpdateUnit, frameRecord, 8);
ASSERT_SIZE(sUpdateUnit, 192);

}  // namespace irisk
