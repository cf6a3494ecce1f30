// The payloads and replies of the generation-neutral channel commands, as the host lays them out
// after the channel header. Commands that carry one or two plain values share the small records at
// the top; the others have their own.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// One u32 at +0x0C.
struct sCIspCmdChWord {
  sCIspCmdChHeader header;
  uint32_t value;
};
ASSERT_SIZE(sCIspCmdChWord, 16);

/// Two u32 at +0x0C and +0x10: an index and what it selects, or two values.
struct sCIspCmdChWordPair {
  sCIspCmdChHeader header;
  uint32_t first;
  uint32_t second;
};
ASSERT_OFFSET(sCIspCmdChWordPair, second, 16);
ASSERT_SIZE(sCIspCmdChWordPair, 20);

/// Two u16 at +0x0C and +0x0E.
struct sCIspCmdChHalfPair {
  sCIspCmdChHeader header;
  uint16_t first;
  uint16_t second;
};
ASSERT_OFFSET(sCIspCmdChHalfPair, second, 14);
ASSERT_SIZE(sCIspCmdChHalfPair, 16);

/// Bytes from +0x0C.
struct sCIspCmdChBytes {
  sCIspCmdChHeader header;
  uint8_t value[4];
};
ASSERT_OFFSET(sCIspCmdChBytes, value, 12);

/// CISP_CMD_CH_I2C_READ and _WRITE. The channel word names the I2C controller, 0 to 15.
struct sCIspCmdChI2C {
  sCIspCmdChHeader header;
  uint16_t address;  // the device's, 7 bits
  uint16_t reserved;
  uint32_t subAddress;        // its low `subAddressLength` bytes are sent, most significant first
  uint32_t subAddressLength;  // 0 to 4
  uint32_t data;              // written; or read, the first byte received in bits 24-31
  uint32_t dataLength;        // 1 to 4
};
ASSERT_OFFSET(sCIspCmdChI2C, subAddress, 16);
ASSERT_OFFSET(sCIspCmdChI2C, subAddressLength, 20);
ASSERT_OFFSET(sCIspCmdChI2C, data, 24);
ASSERT_OFFSET(sCIspCmdChI2C, dataLength, 28);
ASSERT_SIZE(sCIspCmdChI2C, 32);

/// CISP_CMD_CH_ISO_PARAMS_SET and _GET.
struct sCIspCmdChIsoParams {
  sCIspCmdChHeader header;
  uint32_t index;  // 0 to 13
  uint32_t words[2];
};
ASSERT_OFFSET(sCIspCmdChIsoParams, words, 16);
ASSERT_SIZE(sCIspCmdChIsoParams, 24);

/// CISP_CMD_CH_SIF_PIXEL_FORMAT_SET; written back as applied. A message of fewer than 20 bytes
/// has no companding byte.
struct sCIspCmdChSifPixelFormat {
  sCIspCmdChHeader header;
  uint8_t format;
  uint8_t packType;
  uint8_t compression;
  uint8_t companding;
};
ASSERT_OFFSET(sCIspCmdChSifPixelFormat, companding, 15);
ASSERT_SIZE(sCIspCmdChSifPixelFormat, 16);

/// CISP_CMD_CH_CAMERA_ERR_COUNT_GET.
struct sCIspCmdChErrorCount {
  sCIspCmdChHeader header;
  uint16_t source;  // 0 to 8
  uint16_t reserved;
  uint32_t count;
};
ASSERT_OFFSET(sCIspCmdChErrorCount, count, 16);
ASSERT_SIZE(sCIspCmdChErrorCount, 20);

/// CISP_CMD_CH_META_DATA_ENABLE.
struct sCIspCmdChMetaDataEnable {
  sCIspCmdChHeader header;
  uint16_t field;
  uint16_t on;
  uint32_t size;  // the channel's metadata size, rounded up to 64
};
ASSERT_OFFSET(sCIspCmdChMetaDataEnable, size, 16);
ASSERT_SIZE(sCIspCmdChMetaDataEnable, 20);

/// CISP_CMD_CH_CAMERA_ALIGNMENT_CAL_SET, and the calibration blocks that follow a length.
struct sCIspCmdChLengthData {
  sCIspCmdChHeader header;
  uint32_t length;
  uint8_t data[4];  // `length` bytes
};
ASSERT_OFFSET(sCIspCmdChLengthData, data, 16);

/// CISP_CMD_CH_SENSOR_NVM_GET and the NV-storage reads: a length asked, the count read and the
/// data.
struct sCIspCmdChNvmGet {
  sCIspCmdChHeader header;
  uint32_t length;  // asked
  uint32_t count;   // read
  uint8_t data[4];  // `count` bytes
};
ASSERT_OFFSET(sCIspCmdChNvmGet, count, 16);
ASSERT_OFFSET(sCIspCmdChNvmGet, data, 20);

/// CISP_CMD_CH_NVSTORAGE_DATA_GET and _SET: as above, for a device of the module.
struct sCIspCmdChNvStorageData {
  sCIspCmdChHeader header;
  uint32_t device;  // 0 to 5
  uint32_t length;
  uint32_t count;
  uint8_t data[4];
};
ASSERT_OFFSET(sCIspCmdChNvStorageData, count, 20);
ASSERT_OFFSET(sCIspCmdChNvStorageData, data, 24);

/// CISP_CMD_CH_SENSOR_CUSTOM_SETTING_CONFIG: register writes for the sensor.
inline constexpr unsigned kSensorCustomSettings = 64;
struct sCIspCmdChSensorCustomSettings {
  sCIspCmdChHeader header;
  uint16_t count;  // at most kSensorCustomSettings
  uint16_t registers[kSensorCustomSettings];
  uint8_t values[kSensorCustomSettings];
};
ASSERT_OFFSET(sCIspCmdChSensorCustomSettings, registers, 14);
ASSERT_OFFSET(sCIspCmdChSensorCustomSettings, values, 142);

/// CISP_CMD_CH_SENSOR_TEMPERATURE_GET.
struct sCIspCmdChSensorTemperature {
  sCIspCmdChHeader header;
  int32_t degrees;
  int16_t fraction;  // 1/32768 of a degree
};
ASSERT_OFFSET(sCIspCmdChSensorTemperature, fraction, 16);

/// CISP_CMD_CH_SENSOR_PERMODULE_LSC_INFO_GET.
struct sCIspCmdChPerModuleLscInfo {
  sCIspCmdChHeader header;
  uint8_t first;
  uint8_t second;
  uint16_t third;
};
ASSERT_OFFSET(sCIspCmdChPerModuleLscInfo, third, 14);

/// The largest per-module lens-shading grid of any sensor: 21 by 17 points, four colour planes of
/// one byte each.
inline constexpr uint32_t kPerModuleLscColumns = 21;
inline constexpr uint32_t kPerModuleLscRows = 17;
inline constexpr uint32_t kPerModuleLscBytes = kPerModuleLscColumns * kPerModuleLscRows * 4;

/// CISP_CMD_CH_SENSOR_PERMODULE_LSC_GET: the validity byte, then the gains.
inline constexpr uint32_t kPerModuleLscValidAt = 0x0C;
inline constexpr uint32_t kPerModuleLscDataAt = 0x0D;
inline constexpr uint32_t kPerModuleLscEnd = kPerModuleLscDataAt + kPerModuleLscBytes;

/// CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET: the validity byte, the grid's column and row
/// positions (fractions of the image), then the gains.
struct sCIspCmdChPerModuleLscGrid {
  sCIspCmdChHeader header;
  uint8_t valid;
  uint8_t reserved[3];
  float columns[kPerModuleLscColumns];
  float rows[kPerModuleLscRows];
  uint8_t gains[kPerModuleLscBytes];
};
ASSERT_OFFSET(sCIspCmdChPerModuleLscGrid, columns, 0x10);
ASSERT_OFFSET(sCIspCmdChPerModuleLscGrid, rows, 0x64);
ASSERT_OFFSET(sCIspCmdChPerModuleLscGrid, gains, 0xA8);
ASSERT_SIZE(sCIspCmdChPerModuleLscGrid, 0xA8 + kPerModuleLscBytes);

/// CISP_CMD_CH_SENSOR_CONFIGURATION_CREATE.
struct sCIspCmdChSensorConfigurationCreate {
  sCIspCmdChHeader header;
  uint8_t index;
  uint8_t reserved;
  uint16_t values[3];
};
ASSERT_OFFSET(sCIspCmdChSensorConfigurationCreate, values, 14);
ASSERT_SIZE(sCIspCmdChSensorConfigurationCreate, 20);

/// CISP_CMD_CH_SENSOR_STATIC_DPC_INFO_GET.
struct sCIspCmdChStaticDpcInfo {
  sCIspCmdChHeader header;
  uint32_t configuration;
  uint32_t result;
};
ASSERT_OFFSET(sCIspCmdChStaticDpcInfo, result, 16);

/// CISP_CMD_CH_LPDP_HS_RECEIVER_TUNING_SET: one trim for both PHYs, or one each.
struct sCIspCmdChLpdpReceiverTuning {
  sCIspCmdChHeader header;
  uint32_t count;
  uint32_t values[2];
};
ASSERT_OFFSET(sCIspCmdChLpdpReceiverTuning, values, 16);
ASSERT_SIZE(sCIspCmdChLpdpReceiverTuning, 24);

/// CISP_CMD_CH_SENSOR_PUBLIC_KEY: the key exchange's requests and their data areas.
struct sCIspCmdChSensorPublicKey {
  sCIspCmdChHeader header;
  uint32_t request;  // 0 to 6
  uint32_t length;   // of `data`, in and out
  uint8_t data[128];
  uint32_t parameter[2];  // a u64, low word first
  uint8_t blocks[32];     // two 16-byte blocks
  uint32_t random[2];     // request 0's eight bytes, big-endian
  uint8_t extra[16];
  uint8_t second[16];
  uint8_t signature[32];
};
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, data, 20);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, parameter, 148);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, blocks, 156);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, random, 188);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, extra, 196);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, second, 212);
ASSERT_OFFSET(sCIspCmdChSensorPublicKey, signature, 228);
ASSERT_SIZE(sCIspCmdChSensorPublicKey, 260);

/// CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET: hundredths of a degree, in the host's order.
struct sCIspCmdChProjectorTemperature {
  sCIspCmdChHeader header;
  int32_t temperatures[7];
};
ASSERT_SIZE(sCIspCmdChProjectorTemperature, 40);

/// CISP_CMD_CH_LED_SET_EXT_STROBE_PARAMS and _GET: the 12-byte record at +0x0C.
struct sCIspCmdChExternalStrobe {
  sCIspCmdChHeader header;
  uint8_t params[12];
};
ASSERT_SIZE(sCIspCmdChExternalStrobe, 24);

/// CISP_CMD_CH_STATUS_LED_DEBUG_SET.
struct sCIspCmdChStatusLedDebug {
  sCIspCmdChHeader header;
  uint8_t mode;
  uint8_t reserved;
  uint16_t first;
  uint16_t second;
};
ASSERT_OFFSET(sCIspCmdChStatusLedDebug, second, 16);

/// CISP_CMD_CH_FOCUS_POSITION_SET.
struct sCIspCmdChFocusPosition {
  sCIspCmdChHeader header;
  uint8_t position;
  uint8_t reserved[3];
  uint32_t value;
};
ASSERT_OFFSET(sCIspCmdChFocusPosition, value, 16);
ASSERT_SIZE(sCIspCmdChFocusPosition, 20);

/// CISP_CMD_CH_FOCUS_ENABLE.
struct sCIspCmdChFocusEnable {
  sCIspCmdChHeader header;
  uint16_t enable;
  uint16_t position;
  uint32_t supported;  // 0: the actuator cannot be switched
};
ASSERT_OFFSET(sCIspCmdChFocusEnable, supported, 16);
ASSERT_SIZE(sCIspCmdChFocusEnable, 20);

/// CISP_CMD_CH_FOCUS_GRAVITY_Z_OVERRIDE.
struct sCIspCmdChFocusGravityOverride {
  sCIspCmdChHeader header;
  uint8_t enable;
  uint8_t reserved;
  int16_t gravity;
};
ASSERT_OFFSET(sCIspCmdChFocusGravityOverride, gravity, 14);
ASSERT_SIZE(sCIspCmdChFocusGravityOverride, 16);

/// CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET and _GET.
struct sCIspCmdChNativeFocusLimits {
  sCIspCmdChHeader header;
  uint16_t low;
  uint16_t high;
  uint16_t bits;  // get only
};
ASSERT_OFFSET(sCIspCmdChNativeFocusLimits, bits, 16);

/// CISP_CMD_CH_OIS_ABWC_PARAM_SET and _GET: six words, the capture filter's properties in order.
struct sCIspCmdChOisAbwcParams {
  sCIspCmdChHeader header;
  uint32_t values[6];
};
ASSERT_SIZE(sCIspCmdChOisAbwcParams, 36);

/// CISP_CMD_CH_FACE_DETECTION_CONFIG_SET, whole.
struct sCIspCmdChFaceDetectionFlags {
  sCIspCmdChHeader header;
  uint32_t faceLimit;  // raised to 1 and cut to the channel's maximum, and written back
  uint8_t flags[5];
};
ASSERT_OFFSET(sCIspCmdChFaceDetectionFlags, flags, 16);

/// CISP_CMD_CH_FACE_DETECTION_WINDOW_PARAM_SET and _GET, in thousandths.
struct sCIspCmdChFaceDetectionWindow {
  sCIspCmdChHeader header;
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
};
ASSERT_OFFSET(sCIspCmdChFaceDetectionWindow, height, 18);
ASSERT_SIZE(sCIspCmdChFaceDetectionWindow, 20);

/// CISP_CMD_CH_FACE_DETECTION_OFFLINE: one image of the host's for the detector, and the host
/// buffer that takes its results. Tags are two words, low first.
struct sCIspCmdChFaceDetectionOffline {
  sCIspCmdChHeader header;
  uint32_t request;    // handed on with the request
  uint32_t inputKind;  // 0 two planes, 1 one plane, otherwise no image
  uint32_t reserved0;
  uint32_t plane0Address;
  uint32_t plane0Size;
  uint32_t plane0Stride;
  uint32_t inputTag[2];
  uint32_t plane1Address;
  uint32_t plane1Size;
  uint32_t plane1Stride;
  uint32_t reserved1[2];
  uint32_t outputAddress;
  uint32_t outputSize;
  uint32_t outputTag[2];
};
ASSERT_OFFSET(sCIspCmdChFaceDetectionOffline, plane0Address, 0x18);
ASSERT_OFFSET(sCIspCmdChFaceDetectionOffline, plane1Address, 0x2C);
ASSERT_OFFSET(sCIspCmdChFaceDetectionOffline, outputAddress, 0x40);
ASSERT_SIZE(sCIspCmdChFaceDetectionOffline, 0x50);

/// CISP_CMD_CH_RAW_FRAME_PROCESS: a raw frame of the host's, its metadata and the buffer that takes
/// the processed image. Tags are two words, low first; an address of 0 is no buffer.
struct sCIspCmdChRawFrameProcess {
  sCIspCmdChHeader header;
  uint32_t rawAddress;
  uint32_t rawSize;
  uint32_t rawStride;
  uint32_t rawTag[2];
  uint32_t metaAddress;
  uint32_t metaSize;
  uint32_t metaTag[2];
  uint32_t output0Address;
  uint32_t output0Size;
  uint32_t output0Stride;
  uint32_t outputTag[2];
  uint32_t output1Address;
  uint32_t output1Size;
  uint32_t output1Stride;
  uint32_t reserved0[3];
  uint16_t doNotStart;  // non-zero: queued, but not started
  uint16_t reserved1;
  uint32_t meta2Address;
  uint32_t meta2Size;
  uint32_t meta2Tag[2];
};
ASSERT_OFFSET(sCIspCmdChRawFrameProcess, metaAddress, 0x20);
ASSERT_OFFSET(sCIspCmdChRawFrameProcess, output0Address, 0x30);
ASSERT_OFFSET(sCIspCmdChRawFrameProcess, output1Address, 0x44);
ASSERT_OFFSET(sCIspCmdChRawFrameProcess, doNotStart, 0x5C);
ASSERT_OFFSET(sCIspCmdChRawFrameProcess, meta2Address, 0x60);
ASSERT_SIZE(sCIspCmdChRawFrameProcess, 0x70);

/// CISP_CMD_CH_PROJECTOR_SPEC_GET: the projector's specification, filled in by the capture filter.
struct sCIspCmdChProjectorSpecGet {
  sCIspCmdChHeader header;
  uint16_t replyKind;  // 0x1001 in the reply
  uint16_t kind;
  uint32_t currents[5];
  uint32_t delays[5];
  uint32_t widths[5];
  uint16_t last;
  uint16_t version;
};
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, kind, 0x0E);
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, currents, 0x10);
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, delays, 0x24);
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, widths, 0x38);
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, last, 0x4C);
ASSERT_OFFSET(sCIspCmdChProjectorSpecGet, version, 0x4E);
ASSERT_SIZE(sCIspCmdChProjectorSpecGet, 0x50);

/// CISP_CMD_CH_PROJECTOR_REQUEST: a (request, sub-request) pair for the capture filter to answer.
/// The first two replies go in as inputs and come back with the answers.
struct sCIspCmdChProjectorRequest {
  sCIspCmdChHeader header;
  uint32_t request;
  uint32_t argument;  // the sub-request
  uint32_t firstReply;
  uint32_t secondReply;
  uint32_t thirdReply;
};
ASSERT_OFFSET(sCIspCmdChProjectorRequest, request, 0x0C);
ASSERT_OFFSET(sCIspCmdChProjectorRequest, argument, 0x10);
ASSERT_OFFSET(sCIspCmdChProjectorRequest, firstReply, 0x14);
ASSERT_OFFSET(sCIspCmdChProjectorRequest, secondReply, 0x18);
ASSERT_OFFSET(sCIspCmdChProjectorRequest, thirdReply, 0x1C);
ASSERT_SIZE(sCIspCmdChProjectorRequest, 0x20);

/// CISP_CMD_CH_NVSTORAGE_INFO_GET.
struct sCIspCmdChNvStorageInfo {
  sCIspCmdChHeader header;
  uint8_t info[48];
};
ASSERT_SIZE(sCIspCmdChNvStorageInfo, 60);

/// Four u32 from +0x0C.
struct sCIspCmdChWords4 {
  sCIspCmdChHeader header;
  uint32_t values[4];
};
ASSERT_SIZE(sCIspCmdChWords4, 28);

/// CISP_CMD_CH_HW_INFO_GET.
struct sCIspCmdChSensorInfo {
  sCIspCmdChHeader header;
  uint32_t kind;
  uint32_t capabilities;
};
ASSERT_SIZE(sCIspCmdChSensorInfo, 20);

/// CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD: three parts of the module, 28 bytes each.
struct sCIspCmdChModuleSerialNumbers {
  sCIspCmdChHeader header;
  uint8_t entries[3][28];  // u32 id, u32 version, 18 bytes of serial number
};
ASSERT_SIZE(sCIspCmdChModuleSerialNumbers, 96);

/// CISP_CMD_CH_IMAGE_ROTATION_CORRECTION_GET.
struct sCIspCmdChRotationCorrection {
  sCIspCmdChHeader header;
  uint32_t mode;
  float values[5];
};
ASSERT_SIZE(sCIspCmdChRotationCorrection, 36);

/// CISP_CMD_CH_CAMERA_LPDP_FREQUENCY_GET: the frequency is a u64 at +0x10, in two words.
struct sCIspCmdChLpdpFrequency {
  sCIspCmdChHeader header;
  uint32_t index;
  uint32_t frequency[2];  // low word first
};
ASSERT_SIZE(sCIspCmdChLpdpFrequency, 24);

/// CISP_CMD_CH_LSC_POLYNOMIAL_COEFF_GET: seven values x 2^56, each a s64 in two words.
struct sCIspCmdChLscPolynomial {
  sCIspCmdChHeader header;
  uint16_t index;
  uint16_t reserved;
  uint32_t values[7][2];  // low word first
};
ASSERT_OFFSET(sCIspCmdChLscPolynomial, values, 16);
ASSERT_SIZE(sCIspCmdChLscPolynomial, 72);

/// CISP_CMD_CH_DEVICE_NVM_GET.
struct sCIspCmdChDeviceNvm {
  sCIspCmdChHeader header;
  uint32_t device;  // 0, 4, 10 or 11
  uint32_t length;
  uint32_t count;
  uint8_t data[4];
};
ASSERT_OFFSET(sCIspCmdChDeviceNvm, count, 20);
ASSERT_OFFSET(sCIspCmdChDeviceNvm, data, 24);

/// CISP_CMD_CH_SYSCFG_KEY_SET.
struct sCIspCmdChSysCfgKey {
  sCIspCmdChHeader header;
  uint16_t reserved;
  uint16_t type;
  uint32_t size;
  uint8_t data[16];  // `size` bytes
};
ASSERT_OFFSET(sCIspCmdChSysCfgKey, type, 14);
ASSERT_OFFSET(sCIspCmdChSysCfgKey, data, 20);

/// CISP_CMD_CH_LPDP_EQUALIZTION.
struct sCIspCmdChLpdpEqualization {
  sCIspCmdChHeader header;
  uint16_t mode;
  uint16_t reserved0;
  uint32_t valueA;
  uint32_t valueB;
  uint32_t dfe[3];
  uint16_t last;  // passed last
  uint16_t reserved1;
  uint16_t adaptiveDfeMode;
};
ASSERT_OFFSET(sCIspCmdChLpdpEqualization, valueA, 16);
ASSERT_OFFSET(sCIspCmdChLpdpEqualization, last, 36);
ASSERT_OFFSET(sCIspCmdChLpdpEqualization, adaptiveDfeMode, 40);

/// CISP_CMD_CH_LPDP_EQUALIZTION_COE_GET: six arrays of twelve, one entry per lane.
struct sCIspCmdChLpdpCoefficients {
  sCIspCmdChHeader header;
  uint32_t arrays[6][12];
};
ASSERT_SIZE(sCIspCmdChLpdpCoefficients, 300);

/// CISP_CMD_CH_RAW_BUFFER_COUNT_GET.
struct sCIspCmdChRawBufferCount {
  sCIspCmdChHeader header;
  uint8_t count;
  uint8_t reserved[3];
  uint32_t width;
  uint32_t height;
  uint32_t sifrWidth;
  uint32_t sifrHeight;
  uint8_t sifrCount;
};
ASSERT_OFFSET(sCIspCmdChRawBufferCount, sifrCount, 32);

/// CISP_CMD_REG_FILE_LOAD: register writes. It rides the channel path, so the word that carries
/// the base also names the channel.
struct sCIspCmdRegFileLoad {
  sCIspCmdHeader header;
  uint32_t base;       // an offset into the ISP's register space
  uint32_t count;      // words
  uint32_t values[1];  // `count` of them
};
ASSERT_OFFSET(sCIspCmdRegFileLoad, base, 8);
ASSERT_OFFSET(sCIspCmdRegFileLoad, values, 16);

/// CISP_CMD_CH_MULTICAM_MASTER_SLAVE_PARAMS_SET.
struct sCIspCmdChMasterSlaveParams {
  sCIspCmdChHeader header;
  uint8_t previewMaster;
  uint8_t statisticsMaster;
  uint8_t reserved0[2];
  uint32_t statisticsMasterMode;
  uint8_t slaveCount;  // 1 to 4
  uint8_t reserved1[3];
  struct {
    uint8_t channel;
    uint8_t reserved[3];
    uint32_t noiseReductionExcluded;  // 0 counts one more temporal-noise-reduction channel
    uint32_t skipRatio;
    uint32_t spare;
  } slaves[4];
};
ASSERT_OFFSET(sCIspCmdChMasterSlaveParams, statisticsMasterMode, 16);
ASSERT_OFFSET(sCIspCmdChMasterSlaveParams, slaveCount, 20);
ASSERT_OFFSET(sCIspCmdChMasterSlaveParams, slaves, 24);
ASSERT_SIZE(sCIspCmdChMasterSlaveParams, 88);

/// CISP_CMD_CH_DISTORTION_INFO_GET: 51 values in millionths from +0x10.
struct sCIspCmdChDistortionInfo {
  sCIspCmdChHeader header;
  uint32_t type;
  int32_t values[51];
};
ASSERT_SIZE(sCIspCmdChDistortionInfo, 220);

/// CISP_CMD_CH_DISTORTION_DATA_GET: three areas of the reply.
struct sCIspCmdChDistortionData {
  sCIspCmdChHeader header;
  uint32_t type;
  uint8_t calibration[1768];   // +0x10
  uint8_t header2[384];        // +0x6F8; its first word is the layout's version
  uint8_t coefficients[2204];  // +0x878
};
ASSERT_OFFSET(sCIspCmdChDistortionData, header2, 0x6F8);
ASSERT_OFFSET(sCIspCmdChDistortionData, coefficients, 0x878);
ASSERT_SIZE(sCIspCmdChDistortionData, 0x1114);

/// CISP_CMD_CH_PLATFORM_INFO_GET: selector 1 the power supply, selector 0 the projector.
struct sCIspCmdChPlatformInfo {
  sCIspCmdChHeader header;
  uint32_t selector;
  int32_t values[9];  // see the command
  uint8_t status;     // selector 1
};
ASSERT_OFFSET(sCIspCmdChPlatformInfo, values, 16);
ASSERT_OFFSET(sCIspCmdChPlatformInfo, status, 52);

/// CISP_CMD_ORVAK_CH_SENSOR_NOISE_MODEL_SET and _GET.
struct sCIspCmdChNoiseModel {
  sCIspCmdChHeader header;
  uint32_t index;
  uint32_t words[4];
};
ASSERT_SIZE(sCIspCmdChNoiseModel, 32);

/// CISP_CMD_ORVAK_CH_CTF_PARAM_SET: the temporal filter's sixteen parameters, unsigned 16.16 fixed
/// point, in four groups that the algorithm control copies one after the other.
struct sCIspCmdChCtfParamSet {
  sCIspCmdChHeader header;
  uint32_t first[5];
  uint32_t second[5];
  uint32_t third[3];
  uint32_t fourth[3];
};
ASSERT_OFFSET(sCIspCmdChCtfParamSet, first, 0x0C);
ASSERT_OFFSET(sCIspCmdChCtfParamSet, second, 0x20);
ASSERT_OFFSET(sCIspCmdChCtfParamSet, third, 0x34);
ASSERT_OFFSET(sCIspCmdChCtfParamSet, fourth, 0x40);
ASSERT_SIZE(sCIspCmdChCtfParamSet, 0x4C);

/// CISP_CMD_ORVAK_CH_AFFILTER_COEFF_SET and _GET: the focus statistics' 2-D filter of colour space
/// `filter` (0 or 1); the get writes the coefficients back.
struct sCIspCmdChAfFilterCoeff {
  sCIspCmdChHeader header;
  uint32_t filter;
  uint16_t value;
  int16_t coefficients[9];
};
ASSERT_OFFSET(sCIspCmdChAfFilterCoeff, filter, 0x0C);
ASSERT_OFFSET(sCIspCmdChAfFilterCoeff, value, 0x10);
ASSERT_OFFSET(sCIspCmdChAfFilterCoeff, coefficients, 0x12);
ASSERT_SIZE(sCIspCmdChAfFilterCoeff, 0x24);

/// CISP_CMD_ORVAK_CH_AFHORZFILT_COEFF_SET: the focus statistics' horizontal filters.
struct sCIspCmdChAfHorzFilterCoeff {
  sCIspCmdChHeader header;
  int16_t coefficients[16];
};
ASSERT_OFFSET(sCIspCmdChAfHorzFilterCoeff, coefficients, 0x0C);
ASSERT_SIZE(sCIspCmdChAfHorzFilterCoeff, 0x2C);

/// CISP_CMD_CH_INFO_GET: the channel's module and the geometry of the buffers that it needs.
struct sCIspCmdChInfoGet {
  sCIspCmdChHeader header;
  uint16_t sensorPresent;  // +0x0C
  uint16_t hw2;
  uint32_t hw3;
  uint32_t hw4;
  uint32_t hw6;
  uint32_t hw7;  // +0x1C
  uint32_t hw9;
  uint32_t hw12;
  uint32_t hw13;
  uint32_t hw10;      // +0x2C
  uint32_t hw14Bits;  // bits 0-2 hw14; the others as the host wrote them
  uint32_t hw16;
  uint32_t hw17;
  uint32_t hw18;  // +0x3C
  uint32_t hw20;
  uint32_t hw21;
  uint32_t hw22;
  uint16_t hw23;  // +0x4C
  uint16_t hw32;
  uint16_t hw33;
  uint16_t hw24;
  uint32_t hw25;  // +0x54
  uint32_t minBufferCount;
  uint32_t maxBufferCount;
  uint32_t hw31;  // +0x60
  uint32_t rawPoolTag;
  uint32_t metaDataSize;  // a multiple of 64
  uint32_t metaDataAlignment;
  uint32_t metaDataStrideDivider;  // +0x70
  uint32_t metaPoolTag;
  uint32_t fdBufferSize;
  uint32_t fdDataAlignment;
  uint32_t fdDataStrideDivider;  // +0x80
  uint8_t hw34[8];
  uint32_t hw8;  // +0x8C
  uint32_t hw15;
  uint32_t hw19;
  uint32_t hw11;  // +0x98
  uint16_t hw35;
  uint8_t hw36[18];  // +0x9E
  uint32_t hw26;     // +0xB0
  uint32_t fdPoolTag;
  uint16_t hw37;  // +0xB8
  uint16_t hw27IsOne;
  uint32_t reserved0;
  uint16_t hw5;  // +0xC0
  uint16_t reserved1;
  uint32_t hw38;
  uint16_t hw39;  // +0xC8
  uint8_t hw28[18];
  uint8_t hw29;  // +0xDC
  uint8_t hw30;
  uint8_t hw40;
  uint8_t reserved2;
  uint32_t generationConstant;  // +0xE0
  uint8_t hw41;
  uint8_t reserved3[3];
  uint32_t depthPoolTag;       // +0xE8
  uint32_t depthMetaDataSize;  // a multiple of 64
  uint32_t depthAlignment;
  uint32_t depthStrideDivider;  // +0xF4
  uint16_t calibrationBits;     // +0xF8
};
ASSERT_OFFSET(sCIspCmdChInfoGet, hw7, 0x1C);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw10, 0x2C);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw18, 0x3C);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw23, 0x4C);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw25, 0x54);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw31, 0x60);
ASSERT_OFFSET(sCIspCmdChInfoGet, metaDataStrideDivider, 0x70);
ASSERT_OFFSET(sCIspCmdChInfoGet, fdDataStrideDivider, 0x80);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw8, 0x8C);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw11, 0x98);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw36, 0x9E);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw26, 0xB0);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw37, 0xB8);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw5, 0xC0);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw39, 0xC8);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw29, 0xDC);
ASSERT_OFFSET(sCIspCmdChInfoGet, generationConstant, 0xE0);
ASSERT_OFFSET(sCIspCmdChInfoGet, hw41, 0xE4);
ASSERT_OFFSET(sCIspCmdChInfoGet, depthPoolTag, 0xE8);
ASSERT_OFFSET(sCIspCmdChInfoGet, depthStrideDivider, 0xF4);
ASSERT_OFFSET(sCIspCmdChInfoGet, calibrationBits, 0xF8);

/// CISP_CMD_CH_CAMERA_CONFIG_GET and _CURRENT_GET: a sensor configuration and the geometry of
/// the pools that it needs.
struct sCIspCmdChCameraConfig {
  sCIspCmdChHeader header;
  uint32_t index;  // +0x0C: asked, or the current one
  uint32_t cfg2;
  uint32_t cfg3;
  uint16_t cfg4;  // +0x18
  uint16_t cfg5;
  uint32_t cfg6;
  uint32_t previewPoolTag;  // +0x20
  uint32_t outputStrideDivider[3];
  uint32_t outputAlignment[3];  // +0x30
  uint32_t rawPoolTag;          // +0x3C
  uint32_t rawAlignment;
  uint32_t rawStrideDivider;
  uint32_t pool5Tag;  // +0x48
  uint32_t cfg7;
  uint32_t cfg8;
  uint32_t cfg9;
  uint32_t binningModes;  // +0x58, bits 0-2
  uint32_t cfg14;
  uint32_t pool6Tag;  // +0x60
  uint32_t pool7Tag;
  uint8_t cfg10;  // +0x68
  uint8_t cfg15;
  uint16_t cfg11Bit;  // bit 0; the others as the host wrote them
  uint32_t pool9Tag;  // +0x6C
  uint32_t cfg13;
  uint32_t rate;     // +0x74
  uint32_t isoBase;  // +0x78
  uint16_t maxGain;  // +0x7C
  uint16_t reserved0;
  uint32_t pool20Tag;  // +0x80
  uint32_t pool21Tag;
  uint8_t fhs;  // +0x88
  uint8_t reserved1[3];
  uint32_t cfg16to19[4];  // +0x8C
  uint16_t cfg20;         // +0x9C
  uint16_t cfg21;
  uint16_t cfg22;  // +0xA0
  uint16_t cfg23;
  uint16_t cfg24;
  uint16_t cfg25;
  uint32_t cfg26;      // +0xA8
  uint32_t pool29Tag;  // +0xAC
};
ASSERT_OFFSET(sCIspCmdChCameraConfig, previewPoolTag, 0x20);
ASSERT_OFFSET(sCIspCmdChCameraConfig, rawPoolTag, 0x3C);
ASSERT_OFFSET(sCIspCmdChCameraConfig, binningModes, 0x58);
ASSERT_OFFSET(sCIspCmdChCameraConfig, cfg10, 0x68);
ASSERT_OFFSET(sCIspCmdChCameraConfig, rate, 0x74);
ASSERT_OFFSET(sCIspCmdChCameraConfig, maxGain, 0x7C);
ASSERT_OFFSET(sCIspCmdChCameraConfig, fhs, 0x88);
ASSERT_OFFSET(sCIspCmdChCameraConfig, cfg20, 0x9C);
ASSERT_OFFSET(sCIspCmdChCameraConfig, cfg22, 0xA0);
ASSERT_OFFSET(sCIspCmdChCameraConfig, cfg26, 0xA8);
ASSERT_SIZE(sCIspCmdChCameraConfig, 0xB0);

/// CISP_CMD_CH_REPLAY: a recorded frame fed back through the channel, from a file or from memory.
inline constexpr unsigned kReplayStringBytes = 256;
struct sCIspCmdChReplay {
  sCIspCmdChHeader header;
  char file[kReplayStringBytes];  // empty: the frame is in the buffers below
  uint32_t word;                  // passed on
  uint32_t loopback;              // non-zero: on
  uint32_t inputOption;           // 1 and 2 as they are; any other value is 0
  char second[kReplayStringBytes];
  uint32_t rawAddress;
  uint32_t rawSize;
  uint32_t rawStride;
  uint32_t rawTag[2];  // a u64, low word first
  uint32_t metaDataAddress;
  uint32_t metaDataSize;
  uint32_t metaDataTag[2];
  char third[kReplayStringBytes];
};
ASSERT_OFFSET(sCIspCmdChReplay, word, 0x10C);
ASSERT_OFFSET(sCIspCmdChReplay, second, 0x118);
ASSERT_OFFSET(sCIspCmdChReplay, rawAddress, 0x218);
ASSERT_OFFSET(sCIspCmdChReplay, rawTag, 0x224);
ASSERT_OFFSET(sCIspCmdChReplay, metaDataAddress, 0x22C);
ASSERT_OFFSET(sCIspCmdChReplay, metaDataTag, 0x234);
ASSERT_OFFSET(sCIspCmdChReplay, third, 0x23C);
ASSERT_SIZE(sCIspCmdChReplay, 0x33C);

/// CISP_CMD_CH_TOF_PRELOAD_FRAME_SET and _FRAME_SET: a bank's parameters and a frame's
/// configuration, whose layouts are the time-of-flight sensor's, then (frame set) a frame index.
struct sCIspCmdChTofFrame {
  sCIspCmdChHeader header;
  uint8_t bank[6];       // +0x0C
  uint8_t frame[0x802];  // +0x12
  uint32_t index;        // +0x814, frame set only
};
ASSERT_OFFSET(sCIspCmdChTofFrame, frame, 0x12);
ASSERT_OFFSET(sCIspCmdChTofFrame, index, 0x814);
ASSERT_SIZE(sCIspCmdChTofFrame, 0x818);

/// One host buffer of a general-process request's lists: its address, size and tag.
struct sCIspCmdChGeneralProcessList {
  uint32_t address;
  uint32_t size;
  uint32_t tag[2];  // low word first
};
ASSERT_SIZE(sCIspCmdChGeneralProcessList, 16);

/// One operation of a general-process request: its kind and the planes of its buffer.
struct sCIspCmdChGeneralProcessOperation {
  uint16_t kind;
  uint8_t reserved0[10];
  uint32_t plane0Address;
  uint32_t plane0Size;
  uint32_t plane0Geometry;
  uint32_t tag[2];
  uint32_t plane1Address;
  uint32_t plane1Size;
  uint32_t plane1Geometry;
  uint8_t reserved1[28];
};
ASSERT_OFFSET(sCIspCmdChGeneralProcessOperation, plane0Address, 12);
ASSERT_OFFSET(sCIspCmdChGeneralProcessOperation, tag, 24);
ASSERT_OFFSET(sCIspCmdChGeneralProcessOperation, plane1Address, 32);
ASSERT_SIZE(sCIspCmdChGeneralProcessOperation, 72);

inline constexpr uint32_t kGeneralProcessRequestOperations = 16;

/// CISP_CMD_CH_GENERAL_PROCESS_GENERIC_REQUEST: the lists of the request and its operations; the
/// controller answers in the result flags.
struct sCIspCmdChGeneralProcessGenericRequest {
  sCIspCmdChHeader header;
  uint16_t reserved0;
  uint16_t flags;  // bit 0 failed, bit 1 invalid request
  uint16_t count;  // of operations, at most 16
  uint16_t reserved1;
  sCIspCmdChGeneralProcessList operationList;
  sCIspCmdChGeneralProcessList actionList;
  sCIspCmdChGeneralProcessList outputMetadata;  // address 0: none
  uint8_t reserved2[20];
  sCIspCmdChGeneralProcessOperation operations[kGeneralProcessRequestOperations];
};
ASSERT_OFFSET(sCIspCmdChGeneralProcessGenericRequest, flags, 14);
ASSERT_OFFSET(sCIspCmdChGeneralProcessGenericRequest, operationList, 20);
ASSERT_OFFSET(sCIspCmdChGeneralProcessGenericRequest, actionList, 36);
ASSERT_OFFSET(sCIspCmdChGeneralProcessGenericRequest, outputMetadata, 52);
ASSERT_OFFSET(sCIspCmdChGeneralProcessGenericRequest, operations, 88);
ASSERT_SIZE(sCIspCmdChGeneralProcessGenericRequest, 1240);

/// CISP_CMD_CH_TOF_OFFSET_FRAME_SET: a patch of one bank's configuration, tagged with a frame id.
/// The records are the time-of-flight host records' bank addressing, scan-pattern shift, byte
/// pair and global configuration; the frame id follows them, as a frame's does.
struct sCIspCmdChTofOffsetFrame {
  sCIspCmdChHeader header;
  uint32_t flags;       // +0x0C, the parts of the bank that the patch changes
  uint8_t bank[6];      // +0x10
  uint8_t shift[2];     // +0x16
  uint8_t bytePair[2];  // +0x18
  uint8_t global[153];  // +0x1A
  uint8_t reserved;
  uint32_t frameId;  // +0xB4
};
ASSERT_OFFSET(sCIspCmdChTofOffsetFrame, bank, 0x10);
ASSERT_OFFSET(sCIspCmdChTofOffsetFrame, global, 0x1A);
ASSERT_OFFSET(sCIspCmdChTofOffsetFrame, frameId, 0xB4);
ASSERT_SIZE(sCIspCmdChTofOffsetFrame, 0xB8);

/// A host file for the channel (`CISP_CMD_CH_DATA_FILE_LOAD`): its type, host address and size.
struct sCIspCmdChDataFileLoad {
  sCIspCmdChHeader header;
  uint32_t type;
  uint32_t address;
  uint32_t size;
};
ASSERT_OFFSET(sCIspCmdChDataFileLoad, type, 12);
ASSERT_OFFSET(sCIspCmdChDataFileLoad, address, 16);
ASSERT_SIZE(sCIspCmdChDataFileLoad, 24);

}  // namespace irisk
