// The records that cross between the image-sensor drivers and their callers: a sensor mode, the
// information and module records that a driver fills, register lists and search tables, the event
// log's entries, and the kinds and modes that the interface's operations take.
//
// The module information record travels to the host inside the sensor information, so its layout
// is fixed; the fields that no driver names yet are reserved.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk {

/// A gain in 8.8 fixed point (256 = 1x) per colour channel; a sensor with one gain reads `r`.
union uBTColorEntry16 {
  struct {
    uint16_t r;
    uint16_t gr;
    uint16_t gb;
    uint16_t b;
  } channel;
  uint64_t all;
};
ASSERT_SIZE(uBTColorEntry16, 8);

/// One mode of a sensor, as a driver's `ConfigGet` returns it.
struct sCImageSensorConfig {
  uint32_t sensorId;
  uint16_t width;  // output pixels
  uint16_t height;
  uint8_t binH;  // horizontal and vertical binning flags
  uint8_t binV;
  uint16_t gain;          // 256 in every table
  uint16_t maxFrameRate;  // frames per second, 8.8
  uint16_t minFrameRate;
  uint16_t lineLength;   // pixel clocks per line; also the shortest exposure
  uint16_t hdrInfo;      // non-zero in a mode with two exposures
  uint32_t frameLength;  // default and shortest lines per frame
  uint32_t pixelRate;    // pixel clocks per second
  uint32_t settingsIndex;
  uint16_t blackLevel;
  uint8_t settleTime;
  uint8_t reserved;
  uint32_t lanes;    // less one
  uint16_t xOffset;  // read-out offsets
  uint16_t yOffset;
  uint32_t clockConfig;  // bits 0-7 second divider, 8-15 first divider, 24-31 clock source
  uint32_t pixelFormat;  // eFEPixelFormat: 0 8-bit, 1 10-bit, 2 12-bit, 3 14-bit, 15 16-bit
};
ASSERT_OFFSET(sCImageSensorConfig, lineLength, 16);
ASSERT_OFFSET(sCImageSensorConfig, frameLength, 20);
ASSERT_OFFSET(sCImageSensorConfig, lanes, 36);
ASSERT_OFFSET(sCImageSensorConfig, pixelFormat, 48);
ASSERT_SIZE(sCImageSensorConfig, 52);

/// What the module's calibration memory says of it. The offsets are those the drivers write.
struct sCImageSensorModuleInfo {
  uint16_t year;  // manufacture date
  uint16_t month;
  uint16_t day;
  uint16_t integrator;  // the module vendor
  uint16_t actuatorPresent;
  uint16_t actuatorId;
  uint32_t moduleType;
  uint16_t lensPresent;
  uint16_t lensId;
  uint16_t irFilterPresent;
  uint16_t irFilterId;
  uint16_t focusPresent;
  uint16_t focusId;
  uint16_t ledPresent;
  uint16_t ledId;
  uint8_t reserved0[8];
  uint16_t absColour[4];  // 12-bit colour values
  uint8_t absColourValid;
  uint8_t reserved1;
  uint16_t afLimitInfinity;
  uint16_t afLimitMacro;
  uint16_t reserved2;
  uint16_t moduleBuild;
  uint8_t rawSerial[8];
  uint16_t reserved3;
  uint16_t buildConfig;  // camera build x 256 + configuration number
  char serial[18];       // zero-terminated
  uint16_t moduleRevision;
  uint16_t chipRevision;
  uint32_t colourFilterProcess;
  /// White-balance ratios R/G and B/G at illuminant A, then at D50: set 0 and set 1.
  uint16_t colourSet0[4];
  uint8_t reserved4[4];
  uint8_t dualColourRecal[20];
  uint16_t colourSet1[4];
  uint8_t colourCalMode;  // 0 set 0, 1 set 1
  uint8_t lscVersion;     // 0xFF until a driver knows it
  uint8_t moduleConfig;   // from the module configuration
  uint8_t moduleConfigLoaded;
  uint32_t moduleId;
  uint32_t nvmRevision;
  uint8_t moduleConfigExtra;
  uint8_t reserved5[15];
};
ASSERT_OFFSET(sCImageSensorModuleInfo, absColour, 40);
ASSERT_OFFSET(sCImageSensorModuleInfo, afLimitInfinity, 50);
ASSERT_OFFSET(sCImageSensorModuleInfo, buildConfig, 68);
ASSERT_OFFSET(sCImageSensorModuleInfo, serial, 70);
ASSERT_OFFSET(sCImageSensorModuleInfo, chipRevision, 90);
ASSERT_OFFSET(sCImageSensorModuleInfo, colourFilterProcess, 92);
ASSERT_OFFSET(sCImageSensorModuleInfo, dualColourRecal, 108);
ASSERT_OFFSET(sCImageSensorModuleInfo, lscVersion, 137);
ASSERT_SIZE(sCImageSensorModuleInfo, 164);

/// What a driver's `InfoGet` fills.
struct sCImageSensorInfo {
  uint32_t deviceAddress;
  uint32_t busSpeedHz;
  uint32_t testPatternCount;
  uint32_t firstPixel;     // colour code of the first pixel
  uint16_t maxAnalogGain;  // 8.8
  uint16_t reserved0;
  uint32_t timeUs;
  /// The module's description; its actuator fields say whether the module has an actuator and
  /// which chip it is built with.
  sCImageSensorModuleInfo module;
  uint16_t driverWords[2];  // the sensor driver's own, the same for every module it drives
  uint32_t driverValue;
};
ASSERT_OFFSET(sCImageSensorInfo, module, 24);
ASSERT_OFFSET(sCImageSensorInfo, driverWords, 188);

/// The actuator code that the module names, as the actuator probes read it: the module record's
/// actuator identifier, or 0xFFFF (the module does not name its actuator) without a record.
inline uint16_t ModuleActuatorCode(const sCImageSensorInfo* info) {
  return info != nullptr ? info->module.actuatorId : 0xFFFF;
}
ASSERT_SIZE(sCImageSensorInfo, 196);

/// The module data that a board supplies instead of the sensor's own calibration memory: the
/// header, then `length` bytes of the module's memory from `bytes` on.
struct sSensorModuleDeviceData {
  uint32_t sensorId;
  uint32_t present;  // non-zero when the module data are there; 1 also marks a fake module
  uint32_t length;
  uint8_t bytes[24];
};
ASSERT_SIZE(sSensorModuleDeviceData, 36);

/// One (register, value) pair of a register list; only the value's low byte goes to the sensor.
struct sRegPair {
  uint16_t address;
  uint16_t value;
};
ASSERT_SIZE(sRegPair, 4);

/// A register that `RegisterListSearch` looks for, with the value that stands when it is missing.
struct sRegSearchEntry {
  uint16_t address;
  uint8_t reserved;
  uint8_t defaultValue;
};
ASSERT_SIZE(sRegSearchEntry, 4);

/// A row of a driver's configuration table.
struct sCfgRegSetting {
  const sRegPair* list;
  uint32_t count;  // the low 16 bits count
  uint32_t reserved;
  const char* name;
};
ASSERT_SIZE(sCfgRegSetting, 24);

/// Where a stream of the sensor's output goes, one per eImageSensorDataType: the picture's
/// record first, then the records of the link's three sideband paths.
struct sSensorStreamInfo {
  uint8_t enabled;
  uint8_t reserved0[3];
  uint32_t dataType;  // the link's data-type code
  uint64_t bytes;
  uint32_t width;
  uint32_t height;
  /// The link's stream-ID selection for the stream, rows of three bytes {stream index, stream
  /// id, enable}, and its row count; none when null.
  const uint8_t* streamIds;
  uint32_t streamIdCount;
  uint32_t reserved1;
};
ASSERT_OFFSET(sSensorStreamInfo, bytes, 8);
ASSERT_OFFSET(sSensorStreamInfo, streamIds, 24);
ASSERT_SIZE(sSensorStreamInfo, 40);

inline constexpr unsigned kSidebandPathCount = 3;

/// The record of sideband path `path` (0 to 2) in a sensor's stream information.
inline const sSensorStreamInfo& SidebandPathRecord(const sSensorStreamInfo* info, unsigned path) {
  return info[1 + path];  // after the picture's record
}

struct sSensorHDRInfo {
  uint32_t reserved;
  uint16_t ratio;  // 256 = 1.0
  uint16_t hdrInfo;
  uint32_t whiteLevel[2];
};
ASSERT_SIZE(sSensorHDRInfo, 16);

struct sCImageSensorModuleSerialNumberInfo {
  uint32_t moduleConfig;
  char serial[18];
  uint8_t reserved[2];
  uint32_t nvmRevision;
};
ASSERT_SIZE(sCImageSensorModuleSerialNumberInfo, 28);

/// One entry of a static defect table.
struct sCIspStaticDPCData {
  uint16_t column;
  uint16_t row;
  uint16_t reserved;
  uint16_t mark[2];  // 0xFF, 0xFF
};
ASSERT_SIZE(sCIspStaticDPCData, 10);

struct sCImageSensorStaticDefecTableInfo {
  const sCIspStaticDPCData* table;
  uint32_t bytes;
  uint32_t count;
};

/// The largest counted set of focus-pixel coefficients and of their residual errors.
inline constexpr uint32_t kFPDCCountedCoeffs = 20;
inline constexpr uint32_t kFPDCCountedResErrs = 4;

/// The focus-pixel defect-correction coefficients of a module's calibration: 25 words, in one of
/// two forms. The raw form holds ten coefficients and four residual errors as single-precision
/// bits from the first word, with no count. The counted form opens with a descriptor, the number
/// of coefficients in its low byte and of residual errors in its high byte, and holds them from
/// byte 4: coefficients first, then the residual errors.
union uCIspFPDCCoeff {
  struct {
    uint32_t coeff01, coeff02, coeff03, coeff04, coeff05;
    uint32_t coeff06, coeff07, coeff08, coeff09, coeff10;
    uint32_t coeffResErr01, coeffResErr02, coeffResErr03, coeffResErr04;
    uint32_t reserved[11];
  };
  struct {
    uint16_t descriptor;
    uint16_t reserved0;
    float coeffs[kFPDCCountedCoeffs];
    float resErrs[kFPDCCountedResErrs];
  } counted;
  uint32_t words[25];
};
ASSERT_OFFSET(uCIspFPDCCoeff, coeffResErr01, 40);
ASSERT_OFFSET(uCIspFPDCCoeff, counted.coeffs, 4);
ASSERT_OFFSET(uCIspFPDCCoeff, counted.resErrs, 0x54);
ASSERT_SIZE(uCIspFPDCCoeff, 100);

/// The sensor's fixed-pattern defect coefficients as the host reads them.
struct sCIspCmdChSensorFPDCGet {
  uint8_t reserved[120];
};
ASSERT_SIZE(sCIspCmdChSensorFPDCGet, 120);

/// The kinds of the event log.
enum evtType : uint32_t {
  kEvtRVSync = 0,
  kEvtFVSync = 1,
  kEvtDmaDone = 2,
  kEvtSourceGo = 3,
  kEvtMiscSignal = 4,
  kEvtI2CWrite = 5,
  kEvtI2CMisc = 6,
};

/// The same values as eDeviceI2CUpdateType.
enum eImageSensorUpdateType : uint32_t {
  kSensorUpdateNone = 0,
  kSensorUpdateExposure = 1,
  kSensorUpdateFrameLength = 2,
  kSensorUpdateAnalogGain = 3,
  kSensorUpdateExposureAndFrameLength = 4,
  kSensorUpdateDigitalGain = 5,
};

enum eImageSensorDataType : uint32_t {
  kSensorDataImage = 0,
  kSensorDataThumbnail = 1,
  kSensorDataEmbedded = 2,
  kSensorDataSplitPD = 3,
  kSensorDataTypes = 4,
};

/// How the sensor runs its split phase-detection readout: the mode and flags it was set to, its
/// window by its inclusive corners, and the six values that describe the readout's layout (the
/// first is the line stride in bytes).
struct sSensorSplitPDInfo {
  uint8_t mode;
  uint8_t flags;
  uint16_t x0;
  uint16_t y0;
  uint16_t x1;
  uint16_t y1;
  uint16_t reserved;
  uint32_t values[6];
};

/// 1 normal, 4 turned by 180 degrees.
enum eImageSensorOrientation : uint32_t {};
enum eImageSensorStrobeOutputType : uint32_t {};
enum eImageSensorBinningType : uint32_t {};
enum eLensApsCalibrationSource : uint32_t {};
enum eImageSensorMultiSync : uint32_t {};
enum eImageSensorEmbeddedDataType : uint32_t {};
enum eSensorType : uint32_t {};
/// The module type of an infrared camera, whose frames feed the face detector.
inline constexpr eSensorType kSensorTypeInfraredCamera{1};
enum eTofOutputParam : uint32_t {};

/// The sensor kinds that the capture core tells apart.
enum eImageSensorKind : uint32_t {
  kSensorKindDefault = 0,
  kSensorKindOne = 1,
  kSensorKindInfrared = 3,
  kSensorKindTimeOfFlight = 4,
};

}  // namespace irisk
