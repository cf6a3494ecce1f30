// The image-capture filter's commands as CICBase posts them: each code with its argument record.
// Scalars travel by value, in parameter order at their natural alignment; a pointer travels as the
// address of the caller's memory, which the executor reads or fills before it acknowledges.
// Commands 157 to 159 carry no channel; every other one does.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "irisk/records/ae_params.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/projector_mode.h"
#include "irisk/records/sensor_noise_model.h"

namespace vrm {
// A declaration is enough, because sICReplayArgs holds buffers by address only.
class CBuffer;
}

namespace irisk {

namespace PDAF {
// Only the name is needed: sICPDAFInfoArgs carries this type as raw bytes, so its definition stays
// out of this header.
struct Sensor;
}

// This class and the two zoom records below appear in commands only as pointers, so they can stay
// incomplete here.
class CImageSensor;
struct sZoomParam;
struct sMultiCamZoomCmdParam;

// What the executor fills or reads through an address; their layouts are the capture filter's and
// the device drivers'.
struct sCICConfigurationGet;
// These types are incomplete, so a command may carry a pointer to one but not the object itself. A
// record that held one by value would not compile until the type's definition was included.
struct sCICHwInfo;
struct sCICInfo;
struct sImageRotationCorrection;
struct sCICSensorTemp;
struct sCICSensorFrameCnt;
struct sCIspCmdChSensorFPDCGet;
struct sCICNVStorageInfo;
struct sCICPowerSupplyInfo;
struct sCICSensorInfo;
struct sCICModSerialNumber;
struct sCICCurrentMipi;
struct sCICMipiFreq;
struct sCICCurrCfgMIPITotal;
struct sCICCurrentChargePump;
struct sCICChargePumpFreq;
struct sCICCurrCfgChargePumpTotal;
struct sCICCurrentAgileFreqArray;
struct sCICAgileFreqArrayTotal;
struct sCICCurrentPix;
struct sCICPixFreq;
struct sCICLpdpFreq;
struct sCImageSensorStaticDefecTableInfo;
struct sCIspStaticDPCData;
struct sCICCmdDistortionInfo;
struct sCICCmdDistortionData;
struct sCIspTofBankCommandParams;
struct sCIspTofFrameConfig;
struct sCIspTofBankXyShiftParams;
struct sCIspTofGlobalConfig;
struct sCIspTofFrameSequences;
struct sCICFocusConfig;
struct sCICProjectorTemp;
struct sProjectorUsage;

// Words whose values belong to the capture filter and its drivers; each travels as a u32.
enum eBankOpMode : uint32_t {};
// The fixed underlying type makes each of these enums a complete four-byte type that can hold
// every 32-bit value, although no enumerator is listed. Record layouts depend on that width; in
// sICReplayArgs, for example, it puts `option` at 28.
enum eProcWindow : uint32_t {};
enum ePreviewStreamSel : uint32_t {};
enum eCICQudraFullCaptureMode : uint32_t {};
enum eCICStillCapturePrepareType : uint32_t {};
enum eReplayInputOption : uint32_t {};
enum eCICManualFrameRateMode : uint32_t {};
enum eCICDevice : uint32_t {};
enum eCICErrorSource : uint32_t {};
enum eICDistCalType : uint32_t {};

// Capture control.

struct sICConfigurationGetArgs {
  // The index and the context select a configuration, and only the last field is an address
  // through which data comes back.
  uint32_t index;
  eContextSwitchConfiguration context;
  sCICConfigurationGet* configuration;
};

/// The rectangle is zero when the caller gave none.
struct sICCaptureConfigArgs {
  uint16_t width;
  uint16_t height;
  // The rectangle is held by value, so there is no null to mark it as missing. To the executor, a
  // caller that gave none looks the same as one that gave an all-zero rectangle.
  sBTRect rect;
  uint16_t captureWidth;
  uint16_t captureHeight;
};
ASSERT_OFFSET(sICCaptureConfigArgs, rect, 4);
// Width and height take bytes 0 to 3 and the rectangle bytes 4 to 19, so the capture size starts
// at 20. A change in the size of sBTRect would be caught here.
ASSERT_OFFSET(sICCaptureConfigArgs, captureWidth, 20);

// The flag follows the eight-byte pointer at offset 8, and tail padding brings the record to 16
// bytes.
struct sICHwInfoGetArgs {
  sCICHwInfo* info;
  bool value;
};

// The parameters stay in the caller's memory, and `count` is the only sign of how many there are.
// It must match the array behind `params`, as the record offers no other bound.
struct sICMultiCamZoomArgs {
  uint8_t count;
  sMultiCamZoomCmdParam* params;
};

// The rectangle is copied into the record here, while sICProcWindowSizeArgs passes its rectangle
// by address.
struct sICFSCLSizeArgs {
  sBTRect rect;
  uint16_t width;
  uint16_t height;
};

// The four-byte window selector is followed by four bytes of padding, so the two addresses lie at
// 8 and 16. Only `size` is marked as optional.
struct sICProcWindowSizeArgs {
  eProcWindow window;
  const sBTRect* rect;
  const sRectSize* size;  // may be null
};

struct sICCreateNewConfigArgs {
  uint8_t index;
  uint16_t values[4];
};
// The index takes byte 0 and byte 1 is padding, since the 16-bit values need an even offset. They
// then fill bytes 2 to 9, for a record of 10 bytes.
ASSERT_OFFSET(sICCreateNewConfigArgs, values, 2);

// The paths and the buffers are plain addresses. The record neither copies the strings nor holds a
// reference on the buffers, so whoever posts it must keep them alive while the command uses them.
struct sICReplayArgs {
  const char* input;
  const char* output;
  uint64_t size;
  bool enable;
  eReplayInputOption option;
  const char* metadata;
  vrm::CBuffer* firstBuffer;
  vrm::CBuffer* secondBuffer;
};
ASSERT_OFFSET(sICReplayArgs, enable, 24);
// The one-byte `enable` at 24 leaves bytes 25 to 27 empty, because the option is a 32-bit word and
// needs a multiple of four.
ASSERT_OFFSET(sICReplayArgs, option, 28);
// The three pointers after `option` follow without a gap at 32, 40 and 48, so this one check also
// covers `metadata` and `firstBuffer`.
ASSERT_OFFSET(sICReplayArgs, secondBuffer, 48);

// Each field is an address for one part of the answer; nothing is returned in the record itself.
struct sICReplayPixelFormatArgs {
  eFEPixelFormat* pixelFormat;
  eFEPixelPackType* packType;
  bool* compression;
  eDMACompandExpandType* companding;
};

// Both arrays of the record below are sized by this constant, so it is part of the command's
// layout. Raising it to 13 would move `params` off offset 12 and stop the build.
inline constexpr unsigned kUBCaptureFrames = 12;

struct sICUBCaptureFramePropertyArgs {
  uint8_t values[kUBCaptureFrames];
  sAWBReflowParam params[kUBCaptureFrames];
  // Both arrays travel whole whatever the count is. It must not exceed kUBCaptureFrames, as
  // neither array has room for a thirteenth entry.
  uint8_t count;
};
ASSERT_OFFSET(sICUBCaptureFramePropertyArgs, params, 12);
// Twelve entries span bytes 12 to 35, which makes each sAWBReflowParam two bytes long. A wider
// parameter would move the count and fail here.
ASSERT_OFFSET(sICUBCaptureFramePropertyArgs, count, 36);

// Everything is held by value, so the slave array keeps its full length even when fewer slaves are
// configured.
struct sICMasterSlaveParamsArgs {
  sCICMasterParams master;
  uint8_t slaveCount;
  sCIspMultiCamSlaveConfig slaves[kMultiCamSlaves];
};
ASSERT_OFFSET(sICMasterSlaveParamsArgs, slaveCount, 8);
// The count is a single byte at 8, and bytes 9 to 11 are padding before the slave entries, which
// need four-byte alignment.
ASSERT_OFFSET(sICMasterSlaveParamsArgs, slaves, 12);
// From offset 12 to the end, 64 bytes remain for the slaves. The check therefore fixes
// kMultiCamSlaves times the entry size, which the offset checks alone would not notice.
ASSERT_SIZE(sICMasterSlaveParamsArgs, 76);

// Sensor.

struct sICFrameRateArgs {
  // The rate is 16 bits wide, so two bytes of padding precede the mode at offset 4.
  uint16_t frameRate;
  eCICManualFrameRateMode mode;
};

// The projector's mode is passed by address, while the exposure values travel in the record.
// sICProjectorLUTArgs differs in that it holds a whole ProjectorMode.
struct sICExposureGainProjectorArgs {
  uint32_t exposureTime;
  uint16_t analogGain;
  uint16_t secondGain;
  uint16_t digitalGain;
  uint32_t frameRate;
  uint32_t extra;
  ProjectorMode* projector;
};
// The exposure time takes bytes 0 to 3 and the three gains bytes 4 to 9. Two bytes of padding then
// bring the frame rate to 12, and `extra` follows at 16.
ASSERT_OFFSET(sICExposureGainProjectorArgs, extra, 16);
// Bytes 20 to 23 are padding, since the pointer needs a multiple of eight.
ASSERT_OFFSET(sICExposureGainProjectorArgs, projector, 24);

struct sICDeviceNVMGetArgs {
  eCICDevice device;
  uint8_t* buffer;
  uint64_t capacity;
  // The field serves both directions: it has to be set before the command is posted, and it holds
  // the executor's figure afterwards. The data itself goes to `buffer`, so the caller must pick up
  // the two results from different places.
  uint64_t length;  // in: what the caller has; out: what the executor gave
};

// The device word is followed by four bytes of padding, which put the two 64-bit values at 8 and
// 16.
struct sICDeviceNVMReloadArgs {
  eCICDevice device;
  uint64_t first;
  uint64_t second;
};

// One count serves both arrays: entry i pairs a 16-bit register with an 8-bit value. The arrays
// must therefore be equally long; with a count of 3, entries 0 to 2 of each are used.
struct sICCustomSettingsArgs {
  uint16_t count;
  const uint16_t* registers;
  const uint8_t* values;
};

/// How the sensor interface takes the pixels.
struct sICSensorInterfaceArgs {
  eFEPixelFormat pixelFormat;
  eFEPixelPackType packType;
  uint32_t mode;  // 0 off, 1 for pixel format 1, else 2
  uint8_t value;
};
// The mode is a full 32-bit word at 8, so the one-byte value lands at 12 and padding follows it.
ASSERT_OFFSET(sICSensorInterfaceArgs, value, 12);

// The count is delivered through the caller's address, in contrast to sICQueryArgs, where the
// answer is a field of the record.
struct sICErrorCountArgs {
  eCICErrorSource source;
  uint32_t* count;
};

// Only the sensor's address is carried. The record takes no ownership of the object, and copying
// the record does not copy the sensor.
struct sICSensorInstallArgs {
  uint32_t index;
  CImageSensor* sensor;
};

// The key and the signature are separate caller buffers, but only the key has a length field
// beside it.
struct sICSensorPublicKeyArgs {
  uint64_t size;
  bool first;
  bool second;
  uint8_t* key;
  uint32_t* keyLength;
  uint8_t* signature;
  uint32_t value;
};
// The two flags occupy bytes 8 and 9, and six bytes of padding bring the first pointer to 16.
ASSERT_OFFSET(sICSensorPublicKeyArgs, key, 16);
// The three addresses fill bytes 16 to 39 without a gap, so `value` follows directly at 40.
ASSERT_OFFSET(sICSensorPublicKeyArgs, value, 40);

// One command asks about one mode, and the answer is written to the caller's word and not into the
// record.
struct sICBinningSupportArgs {
  uint32_t mode;
  uint32_t* supported;
};

/// A frequency table's entry: the index, then the caller's record that the executor fills.
template <typename Frequency>
struct sICFrequencyGetArgs {
  // The record has the same layout for every Frequency: index at 0, address at 8, 16 bytes in all.
  // The type parameter only keeps callers from passing the wrong record, so the executor has to
  // tell the tables apart by the command's code.
  uint32_t index;
  Frequency* frequency;
};

/// A selection whose result word the executor writes.
struct sICFrequencySelectArgs {
  // The MIPI and charge-pump selections use this record. SensorPixFreqSet sends a bare index-sized
  // word instead and so has no result to read back.
  uint32_t index;
  uint32_t result;
};

// The frequencies stay in the caller's array, with `count` as its bound, while the result comes
// back in the record.
struct sICAgileFreqArraySetArgs {
  uint32_t index;
  uint32_t count;
  const uint32_t* frequencies;
  uint32_t result;
};
ASSERT_OFFSET(sICAgileFreqArraySetArgs, frequencies, 8);
// The address fills bytes 8 to 15. The result follows at 16, and four bytes of tail padding make
// the record 24 bytes long.
ASSERT_OFFSET(sICAgileFreqArraySetArgs, result, 16);

// The noise model is copied into the record, so the caller's own model may change once the record
// has been built.
struct sICCharacterizationArgs {
  uint8_t index;
  sSensorNoiseModel model;
};
ASSERT_OFFSET(sICCharacterizationArgs, model, 4);

// Three bytes of padding follow the index, so the two words lie at 4 and 8.
struct sICISOCharacterizationArgs {
  uint8_t index;
  uint32_t first;
  uint32_t second;
};

/// A question with one u32 and its u32 answer.
struct sICQueryArgs {
  // Both words travel in the record and there is no caller address, so the answer has to be read
  // from the record after the command.
  uint32_t question;
  uint32_t answer;
};

// These are output addresses of mixed width: two bytes and one 16-bit word.
struct sICPerModuleLSCInfoArgs {
  uint8_t* first;
  uint8_t* second;
  uint16_t* third;
};

// No lengths travel with these four addresses. The extents of the tables must be known to both
// sides beforehand, and each caller buffer must have room for its whole table.
struct sICPerModuleLSCArgs {
  uint8_t* first;
  uint8_t* second;
  float* third;
  float* fourth;
};

// Two results come back through addresses and one in the record, where `result` stands between the
// two pointers.
struct sICDefectTableArgs {
  uint32_t index;
  sCImageSensorStaticDefecTableInfo* info;
  uint32_t result;
  sCIspStaticDPCData* data;
  bool flag;
};
// The word at 16 is followed by four bytes of padding, as the data pointer needs offset 24; that
// in turn puts the flag at 32.
ASSERT_OFFSET(sICDefectTableArgs, result, 16);
ASSERT_OFFSET(sICDefectTableArgs, flag, 32);

struct sICDynamicBLCConfigArgs {
  bool enable;
  uint8_t value;
};

/// A value with the executor's result word.
struct sICLevelArgs {
  // The 16-bit level is padded to four bytes, which puts the result at offset 4, the same place as
  // in sICResultArgs.
  uint16_t level;
  uint32_t result;
};

/// Caller memory of a given size.
struct sICBlobArgs {
  // Because the data is const and untyped, the executor may only read it, and the command's code
  // alone says what it is. The camera alignment and the LED module calibration both travel this
  // way.
  const void* data;
  uint64_t size;
};

// This must match the size of PDAF::Sensor. The type is incomplete here, so the header cannot
// check the two against each other; change them together.
inline constexpr unsigned kPDAFSensorBytes = 40;

struct sICPDAFInfoArgs {
  int32_t index;
  // The bytes begin at offset 4 and are aligned only to one byte. Copy them into a real
  // PDAF::Sensor before use; a cast pointer into the record could be misaligned.
  uint8_t sensor[kPDAFSensorBytes];  // the executor's PDAF::Sensor
};

// DistortionInfoGet and DistortionDataGet share this shape and differ only in the type that the
// address points to. The address comes first, so the calibration type lies at offset 8.
template <typename Distortion>
struct sICDistortionArgs {
  Distortion* distortion;
  eICDistCalType type;
};

struct sICPowerSupplyInfoArgs {
  // Channels that differ only above bit 31 look alike here: a channel of 0x100000002 gives 2.
  uint32_t channel;  // the low 32 bits of the command's channel
  sCICPowerSupplyInfo* info;
};

struct sICAccessArgs {
  uint32_t device;
  bool allowed;
};

// Both inputs are const addresses, so the bank and the frame are read in place. TofFrameSet sends
// the same pair followed by an index.
struct sICTofPreloadArgs {
  const sCIspTofBankCommandParams* bank;
  const sCIspTofFrameConfig* frame;
};

struct sICTofFrameArgs {
  const sCIspTofBankCommandParams* bank;
  const sCIspTofFrameConfig* frame;
  uint32_t index;
};

// Four addresses fill bytes 0 to 31 and the two words follow at 32 and 36. The offsets have no
// length beside them, so their number must follow from something else that both sides know.
struct sICTofOffsetFrameArgs {
  const sCIspTofBankCommandParams* bank;
  const sCIspTofBankXyShiftParams* shift;
  const uint8_t* offsets;
  const sCIspTofGlobalConfig* global;
  uint32_t first;
  uint32_t second;
};

struct sICTofComplianceArgs {
  uint32_t mode;
  bool enable;
};

// The five words have no names, so their order is the whole contract between the proxy and the
// executor.
struct sICTofBuiltinSequenceArgs {
  uint32_t values[5];
};

// Focus, flash, strobe and projector.

struct sICFocusPositionArgs {
  // The position is 32 bits wide here but 16 bits in sICFocusEnableArgs, so a value moved from
  // this record to that one may be cut.
  uint32_t position;
  uint16_t value;
};

struct sICFocusEnableArgs {
  bool enable;
  uint16_t position;
  uint32_t result;
};
// The flag at 0, one padding byte and the position at 2 fill the first four bytes exactly, and the
// result comes next.
ASSERT_OFFSET(sICFocusEnableArgs, result, 4);

struct sICGravityOverrideArgs {
  bool enable;
  // The value is signed; reading it as unsigned would turn -1 into 65535.
  int16_t gravity;
};

// NativeFocusLimitsSet sends two values, whereas the read returns three, so the third has no
// counterpart in the write.
struct sICNativeFocusLimitsGetArgs {
  uint16_t* minimum;
  uint16_t* maximum;
  uint16_t* third;
};

struct sICFlashArgs {
  sCICFlashParam flash;
  uint32_t result;
};
// The flash parameters are held by value and take 28 bytes. A field added to sCICFlashParam would
// move the result word and fail here.
ASSERT_OFFSET(sICFlashArgs, result, 28);

struct sICTorchColorArgs {
  uint8_t mode;
  uint16_t current;
};

// The parameters are an untyped address, so the compiler cannot check what is passed. The proxy
// and the executor must agree on the type.
struct sICLEDColorConfigArgs {
  uint16_t values[3];
  void* params;
};
// Three 16-bit values end at byte 6, and two bytes of padding follow. In sICLEDLumaConfigArgs two
// values end at byte 4, yet its address also lands at 8.
ASSERT_OFFSET(sICLEDColorConfigArgs, params, 8);

struct sICLEDLumaConfigArgs {
  uint16_t values[2];
  void* params;
};

// The mode takes byte 0, and one byte of padding puts the two 16-bit values at 2 and 4.
struct sICStatusLEDDebugArgs {
  uint8_t mode;
  uint16_t first;
  uint16_t second;
};

struct sICProjectorLUTArgs {
  ProjectorMode mode;
  uint32_t index;
};
// A whole ProjectorMode is embedded before the index, so this check also fixes its size at 72
// bytes. If the structure grows, the index moves and the build stops.
ASSERT_OFFSET(sICProjectorLUTArgs, index, 72);

// Neither sequence carries a length, so the record alone does not say how many entries each
// address offers.
struct sICProjectorSequenceArgs {
  uint16_t* first;
  uint16_t* second;
};

// The length applies to the const bytes behind `serial`, which remain the caller's.
struct sICProjectorSerialArgs {
  uint32_t index;
  uint32_t length;
  const void* serial;
};

// The widths are mixed: the third, fourth and fifth addresses are for 32-bit words and the others
// for 16-bit ones. Swapping two of equal width would compile and silently exchange the answers.
struct sICProjectorSpecArgs {
  uint16_t* first;
  uint16_t* second;
  uint32_t* third;
  uint32_t* fourth;
  uint32_t* fifth;
  uint16_t* sixth;
};

struct sICProjectorRequestArgs {
  uint32_t request;
  uint32_t value;
  uint32_t* first;
  uint32_t* second;
  uint32_t* third;
  uint64_t size;
};
// The request and its value fill the first eight bytes, so the addresses start without padding.
ASSERT_OFFSET(sICProjectorRequestArgs, first, 8);

struct sICBrimselArgs {
  uint32_t length;
  uint8_t* params;
};

/// A value with a result word that the proxy clears and the executor may set.
template <typename T>
struct sICResultArgs {
  // The result lies at offset 4 for both uses, since a bool is padded to four bytes and a uint32_t
  // fills them. The executor can thus find it without knowing T.
  T value;
  uint32_t result;
};

struct sICValidateArgs {
  // The index is signed here, unlike in sICResultArgs<uint32_t>, although both records are eight
  // bytes long with the result at 4.
  int32_t index;
  uint32_t result;
};

namespace ic_cmd {
// Capture control.
using Trigger = sCommand<0>;  // releases the held settings together
using Reset = sCommand<1>;
using ConfigurationGet = sCommand<2, sICConfigurationGetArgs>;
using ConfigurationCurrentGet = sCommand<3, sValueArgs<uint32_t*>>;
using ConfigurationSet = sCommand<4, sValueArgs<uint32_t>>;
using CaptureConfig = sCommand<6, sICCaptureConfigArgs>;
using CaptureStart = sCommand<7>;
using StreamingStart = sCommand<8>;
using CaptureStop = sCommand<9>;
using StreamingModeSet = sCommand<16, sValueArgs<uint32_t>>;  // an eStreamingMode
using StreamingModeGet = sCommand<17, sValueArgs<eStreamingMode*>>;
using TestPatternConfig = sCommand<25, sTwoValuesArgs<uint16_t>>;
using HwInfoGet = sCommand<26, sICHwInfoGetArgs>;
using InfoGet = sCommand<27, sValueArgs<sCICInfo*>>;
using ISPConfigured = sCommand<45, sValueArgs<bool>>;
using HighFPSAFConfig = sCommand<82, sValueArgs<uint16_t>>;  // 0 or 1
using HighFPSAFRestoreAEEnable = sCommand<83, sValueArgs<bool>>;
using MetaDataNVMEnable = sCommand<87, sValueArgs<bool>>;
using MetaDataSizeGet = sCommand<88, sValueArgs<uint64_t*>>;
using InitFrameRateSet = sCommand<89, sValueArgs<uint32_t>>;
using PropertyWrite = sCommand<90, sPropertyArgs>;
using PropertyRead = sCommand<91, sPropertyArgs>;
using RegisterBankOpModeSet = sCommand<92, sValueArgs<eBankOpMode>>;
using Zoom1xFESCropSet = sCommand<95, sBTRect>;
using ZoomUpdate = sCommand<96, sValueArgs<sZoomParam*>>;
using MultiCamZoomUpdate = sCommand<97, sICMultiCamZoomArgs>;  // on channel 0
using FSCLSizeSet = sCommand<98, sICFSCLSizeArgs>;
using ProcWindowSizeSet = sCommand<99, sICProcWindowSizeArgs>;
using SetImageOrientation = sCommand<134, sValueArgs<int32_t>>;
using PreviewStreamSet = sCommand<153, sValueArgs<ePreviewStreamSel>>;
using QudraFullResCaptureEnable = sCommand<154, sValueArgs<eCICQudraFullCaptureMode>>;
using CaptureNow = sCommand<155, sCICCaptureNowOptions>;
using CreateNewConfig = sCommand<156, sICCreateNewConfigArgs>;
using StatsUseSlinForBLC = sCommand<164, sValueArgs<bool>>;
using QuadraFullResCaptureConfig = sCommand<165, sValueArgs<bool>>;
using CapturePrepare = sCommand<167, sValueArgs<eCICStillCapturePrepareType>>;
using AFStatConfig = sCommand<168, sValueArgs<bool>>;
using SBSEnable = sCommand<187, sValueArgs<bool>>;
using VisionRawResizeEnable = sCommand<191, sValueArgs<bool>>;
using Replay = sCommand<193, sICReplayArgs>;
using ReplayPixelFormatGet = sCommand<194, sICReplayPixelFormatArgs>;
using ReplaySifDMAEn = sCommand<195, sValueArgs<bool>>;
using PostStreamingStart = sCommand<196>;
using MultiCamFOVDeltaSet = sCommand<197, sTwoValuesArgs<uint16_t>>;
using PreviewScalerSet = sCommand<198, sValueArgs<uint8_t>>;
using CameraControlROISet = sCommand<201, sBTRect>;
using InitSifrBufferConfig = sCommand<202>;
using UBCaptureFramePropertySet = sCommand<203, sICUBCaptureFramePropertyArgs>;
using VHDREnable = sCommand<211, sValueArgs<bool>>;
using MasterSlaveParamsSet = sCommand<215, sICMasterSlaveParamsArgs>;
using UseSingleHeightBuffers4SlavesSet = sCommand<219, sValueArgs<uint16_t>>;
using ImageRotationCorrectionGet = sCommand<222, sValueArgs<sImageRotationCorrection*>>;

// Sensor: manual exposure.
using ManualExposureTimeSet = sCommand<18, sValueArgs<uint32_t>>;
using InitExposureTimeSet = sCommand<20, sValueArgs<uint32_t>>;
using ManualAnalogGainSet = sCommand<21, sValueArgs<uint16_t>>;
using ManualSensorDigitalGainSet = sCommand<22, sValueArgs<uint16_t>>;
using ManualDigitalGainSet = sCommand<23, sValueArgs<uint16_t>>;
using ManualFrameRateSet = sCommand<24, sICFrameRateArgs>;
using ManualExposureGainSet = sCommand<93, CAEManualExposureGainSet>;
using ManualExposureGainProjectorSet = sCommand<94, sICExposureGainProjectorArgs>;

// Sensor: device, power and information.
using DeviceNVMGet = sCommand<28, sICDeviceNVMGetArgs>;
using DeviceNVMReload = sCommand<29, sICDeviceNVMReloadArgs>;
using WarmStartupSet = sCommand<30, sValueArgs<bool>>;
using SensorCustomSettingsSet = sCommand<40, sICCustomSettingsArgs>;
using SensorTemperatureGet = sCommand<41, sValueArgs<sCICSensorTemp*>>;
using SensorFrameCntGet = sCommand<42, sValueArgs<sCICSensorFrameCnt*>>;
using SensorInterfaceConfig = sCommand<43, sICSensorInterfaceArgs>;
using SetfileInfoSet = sCommand<46, sTwoValuesArgs<uint32_t>>;
using ErrorCountGet = sCommand<69, sICErrorCountArgs>;
using DeviceReset = sCommand<70, sValueArgs<eCICDevice>>;
using SensorInstall = sCommand<76, sICSensorInstallArgs>;
using SensorPublicKey = sCommand<77, sICSensorPublicKeyArgs>;
using SensorFPDCGet = sCommand<78, sValueArgs<sCIspCmdChSensorFPDCGet*>>;
using SensorHdrRatioSet = sCommand<84, sValueArgs<uint16_t>>;
using SensorBinningModeSet = sCommand<85, sValueArgs<eImageSensorBinningType>>;
using SensorBinningModeSupportGet = sCommand<86, sICBinningSupportArgs>;
using SensorSecureBootSequenceSet = sCommand<124, sTwoValuesArgs<uint32_t>>;
using SensorEnableSideband = sCommand<138, sValueArgs<uint8_t>>;
using NVStorageInfoGet = sCommand<160, sValueArgs<sCICNVStorageInfo*>>;
using SensorPowerOffCmd = sCommand<161>;
using SensorPowerOnCmd = sCommand<162>;
using PowerSupplyInfoGet = sCommand<186, sICPowerSupplyInfoArgs>;
using SensorValidateConfig = sCommand<189, sValueArgs<uint32_t>>;
using PowerSupplyValidateConfig = sCommand<190, sValueArgs<uint32_t>>;
using DevAccessAllowed = sCommand<192, sICAccessArgs>;
using SensorInfoGet = sCommand<200, sValueArgs<sCICSensorInfo*>>;
using SensorStreamingStandby = sCommand<213, sValueArgs<bool>>;
using WaitDeviceReady = sCommand<214, sValueArgs<eCICDevice>>;
using ModuleSerialNumReload = sCommand<221, sValueArgs<sCICModSerialNumber*>>;

// Sensor: clocks and link frequencies.
using SensorCurrentMipiFreqGet = sCommand<48, sValueArgs<sCICCurrentMipi*>>;
using SensorMipiFrequencyGet = sCommand<49, sICFrequencyGetArgs<sCICMipiFreq>>;
using SensorMipiFreqSet = sCommand<50, sICFrequencySelectArgs>;
using SensorCurrentMipiFrequencyTotalGet = sCommand<51, sValueArgs<sCICCurrCfgMIPITotal*>>;
using SensorCurrentChargePumpFreqGet = sCommand<52, sValueArgs<sCICCurrentChargePump*>>;
using SensorChargePumpFrequencyGet = sCommand<53, sICFrequencyGetArgs<sCICChargePumpFreq>>;
using SensorChargePumpFreqSet = sCommand<54, sICFrequencySelectArgs>;
using SensorCurrentChargePumpFrequencyTotalGet =
    sCommand<55, sValueArgs<sCICCurrCfgChargePumpTotal*>>;
using SensorCurrentAgileFreqArrayGet = sCommand<56, sValueArgs<sCICCurrentAgileFreqArray*>>;
using SensorCurrentAgileFreqArraySet = sCommand<57, sICAgileFreqArraySetArgs>;
using SensorAgileFreqArrayTotalGet = sCommand<58, sValueArgs<sCICAgileFreqArrayTotal*>>;
using SensorCurrentPixFreqGet = sCommand<66, sValueArgs<sCICCurrentPix*>>;
using SensorPixFrequencyGet = sCommand<67, sICFrequencyGetArgs<sCICPixFreq>>;
using SensorPixFreqSet = sCommand<68, sValueArgs<uint32_t>>;
using SensorLpdpFrequencyGet = sCommand<212, sICFrequencyGetArgs<sCICLpdpFreq>>;

// Sensor: black level, calibration and characterisation.
using SensorChareterizationSet = sCommand<60, sICCharacterizationArgs>;
using ISOChareterizationSet = sCommand<61, sICISOCharacterizationArgs>;
using ISOBaseGet = sCommand<62, sICQueryArgs>;
using LSCTableSourceSet = sCommand<63, sValueArgs<uint8_t>>;
using SensorPerModuleLSCInfoGet = sCommand<64, sICPerModuleLSCInfoArgs>;
using SensorPerModuleLSCGet = sCommand<65, sICPerModuleLSCArgs>;
using SensorDefectTableGet = sCommand<47, sICDefectTableArgs>;
using SensorBLCUpdateSuspend = sCommand<71>;
using SensorBLCUpdateResume = sCommand<72>;
using DynamicBLCEnable = sCommand<73, sValueArgs<bool>>;
using DynamicBLCConfig = sCommand<74, sICDynamicBLCConfigArgs>;
using SensorBLCReadEnable = sCommand<75, sValueArgs<bool>>;
using SensorBlackLevelUpdate = sCommand<183, sValueArgs<uint16_t>>;
using SensorHsOutputLevelSet = sCommand<185, sICLevelArgs>;
using CameraAlignmentCalSet = sCommand<135, sICBlobArgs>;
using PDAFInfoGet = sCommand<136, sICPDAFInfoArgs>;
using DistortionInfoGet = sCommand<179, sICDistortionArgs<sCICCmdDistortionInfo>>;
using DistortionDataGet = sCommand<184, sICDistortionArgs<sCICCmdDistortionData>>;
using CameraCalibrationDataSet = sCommand<199, sCameraCalibrationData>;

// Sensor: time-of-flight frames.
using TofPreloadFrameSet = sCommand<204, sICTofPreloadArgs>;
using TofFrameSet = sCommand<205, sICTofFrameArgs>;
using TofOffsetFrameSet = sCommand<206, sICTofOffsetFrameArgs>;
using TofFrameSequenceSet = sCommand<207, sValueArgs<const sCIspTofFrameSequences*>>;
using TofComplianceModeSet = sCommand<208, sICTofComplianceArgs>;
using TofBuiltinSequenceSet = sCommand<210, sICTofBuiltinSequenceArgs>;

// Focus and stabilisation.
using FocusPositionSet = sCommand<10, sICFocusPositionArgs>;
using FocusStepSizeSet = sCommand<11, sValueArgs<uint16_t>>;
using FocusLimitsSet = sCommand<12, sTwoValuesArgs<uint16_t>>;
using FocusConfigGet = sCommand<13, sValueArgs<sCICFocusConfig*>>;
using FocusSoftLandingConfigSet = sCommand<14, sCICFocusSoftLandingConfig>;
using FocusSoftLandingConfigGet = sCommand<15, sValueArgs<sCICFocusSoftLandingConfig*>>;
using OisStatusGet = sCommand<106, sCICOisStatus>;
using FocusDACLimitingEnable = sCommand<137, sValueArgs<bool>>;
using FocusEnable = sCommand<163, sICFocusEnableArgs>;
using FocusGravityZOverride = sCommand<166, sICGravityOverrideArgs>;
using CameraOisVideoExtendedStroke = sCommand<169, sValueArgs<bool>>;
using NativeFocusLimitsSet = sCommand<170, sTwoValuesArgs<uint16_t>>;
using NativeFocusLimitsGet = sCommand<171, sICNativeFocusLimitsGetArgs>;

// Flash, torch and strobe.
using LEDTorchSet = sCommand<33, sValueArgs<uint32_t>>;
using LEDIndicatorSet = sCommand<34, sThreeValuesArgs<uint8_t>>;
using LEDTurnOff = sCommand<35>;
using DoFlash = sCommand<36, sICFlashArgs>;
using StrobeNTCStatusGet = sCommand<37, sValueArgs<uint8_t>>;
using StrobeNTCStatusGetEnable = sCommand<38, sValueArgs<bool>>;
using LEDParmsSet = sCommand<39, sTwoValuesArgs<uint16_t>>;
using LEDTorchManualSet = sCommand<79, sValueArgs<uint16_t>>;
using LEDTorchColorModeSet = sCommand<80, sICTorchColorArgs>;
using LEDTorchCurrentsGet = sCommand<81, sTwoValuesArgs<uint16_t>>;
using LEDFlashlightSelectSet = sCommand<173, sValueArgs<uint32_t>>;
using LEDPreFlashCurrentSet = sCommand<174, sTwoValuesArgs<uint16_t>>;
using LEDMainFlashCurrentSet = sCommand<175, sTwoValuesArgs<uint16_t>>;
using LEDTorchCurrentSet = sCommand<176, sTwoValuesArgs<uint16_t>>;
using LEDTotalStrobeOverrideSet = sCommand<177, sTwoValuesArgs<uint32_t>>;
using LEDFlashlightCurrentSet = sCommand<178, sTwoValuesArgs<uint16_t>>;
using LEDColorConfigParamsSet = sCommand<180, sICLEDColorConfigArgs>;
using LEDLumaConfigParamsSet = sCommand<181, sICLEDLumaConfigArgs>;
using LEDPerModuleCalibDataSet = sCommand<182, sICBlobArgs>;
using ExternalStrobeParamGet = sCommand<216, sValueArgs<sExternalFlashParams*>>;
using ExternalStrobeParamSet = sCommand<217, sExternalFlashParams>;

// Status LED, without a channel.
using StatusLEDBrightnessManSet = sCommand<157, sValueArgs<uint16_t>>;
using StatusLEDBrightnessManGet = sCommand<158, sValueArgs<uint16_t*>>;
using StatusLEDDebugSet = sCommand<159, sICStatusLEDDebugArgs>;

// Projector.
using ProjectorScriptSet = sCommand<123, sTwoValuesArgs<uint32_t>>;
using ProjectorWDTSet = sCommand<139, sValueArgs<uint32_t>>;
using ProjectorForceOff = sCommand<140>;
using ProjectorAllowOn = sCommand<141>;
using ProjectorLUTSet = sCommand<142, sICProjectorLUTArgs>;
using ProjectorSequenceSet = sCommand<143, sICProjectorSequenceArgs>;
using ProjectorCalCurrentSet = sCommand<144, sValueArgs<uint32_t*>>;
using ProjectorSerialNumSet = sCommand<145, sICProjectorSerialArgs>;
using ProjectorTemperatureGet = sCommand<146, sValueArgs<sCICProjectorTemp*>>;
using ProjectorSpecGet = sCommand<147, sICProjectorSpecArgs>;
using ProjectorRequest = sCommand<148, sICProjectorRequestArgs>;
using BrimselParamsSet = sCommand<149, sICBrimselArgs>;
using ProjectorUsageGet = sCommand<150, sValueArgs<sProjectorUsage*>>;
using ProjectorChangeOTPPage = sCommand<151, sICResultArgs<uint32_t>>;
using ProjectorEnableTestMode = sCommand<152, sICResultArgs<bool>>;
using ProjectorValidateConfig = sCommand<188, sICValidateArgs>;
using ProjectorHWTypeSet = sCommand<218, sValueArgs<uint32_t>>;
}  // namespace ic_cmd

}  // namespace irisk
