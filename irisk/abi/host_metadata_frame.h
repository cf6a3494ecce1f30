// The host metadata's frame sections: the description, geometry, exposure, focus and white
// balance of the frame, as the capture side and the camera filters write them.
// Each record spans its whole section; bytes that another component fills, or that nobody fills,
// are `reserved` spans, and a writer leaves them as the previous user left them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_word64.h"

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
  // The back end reports the frame's outputs here (and in `crop`, `frontScalerZoom`,
  // `outputCropSelect`, `throttledWords`, `outputSizes` and `outputRect`); a replay of the frame
  // takes its outputs from them. The zoom factors are in 1/1024: main then auxiliary, and again
  // in the second pair but for a still.
  uint16_t zoomFactors[4];
  uint16_t flashLevel;
  uint8_t mainFlashFrame;
  uint8_t wholeSensor;  // 2 while the whole-sensor path is active
  uint8_t requestKind;  // low byte
  uint8_t rawBitDepth;
  uint8_t sensorModeIndex;
  uint8_t reserved1[1];
  uint32_t frameRate;  // 8.8
  uint16_t crop[4];  // x, y, width, height; the main output's crop, the source of the output crops
  uint16_t frontScalerZoom;  // the smaller of the front scaler's two ratios, 1/1024
  uint8_t outputCropSelect;  // a replay takes the auxiliary crop for its main output
  uint8_t reserved2;
  uint16_t sensorValue[2];  // the first is copied back into the exposure record
  uint16_t pixelFormat;
  uint16_t packing;  // low 4 bits
  uint8_t preflashOn;
  uint8_t secondPdp;    // 1 with the second PDP; the statistics read it as processing off
  uint8_t strobeState;  // at frame done: the strobe's state, 255 without a strobe
  uint8_t reserved3;
  uint16_t errorFlags;  // at frame done: the frame's error flags
  uint8_t reserved3b[2];
  uint32_t throttledWords[2];  // of the frame's metadata, in throttled-statistics mode
  uint16_t outputSizes[2][2];  // width and height of the main and the auxiliary output; 0 when off
  char fwVersion[32];
  char fwLinkedTime[32];
  char fwToolChain[32];
  char fwRepositories[128];
  uint32_t setfileMainVersion;  // the camera's, as the host gave them
  uint32_t setfileSubVersion;
  uint8_t reserved4[8];
  uint16_t temperatureWhole;  // the sensor's temperature, whole degrees
  uint8_t frameSkipInterval;  // the requested one
  uint8_t frameFlag;          // the frame record's flag, set as the capture core posts the frame
  uint32_t sensorConfigMode;
  uint32_t modeTiming[6];  // a zero value is replaced by the first mode's
  uint8_t reserved5[4];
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
  uint8_t reserved6[2];
  uint16_t window[6];  // readout x, y, width, height, then output width and height
  uint8_t reserved7[4];
  // 420-488 are the lens control's fields, written by its driver at frame close; algorithm
  // control copies the frame's record of them here when 428 is still 0.
  // 1 at each new frame; bit 0 cleared by a motion sample, bit 1 set when motion stopped coming,
  // bit 2 for a sample tagged 1, bits 2 and 3 for one tagged 4.
  uint32_t motionWord;
  // Per stabiliser sample: bit 0 reads keep up, bit 1 the target at a hard stop, bit 2 a drive
  // saturated; bit 3 a host position or actuator command. The copies add bits 4 and 5.
  uint32_t oisStatus;
  uint32_t oisRunMode;  // 0: the lens fields have not been written
  uint8_t reserved8[4];
  uint16_t outputRect[4];  // the auxiliary output's crop
  uint8_t reserved9[4];
  uint32_t meanErrorX;  // mean |position - target|, Q8 µm
  uint32_t meanErrorY;
  uint16_t meanTorviCurrent;  // 16 bits: the channel lies beside it
  uint16_t channel;
  uint8_t strobeTemperatureStatus;  // sampled once a second of frames
  uint8_t hdrMode;
  uint16_t temperatureFraction;  // of a degree, x 0x8000
  uint32_t boost;                // 1 while the stabiliser's boost mode is on
  uint8_t reserved11[16];
  int32_t gravityEstimateX;  // the stabiliser's gravity offset estimate, Q8 µm
  int32_t gravityEstimateY;
  uint16_t outputCrop[4];    // x, y (0), width, height
  uint8_t decimationShiftX;  // written by the statistics filters
  uint8_t decimationShiftY;
  uint8_t reserved12[2];
  uint32_t syncWord;
  uint16_t sensorWindow[4];  // the sensor's readout window: x, y, width, height
  // 516-540: the focus loop's means over the frame's samples, with a focus actuator.
  int32_t meanStatisticsPosition;  // x 256
  // Two writers: the capture core puts the focus record's value here at frame done, and the lens
  // control, with a focus actuator, the mean object distance of the frame's focus samples.
  uint32_t focusWord;
  int32_t meanEfl;
  int32_t meanOpticalPosition;
  int32_t meanTemperature;  // x 65536
  int32_t meanDdf;          // x 32 / 125
  int32_t focusOffset;      // the focus actuator's last focus offset
  uint8_t reserved14[20];
  // On channel 0 of a synchronised pair: the four corners (x, y) of channel 1's crop within
  // channel 0's, x 1000; 0 otherwise.
  int16_t relativeFovCorners[8];
  uint32_t decimationScaleX;  // written by the statistics filters
  uint32_t decimationScaleY;
  uint8_t reserved15[4];
  uint32_t requestedApsMode;
  uint32_t fodValue;  // the finger-occlusion result
  uint32_t fodScore;  // x 65536
  uint8_t fodFlag;
  uint8_t sideBySide;
  uint8_t reserved16[2];
  // 16.16, from the capture core without a focus actuator; with one, the lens control writes a
  // copy of its mean DDF (byte 536) here.
  int32_t pinholeFocalLength;
  int32_t meanLensX;  // the stabiliser's mean lens position x 256; reprocessing reads them as
  int32_t meanLensY;  // two floats
  uint8_t reserved17[4];
  uint16_t ispInputCrop[4];  // x, y, width, height within the sensor window
  uint8_t tuningShift;       // the tuning's horizontal shift of the configuration
  uint8_t reserved17b;
  uint16_t attentionFlags;      // bits 5-7 suppress the attention filter's feedback
  uint32_t apsMode;             // the focus loop's mode in use
  uint16_t strobeColour[4];     // x 16384, rounded
  uint32_t frameSource;         // 0 live, 2 replay, 1 without an image sensor
  uint16_t frameOutputCrop[4];  // x, y, width, height
  uint8_t rawFormatFlag;        // the frame is compressed
  uint8_t reserved19[3];
  float zOffsetEstimate;  // the focus actuator's first z offset estimate
  uint32_t apsFlags;      // the focus loop's status flags
  int32_t meanOpenLoopPosition;
  uint16_t secondOutputCrop[4];
  float zOffsetEstimateSecond;
  float offsetAdjustment;  // the focus actuator's
  int32_t meanSecondZ;
  uint8_t reserved20[20];
  uint16_t colourOutputCrop[4];
  uint32_t colourOutputZero;
  uint16_t colourOutputSize[2];
  uint16_t stillCrop[4];
  uint32_t stillZero;
  uint16_t stillSize[2];
  uint8_t captureFrameType;
  uint8_t stabilityFlag;  // the focus loop's stability monitor
  uint16_t requestedIndex;
  uint8_t reserved21[4];
  // 1 when the pin-hole focal length is valid; the statistics read it as focus-late. With a focus
  // actuator the lens control writes 1 here once it has written its fields.
  uint8_t pinholeValid;
  uint8_t companding;  // 4 bits
  uint8_t reserved22[2];
};
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorId, 0);
ASSERT_OFFSET(sCIspMetaDataSharedInput, focusId, 4);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeId, 8);
ASSERT_OFFSET(sCIspMetaDataSharedInput, zero, 12);
ASSERT_OFFSET(sCIspMetaDataSharedInput, firstPixelType, 16);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameTime, 20);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawWidth, 24);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawHeight, 26);
ASSERT_OFFSET(sCIspMetaDataSharedInput, binningH, 28);
ASSERT_OFFSET(sCIspMetaDataSharedInput, binningV, 30);
ASSERT_OFFSET(sCIspMetaDataSharedInput, zoomFactors, 32);
ASSERT_OFFSET(sCIspMetaDataSharedInput, flashLevel, 40);
ASSERT_OFFSET(sCIspMetaDataSharedInput, mainFlashFrame, 42);
ASSERT_OFFSET(sCIspMetaDataSharedInput, wholeSensor, 43);
ASSERT_OFFSET(sCIspMetaDataSharedInput, requestKind, 44);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawBitDepth, 45);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorModeIndex, 46);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameRate, 48);
ASSERT_OFFSET(sCIspMetaDataSharedInput, crop, 52);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frontScalerZoom, 60);
ASSERT_OFFSET(sCIspMetaDataSharedInput, outputCropSelect, 62);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorValue, 64);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pixelFormat, 68);
ASSERT_OFFSET(sCIspMetaDataSharedInput, packing, 70);
ASSERT_OFFSET(sCIspMetaDataSharedInput, preflashOn, 72);
ASSERT_OFFSET(sCIspMetaDataSharedInput, secondPdp, 73);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeState, 74);
ASSERT_OFFSET(sCIspMetaDataSharedInput, errorFlags, 76);
ASSERT_OFFSET(sCIspMetaDataSharedInput, throttledWords, 80);
ASSERT_OFFSET(sCIspMetaDataSharedInput, outputSizes, 88);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwVersion, 96);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwLinkedTime, 128);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwToolChain, 160);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fwRepositories, 192);
ASSERT_OFFSET(sCIspMetaDataSharedInput, setfileMainVersion, 320);
ASSERT_OFFSET(sCIspMetaDataSharedInput, setfileSubVersion, 324);
ASSERT_OFFSET(sCIspMetaDataSharedInput, temperatureWhole, 336);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameSkipInterval, 338);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameFlag, 339);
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
ASSERT_OFFSET(sCIspMetaDataSharedInput, motionWord, 420);
ASSERT_OFFSET(sCIspMetaDataSharedInput, oisStatus, 424);
ASSERT_OFFSET(sCIspMetaDataSharedInput, oisRunMode, 428);
ASSERT_OFFSET(sCIspMetaDataSharedInput, outputRect, 436);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanErrorX, 448);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanErrorY, 452);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanTorviCurrent, 456);
ASSERT_OFFSET(sCIspMetaDataSharedInput, channel, 458);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeTemperatureStatus, 460);
ASSERT_OFFSET(sCIspMetaDataSharedInput, hdrMode, 461);
ASSERT_OFFSET(sCIspMetaDataSharedInput, temperatureFraction, 462);
ASSERT_OFFSET(sCIspMetaDataSharedInput, boost, 464);
ASSERT_OFFSET(sCIspMetaDataSharedInput, gravityEstimateX, 484);
ASSERT_OFFSET(sCIspMetaDataSharedInput, gravityEstimateY, 488);
ASSERT_OFFSET(sCIspMetaDataSharedInput, outputCrop, 492);
ASSERT_OFFSET(sCIspMetaDataSharedInput, decimationShiftX, 500);
ASSERT_OFFSET(sCIspMetaDataSharedInput, decimationShiftY, 501);
ASSERT_OFFSET(sCIspMetaDataSharedInput, syncWord, 504);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sensorWindow, 508);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanStatisticsPosition, 516);
ASSERT_OFFSET(sCIspMetaDataSharedInput, focusWord, 520);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanEfl, 524);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanOpticalPosition, 528);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanTemperature, 532);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanDdf, 536);
ASSERT_OFFSET(sCIspMetaDataSharedInput, focusOffset, 540);
ASSERT_OFFSET(sCIspMetaDataSharedInput, relativeFovCorners, 564);
ASSERT_OFFSET(sCIspMetaDataSharedInput, decimationScaleX, 580);
ASSERT_OFFSET(sCIspMetaDataSharedInput, decimationScaleY, 584);
ASSERT_OFFSET(sCIspMetaDataSharedInput, requestedApsMode, 592);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fodValue, 596);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fodScore, 600);
ASSERT_OFFSET(sCIspMetaDataSharedInput, fodFlag, 604);
ASSERT_OFFSET(sCIspMetaDataSharedInput, sideBySide, 605);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pinholeFocalLength, 608);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanLensX, 612);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanLensY, 616);
ASSERT_OFFSET(sCIspMetaDataSharedInput, ispInputCrop, 624);
ASSERT_OFFSET(sCIspMetaDataSharedInput, tuningShift, 632);
ASSERT_OFFSET(sCIspMetaDataSharedInput, attentionFlags, 634);
ASSERT_OFFSET(sCIspMetaDataSharedInput, apsMode, 636);
ASSERT_OFFSET(sCIspMetaDataSharedInput, strobeColour, 640);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameSource, 648);
ASSERT_OFFSET(sCIspMetaDataSharedInput, frameOutputCrop, 652);
ASSERT_OFFSET(sCIspMetaDataSharedInput, rawFormatFlag, 660);
ASSERT_OFFSET(sCIspMetaDataSharedInput, zOffsetEstimate, 664);
ASSERT_OFFSET(sCIspMetaDataSharedInput, apsFlags, 668);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanOpenLoopPosition, 672);
ASSERT_OFFSET(sCIspMetaDataSharedInput, secondOutputCrop, 676);
ASSERT_OFFSET(sCIspMetaDataSharedInput, zOffsetEstimateSecond, 684);
ASSERT_OFFSET(sCIspMetaDataSharedInput, offsetAdjustment, 688);
ASSERT_OFFSET(sCIspMetaDataSharedInput, meanSecondZ, 692);
ASSERT_OFFSET(sCIspMetaDataSharedInput, colourOutputCrop, 716);
ASSERT_OFFSET(sCIspMetaDataSharedInput, colourOutputZero, 724);
ASSERT_OFFSET(sCIspMetaDataSharedInput, colourOutputSize, 728);
ASSERT_OFFSET(sCIspMetaDataSharedInput, stillCrop, 732);
ASSERT_OFFSET(sCIspMetaDataSharedInput, stillZero, 740);
ASSERT_OFFSET(sCIspMetaDataSharedInput, stillSize, 744);
ASSERT_OFFSET(sCIspMetaDataSharedInput, captureFrameType, 748);
ASSERT_OFFSET(sCIspMetaDataSharedInput, stabilityFlag, 749);
ASSERT_OFFSET(sCIspMetaDataSharedInput, requestedIndex, 750);
ASSERT_OFFSET(sCIspMetaDataSharedInput, pinholeValid, 756);
ASSERT_OFFSET(sCIspMetaDataSharedInput, companding, 757);
ASSERT_SIZE(sCIspMetaDataSharedInput, 760);

/// Section 1, geometry: sizes, crops, and the histogram record. The back end describes its main
/// output here: its type (4), the output-format flag (1 unless the output is of format 4 or 5),
/// size, extra lines and format bytes, its valid rectangle in `crop`, and the output windows; a
/// replay of the frame takes its outputs from them.
struct sCIspMetaDataSharedGeometry {
  uint16_t rawOutputType;  // the raw-output descriptor that the statistics filters read
  uint16_t rawOutputEnable;
  uint16_t width;
  uint16_t height;
  uint8_t histogram[4100];  // a `sCIspHistMetaData`, from the tone-curve source
  uint32_t luxLevel;
  uint32_t luxScaled;  // 1 when the lux scale is non-zero
  uint16_t cleared;    // 0 in every frame
  uint16_t luxState[5];
  uint16_t extraLines;
  uint16_t crop[4];      // x, y, width, height
  uint16_t cropVersion;  // 257 after the upgrade of an older layout
  // x, y, width and height in the output of the main, the auxiliary and the still output; 0
  // where there is none. The still window is also the replay's window for its main output.
  uint32_t outputWindow[3][4];
  uint8_t stillFrame;
  uint8_t auxiliaryCrop;
  uint8_t formatBytes[2];
  uint32_t outputCrop[3]
                     [4];  // the tone-mapping region within outputs 1, 2 and 3: x, y, width, height
  uint8_t reserved3[28];
  float unset[2];  // -1.0 in every frame
  float maxGdcStrength;
};
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, rawOutputEnable, 2);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, width, 4);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, height, 6);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, histogram, 8);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, luxLevel, 4108);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, luxScaled, 4112);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, cleared, 4116);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, luxState, 4118);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, extraLines, 4128);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, crop, 4130);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, cropVersion, 4138);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, outputWindow, 4140);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, outputWindow[2], 4172);  // word 1043
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, stillFrame, 4188);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, auxiliaryCrop, 4189);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, formatBytes, 4190);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, outputCrop, 4192);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, unset, 4268);
ASSERT_OFFSET(sCIspMetaDataSharedGeometry, maxGdcStrength, 4276);
ASSERT_SIZE(sCIspMetaDataSharedGeometry, 4280);

/// Section 2, exposure. The capture filter writes the frame's exposure and reads the section back
/// when it converts a host frame; the exposure engine writes its results. Where the two name one
/// place apart, the comment gives the capture filter's use. Brightness values are on the 10-bit
/// scale of the exposure loop.
struct sCIspMetaDataSharedAE {
  /// What `exposureTimeUs` holds for a frame whose record never had an exposure: the low word of
  /// the exposure record's unset marker.
  static constexpr uint32_t kExposureUnset = 0xDEADBEEF;

  uint32_t exposureTimeUs;
  uint16_t analogGain;
  uint16_t totalDigitalGain;  // 8.8: pedestalGain x ispGain / 256
  uint16_t sensorDigitalGain;
  uint16_t aeValid;  // 1 once the engine has filled the section
  uint8_t bracketing;
  uint8_t bracketIndex;
  uint8_t bracketLast;
  uint8_t bracketAux;
  // Written only for frames with valid statistics. A reprocessed frame takes it, non-zero, as its
  // first exposure switch.
  uint32_t isStable;
  uint32_t flickerFreq;    // 16.16 Hz
  uint32_t rangesChanged;  // the exposure ranges were recomputed on this frame
  // The measured and the target brightness; a replayed frame takes them as its two limits.
  uint32_t curSceneBrightnessEstimate;
  uint32_t targetSceneBrightness;
  uint32_t luxLevel;  // the flash lux for a flash frame
  // Scene-dynamic metering.
  uint32_t sceneCenterBrightness;
  uint32_t sceneBrightness;
  uint32_t sceneMeanBrightness;
  uint32_t sceneBrightWeight;
  uint32_t sceneBrightRegionMask;
  uint8_t sceneTileWeights[512];  // row-major, numTilesX a row
  uint32_t exposureMode;          // the exposure-program region of the last split
  uint32_t exposureAtFrameLimit;
  uint32_t atMaxFrameLength;
  // The analogue gain is at its maximum. A reprocessed frame takes it, non-zero, as its second
  // exposure switch.
  uint32_t atMaxGain;
  int16_t exposureBiasSetting;  // 8.8
  uint16_t meteringMode;        // 0 to 3
  uint8_t numTilesX;
  uint8_t numTilesY;
  uint16_t tileLumaValid;  // 1 when tileLuma holds the tiles' pseudo-luma
  // Per tile, row-major; with the engine's histogram debug switch the 256-bin luma histogram
  // follows the last tile.
  uint16_t tileLuma[512];
  // Two groups of six face-exposure debug values; entry 9 is the face target, which a frame
  // without valid statistics reports as its target.
  uint32_t fdAEDebugParam[12];
  uint32_t frameStartEIT[2];  // low, high
  uint32_t prevSceneBrightnessEstimate;
  uint32_t aeLocked;     // the channel's exposure is held outside a preflash or converge phase
  uint16_t rangeMode;    // the engine's exposure mode: 0 normal, 1 range-locked
  uint16_t aeModeRatio;  // frameStartEIT x 256 / aeModeReferenceEIT
  uint32_t aeModeReferenceEIT[2];  // low, high
  // The clipped mean tile brightness; a reprocessed frame takes it as its aeValueB.
  uint32_t meanBrightness;
  uint32_t ratioA;
  uint32_t maxTileLumaChange;  // a reprocessed frame keeps it with its exposure values
  uint32_t unsetMarker[2];     // low, high: a 64-bit value at a 4-byte boundary
  int16_t markerValue;         // kept with the marker; cleared in the frame record afterwards
  uint16_t reserved0;
  uint32_t luxLevelP25;  // lux of the 25th and 75th percentiles
  uint32_t luxLevelP75;
  uint32_t aeTarget;  // while bracketing, else 256
  uint8_t aeMode;     // the frame's exposure mode byte
  uint8_t reserved1[3];
  uint32_t appliedExposureTime;  // 0 live, a copy of exposureTimeUs in replay
  uint16_t appliedAnalogGain;
  uint16_t appliedTotalDigitalGain;
  uint16_t appliedSensorDigitalGain;
  uint16_t reserved2;
  // The face-exposure state, word by word; words 2 and 4 carry two flash values when the flash
  // sequence sets them, else 0.
  uint32_t faceExposure[55];
  uint32_t photometerValue[2];  // flicker values, photometerEntryCount of them present
  uint16_t photometerValueB[2];
  uint16_t photometerValueC[2];
  int16_t photometerStatus;
  uint16_t reserved3;
  uint32_t faceExposureWord;
  int32_t flashSequence[9];  // truncated to integers
  int32_t motionValueA;      // the first motion parameter x 2
  int32_t motionValueB;      // the second x 64 / 24
  // The flash gain map, 1024 = 1.0, row-major; written for frames with valid statistics. Raw
  // reprocessing restores the frame's exposure-loop block from it.
  uint16_t flashTileGain[512];
  uint32_t flashReference;  // a main-flash frame's reprocessing reads it
  uint32_t flashLTMActive;
  // Slow-sync flash: the flash and exposure durations in microseconds, the gain, the estimates A1,
  // A2, F1 and F2 x 1000, the two decision values and the decision's a and b.
  int32_t slowSync[11];
  uint32_t faceValue;
  int16_t faceRatio;  // x 1000
  uint16_t faceLevels[4];
  uint16_t reserved4;
  // The first starts at -1 in every new buffer; the infrared exposure writes its flow's mode there.
  uint32_t exposureRecord[2];
  uint32_t faceAELevel;            // infrared: 4 with a face larger than 400, else 2
  int16_t flashDiffTileLuma[512];  // the flash brightness difference's two tile arrays
  int16_t flashRefTileLuma[512];
  uint32_t faceDetectionStatus;  // infrared: 1 searching, 2 found
  int32_t faceAmbient;           // x 1000
  int32_t facePreflash;
  uint32_t slowSyncTag;
  uint32_t faceDetectionRequest;  // 1 when exposureRecord[0] is not -1 and [1] is non-zero
  uint32_t qeltStartValue;        // infrared: the start value of the flow
  int32_t flashValue;             // truncated
  // A raw frame that the host hands in may carry the temporal filter's two motion thresholds
  // here; the firmware writes none.
  float motionThresholds[2];
  // x 256. For a flash frame the engine writes its flash factor here, unless the frame suppresses
  // its flash fields.
  int16_t exposureRatio;
  uint16_t reprocessValue;  // a reprocessed frame keeps it with its exposure values
  // The slow-sync levels LA and LB, the face level and the two predicted levels.
  int32_t flashLevels[5];
  int32_t flashLTMBrightness;
  uint32_t totalDigitalGain32;
  uint32_t gainLimit[2];
};
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeValid, 0x00A);
ASSERT_OFFSET(sCIspMetaDataSharedAE, bracketing, 12);
ASSERT_OFFSET(sCIspMetaDataSharedAE, isStable, 0x010);
ASSERT_OFFSET(sCIspMetaDataSharedAE, curSceneBrightnessEstimate, 0x01C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, sceneBrightRegionMask, 0x038);
ASSERT_OFFSET(sCIspMetaDataSharedAE, sceneTileWeights, 0x03C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, exposureMode, 0x23C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, atMaxGain, 0x248);
ASSERT_OFFSET(sCIspMetaDataSharedAE, numTilesX, 0x250);
ASSERT_OFFSET(sCIspMetaDataSharedAE, tileLuma, 0x254);
ASSERT_OFFSET(sCIspMetaDataSharedAE, fdAEDebugParam, 0x654);
ASSERT_OFFSET(sCIspMetaDataSharedAE, frameStartEIT, 0x684);
ASSERT_OFFSET(sCIspMetaDataSharedAE, rangeMode, 0x694);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeModeReferenceEIT, 0x698);
ASSERT_OFFSET(sCIspMetaDataSharedAE, meanBrightness, 1696);
ASSERT_OFFSET(sCIspMetaDataSharedAE, ratioA, 1700);
ASSERT_OFFSET(sCIspMetaDataSharedAE, maxTileLumaChange, 1704);
ASSERT_OFFSET(sCIspMetaDataSharedAE, unsetMarker, 1708);
ASSERT_OFFSET(sCIspMetaDataSharedAE, markerValue, 1716);
ASSERT_OFFSET(sCIspMetaDataSharedAE, luxLevelP25, 0x6B8);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeTarget, 1728);
ASSERT_OFFSET(sCIspMetaDataSharedAE, aeMode, 1732);
ASSERT_OFFSET(sCIspMetaDataSharedAE, appliedExposureTime, 1736);
ASSERT_OFFSET(sCIspMetaDataSharedAE, appliedSensorDigitalGain, 1744);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceExposure, 0x6D4);
ASSERT_OFFSET(sCIspMetaDataSharedAE, photometerValue, 0x7B0);
ASSERT_OFFSET(sCIspMetaDataSharedAE, photometerStatus, 0x7C0);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceExposureWord, 0x7C4);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashSequence, 0x7C8);
ASSERT_OFFSET(sCIspMetaDataSharedAE, motionValueA, 0x7EC);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashTileGain, 0x7F4);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashReference, 3060);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashLTMActive, 0xBF8);
ASSERT_OFFSET(sCIspMetaDataSharedAE, slowSync, 0xBFC);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceValue, 0xC28);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceRatio, 0xC2C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceLevels, 0xC2E);
ASSERT_OFFSET(sCIspMetaDataSharedAE, exposureRecord, 3128);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceAELevel, 0xC40);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceDetectionStatus, 0x1444);
ASSERT_OFFSET(sCIspMetaDataSharedAE, qeltStartValue, 0x1458);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashDiffTileLuma, 0xC44);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashRefTileLuma, 0x1044);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceAmbient, 0x1448);
ASSERT_OFFSET(sCIspMetaDataSharedAE, slowSyncTag, 0x1450);
ASSERT_OFFSET(sCIspMetaDataSharedAE, faceDetectionRequest, 5204);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashValue, 0x145C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, motionThresholds, 0x1460);
ASSERT_OFFSET(sCIspMetaDataSharedAE, exposureRatio, 5224);
ASSERT_OFFSET(sCIspMetaDataSharedAE, reprocessValue, 5226);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashLevels, 0x146C);
ASSERT_OFFSET(sCIspMetaDataSharedAE, flashLTMBrightness, 0x1480);
ASSERT_OFFSET(sCIspMetaDataSharedAE, totalDigitalGain32, 5252);
ASSERT_OFFSET(sCIspMetaDataSharedAE, gainLimit, 5256);
ASSERT_SIZE(sCIspMetaDataSharedAE, 5264);

/// Section 3, focus: the capture side's fields and the focus engine's. 64-bit values are stored as
/// halves; a history block is 16 entries, the first min(count, 16) used and zeros after them.
struct sCIspMetaDataSharedAF {
  sHostU64 weightedAFScore;
  uint16_t measurementPosition;  // the lens position that this frame's scores were taken at
  uint16_t bestScanPos;          // the engine's lens position
  sHostU64 earlyOutThreshold;
  uint16_t earlyOutEnable;
  uint16_t searching;     // a one-shot search is running
  uint16_t updateFlag;    // the focus filter's: 1 when the focus method stepped, or none runs
  uint16_t lensPosition;  // logical for a position-sensing actuator of type 2
  // The score of each window, 0 for one not scored and for the focus-region window. Reprocessing
  // copies these bytes into the exposure record's focus area.
  sHostU64 windowFocusScore[16];
  uint32_t faceWindow;       // the face focus window, 0xFFFF for none; written by the statistics
  uint16_t faceRect[4];      // the face in thousandths of the image
  uint32_t windowStats[64];  // bits 16-47 of the first four filter sums of each window
  uint16_t lensMoving;
  uint16_t peakTrackingActive;
  uint16_t focusMode;
  uint16_t selectPercentile;  // of the matrix search
  uint16_t peakDropCount;
  uint16_t peakDropRatio;
  uint32_t historyCount;  // scored frames of the last search
  uint16_t historyPos[16];
  sHostU64 windowHistory[16][16];  // window w's score at history entry k
  uint32_t candidatePos[16];       // of the matrix search
  uint16_t resultPos;
  uint16_t numWindows;
  sHostU64 weightedScoreHistory[16];
  uint8_t focusState;
  uint8_t reserved3[3];
  uint16_t pdafWaiting;    // phase detection waits under continuous focus
  uint16_t newStatsValid;  // 1 when the focus engine filled the section; 0 in every new buffer
  uint32_t focusValue;
  uint32_t focusStatus;  // 0 idle, 1 peak tracking near its end, 2 busy
  uint8_t cafEnabled;
  uint8_t pdafActive;
  uint8_t roiRestarted;
  uint8_t reserved5;
  uint32_t focusingMethod;  // eAFFocusingMethod of this frame
  uint32_t pdafStatus;      // written only below 5
  int16_t pdafDefocus;      // quarter steps
  uint16_t pdafHostValue;
  uint32_t lastFocusingMethod;  // the method that ran last
  sHostU64 separateWindowScore;
  uint16_t separateWindowIndex;
  uint16_t finalPosition;
  sHostU64 finalScore;
  uint16_t manualActive;
  uint8_t reserved7[2];
  uint32_t focusNowIdDone;  // the last completed focus-now request
  uint16_t roiSnapshot[5];
  uint8_t reserved8[2];
  uint32_t resultWindow;  // of the matrix search
  uint8_t candidateWindow[16];
  uint8_t candidateWeight[16];
  uint8_t windowConfident[16];
  uint32_t afWindow[16][4];      // x, y, width, height of each window; written by the statistics
  uint32_t lastSlaveWindowID;    // -1 for none
  uint32_t afWindowKept[16][4];  // written by the statistics
  int32_t singleAfRoiType;
  int16_t focusRect[3][4];  // x, y, width, height in thousandths
  uint16_t commonValid;     // 1 when the engine's common fields are valid
  uint16_t dacPosition;     // or the logical position for type 2
  uint16_t lensEvent;       // the lens thermal-shutdown event byte and its neighbour
  uint8_t reserved10[2];
  sHostU64 windowAuxScore[16];     // filter 3's score of each window, as `windowFocusScore`
  int16_t pyrAfWindowRect[16][4];  // each AF window in thousandths of the processing window
};
ASSERT_OFFSET(sCIspMetaDataSharedAF, measurementPosition, 0x008);
ASSERT_OFFSET(sCIspMetaDataSharedAF, earlyOutThreshold, 0x00C);
ASSERT_OFFSET(sCIspMetaDataSharedAF, searching, 0x016);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensPosition, 26);
ASSERT_OFFSET(sCIspMetaDataSharedAF, windowFocusScore, 28);
ASSERT_OFFSET(sCIspMetaDataSharedAF, faceWindow, 156);
ASSERT_OFFSET(sCIspMetaDataSharedAF, faceRect, 160);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensMoving, 424);
ASSERT_OFFSET(sCIspMetaDataSharedAF, peakTrackingActive, 0x1AA);
ASSERT_OFFSET(sCIspMetaDataSharedAF, selectPercentile, 0x1AE);
ASSERT_OFFSET(sCIspMetaDataSharedAF, historyCount, 0x1B4);
ASSERT_OFFSET(sCIspMetaDataSharedAF, historyPos, 0x1B8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, windowHistory, 0x1D8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, candidatePos, 0x9D8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, resultPos, 0xA18);
ASSERT_OFFSET(sCIspMetaDataSharedAF, weightedScoreHistory, 0xA1C);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusState, 2716);
ASSERT_OFFSET(sCIspMetaDataSharedAF, pdafWaiting, 0xAA0);
ASSERT_OFFSET(sCIspMetaDataSharedAF, newStatsValid, 2722);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusValue, 2724);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusStatus, 0xAA8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, roiRestarted, 0xAAE);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusingMethod, 0xAB0);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lastFocusingMethod, 0xABC);
ASSERT_OFFSET(sCIspMetaDataSharedAF, separateWindowScore, 0xAC0);
ASSERT_OFFSET(sCIspMetaDataSharedAF, separateWindowIndex, 0xAC8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, finalPosition, 0xACA);
ASSERT_OFFSET(sCIspMetaDataSharedAF, finalScore, 0xACC);
ASSERT_OFFSET(sCIspMetaDataSharedAF, manualActive, 0xAD4);
ASSERT_OFFSET(sCIspMetaDataSharedAF, roiSnapshot, 0xADC);
ASSERT_OFFSET(sCIspMetaDataSharedAF, resultWindow, 0xAE8);
ASSERT_OFFSET(sCIspMetaDataSharedAF, candidateWindow, 0xAEC);
ASSERT_OFFSET(sCIspMetaDataSharedAF, candidateWeight, 0xAFC);
ASSERT_OFFSET(sCIspMetaDataSharedAF, windowConfident, 0xB0C);
ASSERT_OFFSET(sCIspMetaDataSharedAF, afWindow, 2844);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lastSlaveWindowID, 0xC1C);
ASSERT_OFFSET(sCIspMetaDataSharedAF, afWindowKept, 2844 + 260);
ASSERT_OFFSET(sCIspMetaDataSharedAF, updateFlag, 24);
ASSERT_OFFSET(sCIspMetaDataSharedAF, windowStats, 168);
ASSERT_OFFSET(sCIspMetaDataSharedAF, cafEnabled, 2732);
ASSERT_OFFSET(sCIspMetaDataSharedAF, pdafStatus, 2740);
ASSERT_OFFSET(sCIspMetaDataSharedAF, pdafDefocus, 2744);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusNowIdDone, 2776);
ASSERT_OFFSET(sCIspMetaDataSharedAF, singleAfRoiType, 3360);
ASSERT_OFFSET(sCIspMetaDataSharedAF, focusRect, 3364);
ASSERT_OFFSET(sCIspMetaDataSharedAF, pyrAfWindowRect, 3524);
ASSERT_OFFSET(sCIspMetaDataSharedAF, commonValid, 0xD3C);
ASSERT_OFFSET(sCIspMetaDataSharedAF, dacPosition, 3390);
ASSERT_OFFSET(sCIspMetaDataSharedAF, lensEvent, 3392);
ASSERT_OFFSET(sCIspMetaDataSharedAF, windowAuxScore, 3396);
ASSERT_SIZE(sCIspMetaDataSharedAF, 3652);

/// Section 4, white balance and colour calibration.
struct sCIspMetaDataSharedAWB {
  uint16_t valid;  // 1
  uint16_t resetFlag;
  uint16_t stable;
  uint16_t ltmValue;  // the tone-mapping output's 16-bit value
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
  uint8_t reserved0[8];
  uint16_t lowStatsDecided;
  uint8_t reserved1[22];
  uint32_t flashLevel0;
  uint32_t rawHistMean[4];
  uint16_t externalWP;
  int16_t auxRatioB;  // x 256
  int16_t auxRatioA;
  uint16_t faceStatus;
  uint32_t faceAppliedStrength;  // x 256
  uint32_t mainFace[4];
  uint16_t grayWorldGain[3];
  uint16_t one;          // 1
  uint32_t metaWord[2];  // two words of the frame's metadata
  uint32_t sceneLuxQuartile[2];
  uint32_t flashLevel[2];  // 1 and 2
  uint16_t cctRGB[3];
  uint8_t reserved2;
  uint8_t rgbColorspace;
  uint16_t faceReport[10];
  uint32_t reportValue[2];  // x 4096
  uint8_t reserved3[140];
  uint16_t sceneHintHistory[32];
  uint16_t sceneHintIndex;
  uint8_t reserved4;
  uint8_t flickerStatus;
  int32_t flickerValue[3];  // x 65536
  uint8_t reserved5[120];
  int16_t reportFace;   // x 256
  int16_t externalWPX;  // x 256
  int16_t externalWPY;
  uint16_t reserved6;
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
  uint8_t reserved7[64];
};
ASSERT_OFFSET(sCIspMetaDataSharedAWB, ltmValue, 6);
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
ASSERT_OFFSET(sCIspMetaDataSharedAWB, metaWord, 148);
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

// Each record spans its section exactly.
static_assert(sizeof(sCIspMetaDataSharedInput) == kHostMetaSectionBytes[kHostMetaInput]);
static_assert(sizeof(sCIspMetaDataSharedGeometry) == kHostMetaSectionBytes[kHostMetaGeometry]);
static_assert(sizeof(sCIspMetaDataSharedAE) == kHostMetaSectionBytes[kHostMetaExposure]);
static_assert(sizeof(sCIspMetaDataSharedAF) == kHostMetaSectionBytes[kHostMetaFocus]);
static_assert(sizeof(sCIspMetaDataSharedAWB) == kHostMetaSectionBytes[kHostMetaColour]);

}  // namespace irisk
