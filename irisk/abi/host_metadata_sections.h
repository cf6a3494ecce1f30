// The host metadata's sections whose fields the capture side writes. Each record spans its whole
// section; bytes that another component fills, or that nobody fills, are `reserved` spans, and a
// writer leaves them as the previous user left them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"

namespace irisk {

/// Section 0, the frame description.
struct sCIspMetaDataSharedInput {
  uint32_t sensorId;
  uint32_t focusId;   // 0 without a focus actuator
  uint32_t strobeId;  // 0 without a strobe
  uint32_t zero;
  uint32_t firstPixelType;  // as the sensor delivers it
  uint32_t frameTime;       // the sensor's line time x the frame's line count
  uint16_t rawWidth;        // halved in binned modes
  uint16_t rawHeight;
  uint16_t binningH;
  uint16_t binningV;
  uint8_t reserved0[8];
  uint16_t flashLevel;
  uint8_t mainFlashFrame;
  uint8_t wholeSensor;  // 2 while the whole-sensor path is active
  uint8_t requestKind;  // low byte
  uint8_t rawBitDepth;
  uint8_t sensorModeIndex;
  uint8_t reserved1;
  uint32_t frameRate;  // 8.8
  uint32_t altWord;    // cleared by the upgrade of a whole-sensor buffer
  uint16_t altWidth;
  uint16_t altHeight;
  uint8_t reserved2[4];
  uint16_t sensorValue[2];  // the first is copied back into the exposure record
  uint16_t pixelFormat;
  uint16_t packing;  // low 4 bits
  uint8_t preflashOn;
  uint8_t reserved3[23];
  char fwVersion[32];
  char fwLinkedTime[32];
  char fwToolChain[32];
  char fwRepositories[128];
  uint8_t reserved4[20];
  uint32_t sensorConfigMode;
  uint32_t modeTiming[6];  // a zero value is replaced by the first mode's
  uint32_t reserved5;
  uint32_t wbGainMaxRatio;
  uint32_t blackLevel;        // in sensor bits
  uint16_t strobeCurrent[2];  // of a main-flash frame
  uint16_t preflashCct;
  uint16_t hdrRatio;  // 256 unless the mode is an HDR configuration
  uint16_t pedestalGain;
  uint16_t sifrRatio;
  uint32_t timestampFrequency;
  uint32_t frameKind;  // 3 whole-sensor; else 1, 2 or 3 for frame modes 1, 2 and 4; else 0
  uint16_t inputType;  // 5
  uint16_t reserved6;
  uint16_t window[6];  // readout x, y, width, height, then output width and height
  uint8_t reserved7[42];
  uint16_t channel;
  uint8_t strobeTemperatureStatus;  // sampled once a second of frames
  uint8_t hdrMode;
  uint8_t reserved8[30];
  uint32_t wholeSensorWord;
  uint16_t wholeSensorSize[2];
  uint8_t reserved9[4];
  uint32_t syncWord;
  uint16_t windowReduceX;  // the older layout's window offsets
  uint16_t windowReduceY;
  uint16_t wholeSensorWidth;
  uint16_t wholeSensorHeight;
  uint8_t reserved10[4];
  uint32_t focusWord;  // the focus record's value, at frame done
  uint8_t reserved11[84];
  int32_t pinholeFocalLength;  // 16.16
  float exposureValue[2];      // copied into the exposure record by the conversion
  uint8_t reserved12[14];
  uint16_t attentionFlags;  // bits 5-7 suppress the attention filter's feedback
  uint8_t reserved13[4];
  uint16_t strobeColour[4];  // x 16384, rounded
  uint32_t frameSource;      // 0 live, 2 replay, 1 without an image sensor
  uint8_t reserved14[8];
  uint8_t rawFormatFlag;
  uint8_t reserved15[87];
  uint8_t captureFrameType;
  uint8_t captureFrameInfo;
  uint16_t requestedIndex;
  uint8_t reserved16[4];
  // 1 when the pin-hole focal length is valid (0 in replay); the statistics filters read this
  // byte as the focus-late flag.
  uint8_t pinholeValid;
  uint8_t companding;  // 4 bits
  uint8_t reserved17[2];
};
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameTime, 20);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawWidth, 24);
ASSERT_OFFSET(sCIspMetaDataSharedInput, binningH, 28);
ASSERT_OFFSET(sCIspMetaDataSharedInput, flashLevel, 40);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wholeSensor, 43);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorModeIndex, 46);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameRate, 48);
ASSERT_OFFSET(sCIspMetaDataSharedInput, altWord, 52);
ASSERT_OFFSET(sCIspMetaDataSharedInput, altWidth, 56);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorValue, 64);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pixelFormat, 68);
ASSERT_OFFSET(sCIspMetaDataSharedInput, packing, 70);
ASSERT_OFFSET(sCIspMetaDataSharedInput, preflashOn, 72);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwVersion, 96);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwLinkedTime, 128);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwToolChain, 160);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwRepositories, 192);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorConfigMode, 340);
ASSERT_OFFSET(sCIspMetaDataSharedInput, modeTiming, 344);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wbGainMaxRatio, 372);
ASSERT_OFFSET(sCIspMetaDataSharedInput, blackLevel, 376);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeCurrent, 380);
ASSERT_OFFSET(sCIspMetaDataSharedInput, preflashCct, 384);
ASSERT_OFFSET(sCIspMetaDataSharedInput, hdrRatio, 386);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pedestalGain, 388);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sifrRatio, 390);
ASSERT_OFFSET(sCIspMetaDataSharedInput, timestampFrequency, 392);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameKind, 396);
ASSERT_OFFSET(sCIspMetaDataSharedInput, inputType, 400);
ASSERT_OFFSET(sCIspMetaDataSharedInput, window, 404);
ASSERT_OFFSET(sCIspMetaDataSharedInput, channel, 458);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeTemperatureStatus, 460);
ASSERT_OFFSET(sCIspMetaDataSharedInput, hdrMode, 461);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wholeSensorWord, 492);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wholeSensorSize, 496);
ASSERT_OFFSET(sCIspMetaDataSharedInput, syncWord, 504);
ASSERT_OFFSET(sCIspMetaDataSharedInput, windowReduceX, 508);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wholeSensorWidth, 512);
ASSERT_OFFSET(sCIspMetaDataSharedInput, focusWord, 520);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pinholeFocalLength, 608);
ASSERT_OFFSET(sCIspMetaDataSharedInput, exposureValue, 612);
ASSERT_OFFSET(sCIspMetaDataSharedInput, attentionFlags, 634);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeColour, 640);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameSource, 648);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawFormatFlag, 660);
ASSERT_OFFSET(sCIspMetaDataSharedInput, captureFrameType, 748);
ASSERT_OFFSET(sCIspMetaDataSharedInput, requestedIndex, 750);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pinholeValid, 756);
ASSERT_OFFSET(sCIspMetaDataSharedInput, companding, 757);
ASSERT_SIZE(sCIspMetaDataSharedInput, 760);

/// Section 1, geometry.
struct sCIspMetaDataSharedGeometry {
  uint8_t reserved0[4];
  uint16_t width;
  uint16_t height;
  uint8_t histogram[4100];  // a `sCIspHistMetaData`
  uint8_t reserved1[8];
  uint16_t cleared;  // 0 in every frame
  uint8_t reserved2[12];
  uint16_t crop[4];      // x, y, width, height
  uint16_t cropVersion;  // 257 after the upgrade of an older layout
  uint8_t reserved3[128];
  float unset[2];  // -1.0 in every frame
  uint8_t reserved4[4];
};
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, width, 4);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, histogram, 8);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, cleared, 4116);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, crop, 4130);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, cropVersion, 4138);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, unset, 4268);
ASSERT_SIZE(sCIspMetaDataSharedGeometry, 4280);

/// Section 2, exposure: the capture filter's fields. The exposure filter fills the rest.
struct sCIspMetaDataSharedAE {
  uint32_t exposureTimeUs;
  uint16_t analogGain;
  uint16_t totalDigitalGain;  // 8.8: pedestalGain x ispGain / 256
  uint16_t sensorDigitalGain;
  uint16_t reserved0;
  uint8_t bracketing;
  uint8_t bracketIndex;
  uint8_t bracketLast;
  uint8_t bracketAux;
  uint32_t flashA;  // non-zero: the first exposure switch of the reprocessed frame
  uint8_t reserved1[8];
  uint32_t limit[2];
  uint8_t reserved2[548];
  uint32_t flashB;  // non-zero: the second switch
  uint8_t reserved3[1108];
  uint32_t aeValueB;
  uint32_t ratioA;
  uint32_t reprocessValue;
  uint32_t unsetMarker[2];  // low, high: a 64-bit value at a 4-byte boundary
  int16_t markerValue;      // kept with the marker; cleared in the frame record afterwards
  uint8_t reserved4[10];
  uint32_t aeTarget;  // while bracketing, else 256
  uint8_t aeMode;
  uint8_t reserved5[3];
  uint32_t appliedExposureTime;  // 0 live, a copy of exposureTimeUs in replay
  uint16_t appliedAnalogGain;
  uint16_t appliedTotalDigitalGain;
  uint16_t appliedSensorDigitalGain;
  uint8_t reserved6[290];
  uint16_t flashTileGain[512];  // the exposure filter's; raw reprocessing reads it back
  uint8_t reserved7[68];
  uint32_t exposureRecord[2];  // the first starts at -1 in every new buffer
  uint8_t reserved8[2068];
  uint32_t faceDetectionRequest;  // 1 when exposureRecord[0] is not -1 and [1] is non-zero
  uint8_t reserved9[16];
  int16_t exposureRatio;  // x 256
  uint8_t reserved10[26];
  uint32_t totalDigitalGain32;
  uint32_t gainLimit[2];
};
ASSERT_OFFSET(sCIspMetaDataSharedAE, bracketing, 12);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashA, 16);
ASSERT_OFFSET(sCIspMetaDataSharedAE, limit, 28);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashB, 584);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeValueB, 1696);
ASSERT_OFFSET(sCIspMetaDataSharedAE, ratioA, 1700);
ASSERT_OFFSET(sCIspMetaDataSharedAE, reprocessValue, 1704);
ASSERT_OFFSET(sCIspMetaDataSharedAE, unsetMarker, 1708);
ASSERT_OFFSET(sCIspMetaDataSharedAE, markerValue, 1716);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeTarget, 1728);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeMode, 1732);
ASSERT_OFFSET(sCIspMetaDataSharedAE, appliedExposureTime, 1736);
ASSERT_OFFSET(sCIspMetaDataSharedAE, appliedSensorDigitalGain, 1744);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashTileGain, 0x7F4);
ASSERT_OFFSET(sCIspMetaDataSharedAE, exposureRecord, 3128);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceDetectionRequest, 5204);
ASSERT_OFFSET(sCIspMetaDataSharedAE, exposureRatio, 5224);
ASSERT_OFFSET(sCIspMetaDataSharedAE, totalDigitalGain32, 5252);
ASSERT_OFFSET(sCIspMetaDataSharedAE, gainLimit, 5256);
ASSERT_SIZE(sCIspMetaDataSharedAE, 5264);

/// Section 3, focus: the capture side's fields.
struct sCIspMetaDataSharedAF {
  uint8_t reserved0[26];
  uint16_t lensPosition;   // logical for a position-sensing actuator of type 2
  uint8_t focusArea[128];  // copied into the exposure record's focus area by reprocessing
  uint8_t reserved1[268];
  uint16_t lensMoving;
  uint8_t reserved2[2290];
  uint8_t focusState;
  uint8_t reserved3[5];
  uint16_t cleared;  // 0 in every new buffer
  uint32_t focusValue;
  uint8_t reserved4[662];
  uint16_t dacPosition;  // or the logical position for type 2
  uint16_t lensEvent;    // the lens thermal-shutdown event byte and its neighbour
  uint8_t reserved5[258];
};
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensPosition, 26);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusArea, 28);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensMoving, 424);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusState, 2716);
ASSERT_OFFSET(sCIspMetaDataSharedAF, cleared, 2722);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusValue, 2724);
ASSERT_OFFSET(sCIspMetaDataSharedAF, dacPosition, 3390);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensEvent, 3392);
ASSERT_SIZE(sCIspMetaDataSharedAF, 3652);

/// Section 4, white balance and colour calibration.
struct sCIspMetaDataSharedAWB {
  uint16_t valid;  // 1
  uint16_t resetFlag;
  uint16_t stable;
  uint16_t reserved0;
  uint32_t cct;
  uint16_t wbGain[3];  // R, G, B
  uint16_t secondGain[3];
  uint16_t ccm[9];  // before the colour-space conversion
  uint16_t calR;
  uint16_t calB;
  uint16_t sceneHintFlag;
  uint32_t zero;
  uint32_t klDivergence;
  uint32_t sceneLuxMean;
  uint8_t reserved1[8];
  uint16_t lowStatsDecided;
  uint8_t reserved2[22];
  uint32_t flashLevel0;
  uint32_t rawHistMean[4];
  uint16_t externalWP;
  int16_t auxRatioB;  // x 256
  int16_t auxRatioA;
  uint16_t faceStatus;
  uint32_t faceAppliedStrength;  // x 256
  uint32_t mainFace[4];
  uint16_t grayWorldGain[3];
  uint16_t one;  // 1
  uint8_t reserved3[8];
  uint32_t sceneLuxQuartile[2];
  uint32_t flashLevel[2];  // 1 and 2
  uint16_t cctRGB[3];
  uint8_t reserved4;
  uint8_t rgbColorspace;
  uint16_t faceReport[10];
  uint32_t reportValue[2];  // x 4096
  uint8_t reserved5[140];
  uint16_t sceneHintHistory[32];
  uint16_t sceneHintIndex;
  uint8_t reserved6;
  uint8_t flickerStatus;
  int32_t flickerValue[3];  // x 65536
  uint8_t reserved7[120];
  int16_t reportFace;   // x 256
  int16_t externalWPX;  // x 256
  int16_t externalWPY;
  uint16_t reserved8;
  uint16_t skinGain[3];
  uint16_t syncedOne;  // 1, for a synchronised frame
  uint16_t flashGain[3];
  uint16_t oneFrameValid;  // 1
  uint16_t oneFrameX;      // x 256
  uint16_t oneFrameY;
  uint16_t oneFrameCalR;
  uint16_t oneFrameCalB;
  uint16_t oneFrameGain[3];  // R, 4096, B
  uint16_t oneFrameCcm[9];
  uint8_t slaveCamera[3];  // the camera of each slave entry
  uint8_t slaveCount;      // at most 3
  struct sSlaveEntry {
    uint16_t calibrationGainR;
    uint16_t calibrationGainB;
    uint32_t cct;
    uint32_t gain[3];
    uint32_t calibratedGain[3];
    int32_t ccm[9];
  } slave[3];
  uint8_t reserved9[64];
};
ASSERT_OFFSET(sCIspMetaDataSharedAWB, cct, 8);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, secondGain, 18);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, ccm, 24);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, calR, 42);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, sceneHintFlag, 46);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, klDivergence, 52);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, sceneLuxMean, 56);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, lowStatsDecided, 68);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, flashLevel0, 92);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, rawHistMean, 96);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, externalWP, 112);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, faceStatus, 118);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, faceAppliedStrength, 120);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, mainFace, 124);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, grayWorldGain, 140);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, one, 146);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, sceneLuxQuartile, 156);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, flashLevel, 164);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, cctRGB, 172);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, rgbColorspace, 179);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, faceReport, 180);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, reportValue, 200);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, sceneHintHistory, 348);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, sceneHintIndex, 412);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, flickerStatus, 415);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, flickerValue, 416);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, reportFace, 548);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, externalWPX, 550);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, skinGain, 556);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, syncedOne, 562);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, flashGain, 564);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, oneFrameValid, 570);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, oneFrameX, 572);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, oneFrameCalR, 576);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, oneFrameGain, 580);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, oneFrameCcm, 586);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, slaveCamera, 604);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, slaveCount, 607);
ASSERT_OFFSET(sCIspMetaDataSharedAWB, slave, 608);
ASSERT_SIZE(sCIspMetaDataSharedAWB, 876);

/// Section 7, white balance for the host: white level, calibration and the reprocessing subset.
struct sCIspMetaDataSharedWhiteBalance {
  uint8_t reserved0[80];
  uint16_t cleared80;  // 0 after the upgrade of an older layout
  uint8_t reserved1[6];
  uint16_t wbGain[3];  // R, G, B: the first calibration set of reprocessing
  int16_t ccm[9];
  uint16_t calR;  // colour scale values in reprocessing
  uint16_t calB;
  uint16_t calibratedGain[3];
  uint16_t normalisedGain[3];
  uint8_t reserved2[6];
  uint16_t olderGain[3];  // the older layout's copy of wbGain
  uint32_t unity140;      // 256 in an older layout
  uint32_t zero144;
  uint32_t unity148;
  uint16_t olderAnalogGain;
  uint16_t olderSensorDigitalGain;
  uint8_t reserved3[4];
  uint8_t sensorSwitch160;  // 0 for two of the sensors
  uint8_t reserved4;
  uint8_t filterSwitch;
  uint8_t reserved5[53];
  uint16_t whiteLevel;      // 256 in a fresh record
  uint16_t whiteLevelPair;  // 2112
  uint8_t reserved6[92];
  uint32_t reprocessValue[4];  // three read by reprocessing, cleared by the upgrade
  uint8_t reserved7[68];
};
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, cleared80, 80);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, wbGain, 88);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, ccm, 94);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, calR, 112);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, calibratedGain, 116);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, normalisedGain, 122);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, olderGain, 134);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, unity140, 140);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, unity148, 148);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, olderAnalogGain, 152);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, sensorSwitch160, 160);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, filterSwitch, 162);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, whiteLevel, 216);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, whiteLevelPair, 218);
ASSERT_OFFSET(sCIspMetaDataSharedWhiteBalance, reprocessValue, 312);
ASSERT_SIZE(sCIspMetaDataSharedWhiteBalance, 396);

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

/// Section 54, the secondary exposure.
struct sCIspMetaDataSharedSifr {
  uint16_t sifrInput;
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

// Each record spans its section exactly.
static_assert(sizeof(sCIspMetaDataSharedInput) == kHostMetaSectionBytes[kHostMetaInput]);
static_assert(sizeof(sCIspMetaDataSharedGeometry) == kHostMetaSectionBytes[kHostMetaGeometry]);
static_assert(sizeof(sCIspMetaDataSharedAE) == kHostMetaSectionBytes[kHostMetaExposure]);
static_assert(sizeof(sCIspMetaDataSharedAF) == kHostMetaSectionBytes[kHostMetaFocus]);
static_assert(sizeof(sCIspMetaDataSharedAWB) == kHostMetaSectionBytes[kHostMetaColour]);
static_assert(sizeof(sCIspMetaDataSharedWhiteBalance) ==
              kHostMetaSectionBytes[kHostMetaWhiteBalance]);
static_assert(sizeof(sCIspMetaDataSharedPower) == kHostMetaSectionBytes[kHostMetaPower]);
static_assert(sizeof(sCIspMetaDataSharedSlaves) == kHostMetaSectionBytes[kHostMetaSlaves]);
static_assert(sizeof(sCIspMetaDataSharedSifr) == kHostMetaSectionBytes[kHostMetaSecondaryExposure]);
static_assert(sizeof(sCIspMetaDataSharedSplitPD) == kHostMetaSectionBytes[kHostMetaSplitPd]);

}  // namespace irisk
