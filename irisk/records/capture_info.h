// What the capture filter tells the controller of its camera module and of a sensor
// configuration. The capture filter fills both records whole; the controller copies them, reports
// some of their fields to the host and derives a channel's geometry from the rest.
//
// The fields that the host's channel-information and configuration replies report lie first, in
// their order, under their numbers hw1 to hw41 and cfg1 to cfg26; the fields that the controller
// reads by what they mean follow them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The capture filter's description of its camera module: 252 bytes, zeroed by the filter before
/// it fills them.
struct sCICHwInfo {
  // As the channel-information reply reports them.
  uint8_t hw1;  // the sensor is present
  uint16_t hw2;
  uint32_t hw3;
  uint32_t hw4;
  uint16_t hw5;
  uint32_t hw6;
  uint8_t hw7;
  uint8_t hw8;
  uint32_t hw9;
  uint32_t hw10;
  uint32_t hw11;
  uint32_t hw12;
  uint32_t hw13;
  uint32_t hw14;
  uint8_t hw15;
  uint32_t hw16;
  uint32_t hw17;
  uint8_t hw18;
  uint8_t hw19;
  uint32_t hw20;
  uint32_t hw21;
  uint8_t hw22;
  uint32_t hw23;
  uint32_t hw24;
  uint8_t hw25;
  uint8_t hw26;
  uint32_t hw27;
  uint8_t hw28[18];
  // The projector's two status words: (1, 1) while it is armed and its checks have not both
  // passed, (0, 2) once they have, (0, 0) when it is not armed or does not answer; a laser sets
  // the first alone, while it reports itself on. The flow sizes the infrared exposure's results
  // and binds its depth input by them.
  uint32_t hwInfoFlag;
  uint32_t hwInfoKind;    // 2: the channel has no statistics buffer
  uint32_t strobeTiming;  // the strobe's high period, in lines
  uint32_t hw31;
  uint32_t hw32;
  uint32_t hw33;
  uint8_t hw34[8];
  uint16_t hw35;
  uint8_t hw36[18];
  uint16_t hw37;
  uint32_t hw38;
  uint16_t hw39;
  uint8_t hw40;
  uint8_t hw41;

  // Read by the controller.
  uint16_t hwInfoWord;
  uint8_t infoByte;
  uint8_t firstPixel;  // the sensor's Bayer code of its first pixel
  int32_t sensorId;
  uint32_t sensorType;  // 1 infrared
  uint32_t reserved0;
  uint32_t hwInfoA;
  uint32_t hwInfoB;
  uint32_t hwInfoC;
  uint32_t splitPdSize;  // bytes of a split phase-detection buffer; 0 none
  uint16_t wbGainR;      // the sensor's white-balance gains, 1/16384
  uint16_t wbGainB;
  uint16_t focusFlags;  // bit 0 focus control; bits 1 and 2 its two switches
  uint16_t focusLimitLow;
  uint16_t focusLimitHigh;
  uint8_t focusLimitShift;
  uint8_t reserved1;
  uint8_t strobePresent;
  uint8_t visionRawResize;  // 1: the capture filter can resize the vision raw
  uint8_t colorCalValid;    // the relative colour calibration below is valid
  uint8_t absColorCalValid;
  uint8_t reCalMode;        // the multi-sensor re-calibration; 0 none
  uint16_t colorCal[4];     // low-CCT R/G, B/G, high-CCT R/G, B/G, 1/16384
  uint16_t absColorCal[4];  // the same, absolute
  uint16_t reCal[4];
  uint16_t splitPdWord;  // the granularity that the host is told for those buffers
};
ASSERT_OFFSET(sCICHwInfo, strobeTiming, offsetof(sCICHwInfo, hwInfoKind) + 4);
ASSERT_SIZE(sCICHwInfo, 252);

/// The capture filter's description of one sensor configuration. Sizes in pixels, rates in 8.8
/// frames a second.
struct sCICConfigurationGet {
  // As the configuration reply reports them.
  uint16_t cfg1;        // the line length, in pixels
  uint32_t pixelClock;  // Hz; not reported
  uint32_t cfg2;
  uint32_t cfg3;
  uint8_t cfg4;
  uint8_t cfg5;
  uint32_t cfg6;
  uint16_t cfg7;
  uint32_t cfg8;
  uint32_t cfg9;
  uint8_t cfg10;
  uint8_t cfg11;
  uint32_t cfg12;
  uint32_t cfg13;
  uint32_t cfg14;
  uint8_t cfg15;
  uint32_t cfg16;
  uint32_t cfg17;
  uint32_t cfg18;
  uint32_t cfg19;
  uint8_t cfg20;
  uint8_t cfg21;
  uint8_t cfg22;
  uint32_t cfg23;
  uint32_t cfg24;
  uint32_t cfg25;
  uint32_t cfg26;

  // Read by the controller.
  uint16_t rawWidth;
  uint16_t rawHeight;
  uint16_t outputWidth;
  uint16_t outputHeight;
  uint16_t fullResWidth;
  uint16_t fullResHeight;
  uint16_t binningH;  // 1 = 2x, 2 = 4x
  uint16_t binningV;
  uint32_t configWord40;
  uint16_t syncWord;  // non-zero: the configuration streams in sync with other cameras
  uint16_t maxFrameRate;
  uint16_t minFrameRate;
  uint16_t configWord46;
  uint16_t configWord52;
  uint16_t configWord54;
  uint32_t frameLength;  // lines
  uint32_t eitWord;
  uint32_t contextGain;      // a context's gain, 1/64
  uint32_t ctxSwitchConfig;  // 0xFFFF none
  uint8_t bSifr;
  uint8_t bHrEnabled;
  uint16_t sifrWord;
  uint32_t sifrWords[2];
  uint8_t bSplitPd;
  uint8_t reserved0[3];
  uint32_t splitPdWord;
  // The further words of the exposure filter's boundary record, from its binning factor (8.8) on.
  uint32_t eitWords[4];
  uint64_t afeBufferSize;  // 0 without AFE data
  // The phase-detection (PDC) raw data of the configuration: its line width in pixels and its
  // line count, and the size of its FPC data in bytes.
  uint32_t pdcRawWidth;
  uint32_t pdcRawLines;
  uint64_t fpcDataSize;
  // The two values of the configuration that the high-resolution (HR) read-out's pixel rate is
  // estimated from: 6 x hrWordA x (hrWordB >> 2) pixels a frame.
  uint32_t hrWordA;
  uint64_t hrWordB;
};
ASSERT_OFFSET(sCICConfigurationGet, pixelClock, 4);
// The byte that says whether the configuration streams through the flow's second connection.
ASSERT_OFFSET(sCICConfigurationGet, cfg20, 72);
static_assert(sizeof(sCICConfigurationGet) <= 256, "the channel record keeps one");

}  // namespace irisk
