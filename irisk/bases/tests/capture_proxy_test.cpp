// The image-capture proxies, as a probe capture filter on its own task receives them, and the
// channel numbering of the capture base.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "irisk/bases/tests/capture_probe.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::AddressOf;
using testing::Arg;
using testing::sField;
using testing::sProxyCase;

using testing::CICProbe;
using testing::kFirstChannel;

// Calls the capture filter's proxies and inspects the command records that reach a probe running
// on its own task. A proxy fills a record and posts it; the probe logs it, runs it on arrival and
// applies the answers scripted for that command code, which the proxy may turn into a return value
// or an out-parameter. Ordinary records open with a 16-byte head: `Arg` counts offsets from the
// end of it and `Field` from the record's start, so Arg(4, ...) and Field(20, ...) name the same
// bytes. The fixture starts the task before a test and ends it afterwards.
class CaptureProxies : public ::testing::Test {
 protected:
  // Proxies post to this task and may wait for its reply, so it has to exist before a test body
  // makes its first call.
  CaptureProxies() { probe_.Spawn(4096); }
  // The task is ended in the destructor's body, while probe_ and its log still exist. Members are
  // destroyed after the body, so the task can't be left writing to a dead log.
  ~CaptureProxies() override { probe_.CmdTaskDie(); }

  /// Writes a u64 through the address that the record's arguments start with.
  static void WriteThroughFirstAddress(uint8_t* record, uint64_t value) {
    uint64_t* target = nullptr;
    // Skips the 16-byte head and copies the pointer out bytewise, which makes no demand on the
    // record's alignment. The write that follows is a full 8 bytes, so the address must belong to
    // a u64.
    std::memcpy(&target, record + 16, sizeof target);
    *target = value;
  }

  // Declared ahead of probe_, so the rig is built before the probe and destroyed after it.
  vrm::CNativeRig rig_;
  CICProbe probe_;
};

TEST_F(CaptureProxies, CaptureControlPostsItsRecords) {
  // Four different values, so exchanged fields would show. CaptureConfig, Zoom1xFESCropSet and
  // FSCLSizeSet copy them into the record, while ProcWindowSizeSet carries the rectangle's
  // address, so there the rectangle must stay alive until the command has run.
  const sBTRect rect{.x = 1, .y = 2, .width = 3, .height = 4};
  const sCICCaptureNowOptions now{.option = 1};
  // One block lends its address to several pointer types. The cases expect to find that address in
  // the record and don't look at what it points to.
  alignas(8) uint8_t opaque[64] = {};
  auto* configuration = reinterpret_cast<sCICConfigurationGet*>(opaque);
  auto* hwInfo = reinterpret_cast<sCICHwInfo*>(opaque);
  auto* zoom = reinterpret_cast<sMultiCamZoomCmdParam*>(opaque);
  // The replay's two buffers only pass through the proxy, so any two distinct addresses serve.
  alignas(8) uint8_t firstBufferStorage[8] = {};
  alignas(8) uint8_t secondBufferStorage[8] = {};
  auto* firstBuffer = reinterpret_cast<vrm::CBuffer*>(firstBufferStorage);
  auto* secondBuffer = reinterpret_cast<vrm::CBuffer*>(secondBufferStorage);
  eStreamingMode mode{};
  const char input[] = "in";
  const char output[] = "out";
  const char metadata[] = "meta";
  // Fields are read as little-endian numbers, so frames 1, 2, 3 appear as 0x030201. The two-byte
  // reflow entries start at argument offset 12, which makes three of them 0x090807060504. The
  // entry after the last one given must read as zero, and the count travels at offset 36.
  const uint8_t frames[3] = {1, 2, 3};
  const sAWBReflowParam reflow[3] = {{4, 5}, {6, 7}, {8, 9}};
  sCIspMultiCamSlaveConfig slaves[kMultiCamSlaves] = {};
  // This entry begins at argument offset 12, which holds its channel; the skip ratio follows 8
  // bytes into the entry, at 20.
  slaves[0] = {
      .channel = 3, .reserved0 = {}, .noiseReductionExcluded = 0, .skipRatio = 2, .reserved1 = 0};
  // The call passes a count of 2, yet this fourth entry is still expected in the record: the array
  // is copied whole, whatever the count. Entries are 16 bytes apart, so its channel is at 12 + 3 x
  // 16 = 60.
  slaves[3].channel = 5;
  const sCICMasterParams master{
      .previewMaster = 1, .statisticsMaster = 2, .reserved = {}, .statisticsMasterMode = 3};

  // A case gives a name, the call, then the expected command code, channel, apply-now flag and
  // argument fields. A trailing bool is not always that flag: the false given to HwInfoGet travels
  // as argument byte 8, and the record's flag stays 1. Calls that take no flag post 1.
  const std::vector<sProxyCase<CICProbe>> cases = {
      {"Reset", [](auto& f) { return f.Reset(2, false); }, 1, 2, 0, {}},
      {"ConfigurationGet",
       [&](auto& f) {
         // The address is passed before the switch configuration but travels after it: 5 at offset
         // 0, 3 at offset 4, then the pointer on its 8-byte boundary at offset 8.
         return f.ConfigurationGet(2, 5, configuration, eContextSwitchConfiguration{3});
       },
       2,
       2,
       1,
       {Arg(0, 4, 5), Arg(4, 4, 3), Arg(8, 8, AddressOf(opaque))}},
      {"ConfigurationSet",
       [](auto& f) { return f.ConfigurationSet(3, 1, false); },
       4,
       3,
       0,
       {Arg(0, 4, 1)}},
      {"CaptureConfig",
       [&](auto& f) { return f.CaptureConfig(2, 640, 480, &rect, 320, 240, false); },
       6,
       2,
       0,
       {Arg(0, 2, 640), Arg(2, 2, 480), Arg(4, 4, 1), Arg(8, 4, 2), Arg(12, 4, 3), Arg(16, 4, 4),
        Arg(20, 2, 320), Arg(22, 2, 240)}},
      // Without a rectangle the field is zero, not whatever the stack held.
      {"CaptureConfig without a rectangle",
       [](auto& f) { return f.CaptureConfig(2, 640, 480, nullptr, 320, 240, true); },
       6,
       2,
       1,
       {Arg(4, 8, 0), Arg(12, 8, 0), Arg(20, 2, 320)}},
      {"CaptureStart", [](auto& f) { return f.CaptureStart(3); }, 7, 3, 1, {}},
      {"StreamingStart", [](auto& f) { return f.StreamingStart(2); }, 8, 2, 1, {}},
      {"StreamingModeSet",
       [](auto& f) { return f.StreamingModeSet(2, kStreamingOtf, false); },
       16,
       2,
       0,
       {Arg(0, 4, 2)}},
      {"StreamingModeGet",
       [&](auto& f) { return f.StreamingModeGet(2, &mode, false); },
       17,
       2,
       0,
       {Arg(0, 8, AddressOf(&mode))}},
      {"HwInfoGet",
       [&](auto& f) { return f.HwInfoGet(2, hwInfo, false); },
       26,
       2,
       1,
       {Arg(0, 8, AddressOf(opaque)), Arg(8, 1, 0)}},
      {"HighFPSAFConfig",
       [](auto& f) { return f.HighFPSAFConfig(2, true); },
       82,
       2,
       1,
       {Arg(0, 2, 1)}},
      {"PropertyWrite",
       [](auto& f) { return f.PropertyWrite(2, 0x573, 9); },
       90,
       2,
       1,
       {Arg(0, 4, 0x573), Arg(4, 4, 9)}},
      {"Zoom1xFESCropSet",
       [&](auto& f) { return f.Zoom1xFESCropSet(2, &rect); },
       95,
       2,
       1,
       {Arg(0, 4, 1), Arg(12, 4, 4)}},
      {"MultiCamZoomUpdate on channel 0",
       [&](auto& f) { return f.MultiCamZoomUpdate(3, zoom); },
       97,
       0,
       1,
       {Arg(0, 1, 3), Arg(8, 8, AddressOf(opaque))}},
      {"FSCLSizeSet",
       [&](auto& f) { return f.FSCLSizeSet(2, &rect, 100, 200); },
       98,
       2,
       1,
       {Arg(0, 4, 1), Arg(12, 4, 4), Arg(16, 2, 100), Arg(18, 2, 200)}},
      {"ProcWindowSizeSet",
       [&](auto& f) { return f.ProcWindowSizeSet(2, eProcWindow{1}, &rect, nullptr); },
       99,
       2,
       1,
       {Arg(0, 4, 1), Arg(8, 8, AddressOf(&rect)), Arg(16, 8, 0)}},
      {"CaptureNow", [&](auto& f) { return f.CaptureNow(2, &now); }, 155, 2, 1, {Arg(0, 4, 1)}},
      {"CreateNewConfig",
       [](auto& f) { return f.CreateNewConfig(2, 7, 1, 2, 3, 4); },
       156,
       2,
       1,
       {Arg(0, 1, 7), Arg(2, 2, 1), Arg(4, 2, 2), Arg(6, 2, 3), Arg(8, 2, 4)}},
      // The ninth parameter travels second.
      {"Replay",
       [&](auto& f) {
         // The bool fills just byte 24 and the option starts at 28, so bytes 25 to 27 are padding.
         // The three addresses after it then begin at 32, on an 8-byte boundary.
         return f.Replay(2, input, 0x1000, true, eReplayInputOption{2}, metadata, firstBuffer,
                         secondBuffer, output);
       },
       193,
       2,
       1,
       {Arg(0, 8, AddressOf(input)), Arg(8, 8, AddressOf(output)), Arg(16, 8, 0x1000),
        Arg(24, 1, 1), Arg(28, 4, 2), Arg(32, 8, AddressOf(metadata)),
        Arg(40, 8, AddressOf(firstBuffer)), Arg(48, 8, AddressOf(secondBuffer))}},
      {"PostStreamingStart", [](auto& f) { return f.PostStreamingStart(3); }, 196, 3, 1, {}},
      {"UBCaptureFramePropertySet",
       [&](auto& f) { return f.UBCaptureFramePropertySet(2, frames, reflow, 3); },
       203,
       2,
       1,
       {Arg(0, 3, 0x030201), Arg(3, 1, 0), Arg(12, 6, 0x090807060504), Arg(18, 2, 0),
        Arg(36, 1, 3)}},
      {"UBCaptureFramePropertySet without parameters",
       [&](auto& f) { return f.UBCaptureFramePropertySet(2, frames, nullptr, 2); },
       203,
       2,
       1,
       {Arg(0, 2, 0x0201), Arg(12, 4, 0), Arg(36, 1, 2)}},
      {"MasterSlaveParamsSet",
       [&](auto& f) { return f.MasterSlaveParamsSet(2, master, 2, slaves); },
       215,
       2,
       1,
       {Arg(0, 1, 1), Arg(1, 1, 2), Arg(4, 4, 3), Arg(8, 1, 2), Arg(12, 1, 3), Arg(20, 4, 2),
        Arg(60, 1, 5)}},
  };
  testing::ExpectRecords(probe_, probe_.log, cases);
}

TEST_F(CaptureProxies, SensorCommandsPostTheirRecords) {
  // TofOffsetFrameSet gets this address as the third of four, with the others null, so finding it
  // at offset 16 fixes which slot it belongs to.
  alignas(8) uint8_t opaque[64] = {};
  auto* projector = reinterpret_cast<ProjectorMode*>(opaque);
  auto* info = reinterpret_cast<sCImageSensorStaticDefecTableInfo*>(opaque);
  // Kept apart from opaque because SensorDefectTableGet carries both addresses; if they were
  // equal, an exchange of the two would go unnoticed.
  alignas(8) uint8_t dataStorage[8] = {};
  auto* data = reinterpret_cast<sCIspStaticDPCData*>(dataStorage);
  auto* frequency = reinterpret_cast<sCICMipiFreq*>(opaque);
  // The model is copied by value behind a one-byte selector and its padding, so the first number
  // is at offset 4 and the last at 16.
  const sSensorNoiseModel model{{1, 2, 3, 4}};
  sCameraCalibrationData calibration{};
  // The calibration is copied into the record. These three fields sit at offsets 32, 34 and 36,
  // which pins the layout of the 32 bytes ahead of them without reading them.
  calibration.width = 4032;
  calibration.height = 3024;
  calibration.configIndex = 5;
  uint8_t key[4] = {};
  uint8_t signature[4] = {};
  uint32_t keyLength = 0;
  // This address is not expected in the record. SensorDefectTableGet sends a zeroed word at offset
  // 16, and the proxy copies the executor's value out of it afterwards.
  uint32_t result = 0;

  // For SensorEnableSideband the third parameter becomes the record's flag, reduced to zero or
  // nonzero: 0 posts 0 and 5 posts 1.
  const std::vector<sProxyCase<CICProbe>> cases = {
      {"ManualExposureTimeSet",
       [](auto& f) { return f.ManualExposureTimeSet(2, 10000, false); },
       18,
       2,
       0,
       {Arg(0, 4, 10000)}},
      {"ManualFrameRateSet",
       [](auto& f) { return f.ManualFrameRateSet(2, 0x1E00, eCICManualFrameRateMode{1}, true); },
       24,
       2,
       1,
       {Arg(0, 2, 0x1E00), Arg(4, 4, 1)}},
      // The fifth parameter travels ahead of the fourth.
      {"ManualExposureGainSet",
       [](auto& f) {
         // The values all differ, so a swap between fields of equal width is caught: 0x4444
         // belongs at offset 6 and 0x3333 at 8. The next 4-byte value starts at 12, after two
         // bytes of padding.
         return f.ManualExposureGainSet(2, 0x11111111, 0x2222, 0x3333, 0x4444, 0x55555555,
                                        0x66666666, false);
       },
       93,
       2,
       0,
       {Arg(0, 4, 0x11111111), Arg(4, 2, 0x2222), Arg(6, 2, 0x4444), Arg(8, 2, 0x3333),
        Arg(12, 4, 0x55555555), Arg(16, 4, 0x66666666)}},
      {"ManualExposureGainProjectorSet",
       [&](auto& f) {
         // The same exchange applies here, with 4 at offset 6 and 3 at 8. The projector address
         // comes before the last number in the call but after it in the record, at 24, because
         // offset 20 would not be 8-byte aligned.
         return f.ManualExposureGainProjectorSet(2, 1, 2, 3, 4, 5, projector, 0x77777777, true);
       },
       94,
       2,
       1,
       {Arg(4, 2, 2), Arg(6, 2, 4), Arg(8, 2, 3), Arg(12, 4, 5), Arg(16, 4, 0x77777777),
        Arg(24, 8, AddressOf(opaque))}},
      {"SensorInterfaceConfig off",
       [](auto& f) {
         // The last bool switches the interface on or off and is not the apply-now flag, which
         // stays 1. When it is off, field 8 is 0 even though the format is 1.
         return f.SensorInterfaceConfig(2, eFEPixelFormat{1}, eFEPixelPackType{2}, true, false);
       },
       43,
       2,
       1,
       {Arg(0, 4, 1), Arg(4, 4, 2), Arg(8, 4, 0), Arg(12, 1, 1)}},
      {"SensorInterfaceConfig format 1",
       [](auto& f) {
         return f.SensorInterfaceConfig(2, eFEPixelFormat{1}, eFEPixelPackType{0}, false, true);
       },
       43,
       2,
       1,
       {Arg(8, 4, 1), Arg(12, 1, 0)}},
      {"SensorInterfaceConfig another format",
       [](auto& f) {
         // When the interface is on, the format decides field 8: format 1 gives 1, as in the case
         // above, and format 3 gives 2.
         return f.SensorInterfaceConfig(2, eFEPixelFormat{3}, eFEPixelPackType{0}, false, true);
       },
       43,
       2,
       1,
       {Arg(0, 4, 3), Arg(8, 4, 2)}},
      {"SensorDefectTableGet",
       [&](auto& f) { return f.SensorDefectTableGet(2, 4, info, &result, data, true); },
       47,
       2,
       1,
       {Arg(0, 4, 4), Arg(8, 8, AddressOf(opaque)), Arg(16, 4, 0), Arg(24, 8, AddressOf(data)),
        Arg(32, 1, 1)}},
      // The index travels ahead of the address.
      {"SensorMipiFrequencyGet",
       [&](auto& f) { return f.SensorMipiFrequencyGet(2, frequency, 3); },
       49,
       2,
       1,
       {Arg(0, 4, 3), Arg(8, 8, AddressOf(opaque))}},
      {"SensorChareterizationSet",
       [&](auto& f) { return f.SensorChareterizationSet(2, 1, &model); },
       60,
       2,
       1,
       {Arg(0, 1, 1), Arg(4, 4, 1), Arg(16, 4, 4)}},
      {"SensorPublicKey",
       [&](auto& f) {
         // The sixth value passed, 0x40, leads the arguments as a 64-bit field. The two bools
         // share the next slot as bytes 8 and 9, and the addresses follow from 16.
         return f.SensorPublicKey(2, true, false, key, &keyLength, 0x40, signature, 9);
       },
       77,
       2,
       1,
       {Arg(0, 8, 0x40), Arg(8, 1, 1), Arg(9, 1, 0), Arg(16, 8, AddressOf(key)),
        Arg(24, 8, AddressOf(&keyLength)), Arg(32, 8, AddressOf(signature)), Arg(40, 4, 9)}},
      {"SensorEnableSideband kept",
       [](auto& f) { return f.SensorEnableSideband(2, 1, 0); },
       138,
       2,
       0,
       {Arg(0, 1, 1)}},
      {"SensorEnableSideband now",
       [](auto& f) { return f.SensorEnableSideband(2, 0, 5); },
       138,
       2,
       1,
       {Arg(0, 1, 0)}},
      {"PowerSupplyInfoGet",
       [&](auto& f) {
         // A channel wider than 32 bits shows two widths at work: the record's head keeps
         // 0x100000002 whole, while the copy among the arguments holds its low 32 bits, 2.
         return f.PowerSupplyInfoGet(0x100000002, reinterpret_cast<sCICPowerSupplyInfo*>(opaque));
       },
       186,
       0x100000002,
       1,
       {Arg(0, 4, 2), Arg(8, 8, AddressOf(opaque))}},
      {"CameraCalibrationDataSet",
       [&](auto& f) { return f.CameraCalibrationDataSet(2, &calibration); },
       199,
       2,
       1,
       {Arg(32, 2, 4032), Arg(34, 2, 3024), Arg(36, 2, 5)}},
      {"TofOffsetFrameSet",
       [&](auto& f) { return f.TofOffsetFrameSet(2, nullptr, nullptr, opaque, nullptr, 7, 8); },
       206,
       2,
       1,
       {Arg(16, 8, AddressOf(opaque)), Arg(32, 4, 7), Arg(36, 4, 8)}},
      {"TofComplianceModeSet",
       [](auto& f) { return f.TofComplianceModeSet(2, 3, true); },
       208,
       2,
       1,
       {Arg(0, 4, 3), Arg(4, 1, 1)}},
  };
  testing::ExpectRecords(probe_, probe_.log, cases);
}

TEST_F(CaptureProxies, ModuleCommandsPostTheirRecords) {
  alignas(8) uint8_t opaque[16] = {};
  const sCICFocusSoftLandingConfig landing{{1, 2, 3}};
  // Only two fields are set, with different values. They must arrive at argument offsets 4 and 10,
  // so a shifted structure would miss them.
  sExternalFlashParams external{};
  external.temperature = 0x55;
  external.offLatency = 0x66;
  ProjectorMode mode{};
  // The byte pattern shows that ProjectorLUTSet copies the mode by value: it is expected in the
  // first 8 argument bytes and again at 64 to 71, with the call's 5 right behind it at 72.
  // ManualExposureGainProjectorSet, by contrast, sends the address of a mode.
  std::memset(&mode, 0x5A, sizeof mode);
  uint16_t limits[3] = {};
  uint32_t words[3] = {};

  const std::vector<sProxyCase<CICProbe>> cases = {
      {"FocusPositionSet",
       [](auto& f) { return f.FocusPositionSet(2, 500, 7, false); },
       10,
       2,
       0,
       {Arg(0, 4, 500), Arg(4, 2, 7)}},
      {"FocusSoftLandingConfigSet",
       [&](auto& f) { return f.FocusSoftLandingConfigSet(2, &landing); },
       14,
       2,
       1,
       {Arg(0, 4, 1), Arg(4, 4, 2), Arg(8, 4, 3)}},
      // A query, but its trailing flag is the apply-now flag.
      {"NativeFocusLimitsGet",
       [&](auto& f) {
         return f.NativeFocusLimitsGet(2, &limits[0], &limits[1], &limits[2], false);
       },
       171,
       2,
       0,
       {Arg(0, 8, AddressOf(&limits[0])), Arg(16, 8, AddressOf(&limits[2]))}},
      {"LEDIndicatorSet",
       [](auto& f) { return f.LEDIndicatorSet(3, 1, 2, 3); },
       34,
       3,
       1,
       {Arg(0, 3, 0x030201)}},
      {"LEDColorConfigParamsSet",
       [&](auto& f) { return f.LEDColorConfigParamsSet(2, 1, 2, 3, opaque); },
       180,
       2,
       1,
       {Arg(0, 2, 1), Arg(2, 2, 2), Arg(4, 2, 3), Arg(8, 8, AddressOf(opaque))}},
      {"ExternalStrobeParamSet",
       [&](auto& f) { return f.ExternalStrobeParamSet(2, &external); },
       217,
       2,
       1,
       {Arg(4, 2, 0x55), Arg(10, 2, 0x66)}},
      {"ProjectorLUTSet",
       [&](auto& f) { return f.ProjectorLUTSet(2, &mode, 5); },
       142,
       2,
       1,
       {Arg(0, 8, 0x5A5A5A5A5A5A5A5A), Arg(64, 8, 0x5A5A5A5A5A5A5A5A), Arg(72, 4, 5)}},
      {"ProjectorSerialNumSet",
       [&](auto& f) { return f.ProjectorSerialNumSet(2, 1, opaque, 8); },
       145,
       2,
       1,
       {Arg(0, 4, 1), Arg(4, 4, 8), Arg(8, 8, AddressOf(opaque))}},
      {"ProjectorRequest",
       [&](auto& f) { return f.ProjectorRequest(2, 1, 2, &words[0], &words[1], &words[2], 0x99); },
       148,
       2,
       1,
       {Arg(0, 4, 1), Arg(4, 4, 2), Arg(8, 8, AddressOf(&words[0])), Arg(32, 8, 0x99)}},
      {"BrimselParamsSet",
       [&](auto& f) { return f.BrimselParamsSet(2, opaque, 16); },
       149,
       2,
       1,
       {Arg(0, 4, 16), Arg(8, 8, AddressOf(opaque))}},
  };
  testing::ExpectRecords(probe_, probe_.log, cases);

  // The status LED's commands carry no channel: the flag first, then the arguments.
  uint16_t brightness = 0;
  // Bare fields replace `Arg` here, because `Arg` would skip a 16-byte head that these records
  // lack. Offsets count from the record's first byte: the brightness is at 2, and an address waits
  // until 8 for its alignment.
  const std::vector<sProxyCase<CICProbe>> statusLED = {
      {"StatusLEDBrightnessManSet",
       [](auto& f) { return f.StatusLEDBrightnessManSet(0x123); },
       157,
       0,
       1,
       {{2, 2, 0x123}}},
      {"StatusLEDBrightnessManGet",
       [&](auto& f) { return f.StatusLEDBrightnessManGet(&brightness); },
       158,
       0,
       1,
       {{8, 8, AddressOf(&brightness)}}},
      {"StatusLEDDebugSet",
       [](auto& f) { return f.StatusLEDDebugSet(1, 2, 3); },
       159,
       0,
       1,
       {{2, 1, 1}, {4, 2, 2}, {6, 2, 3}}},
  };
  testing::ExpectRecords(probe_, probe_.log, statusLED, false);
}

TEST_F(CaptureProxies, ResultsComeBackAsEachCommandSays) {
  // Scripted answers are keyed by command code and stay in force for later calls. A check of the
  // unanswered result therefore has to come before its entry is added, as with DoFlash below.
  auto& answers = probe_.log.answers;
  // Selections and the output level return the executor's word.
  answers[50] = {Arg(4, 4, 9)};
  answers[57] = {Arg(16, 4, 3)};
  answers[185] = {Arg(4, 4, 2)};
  // The 9 is scripted so that it can be seen to be ignored: SensorPixFreqSet further down must
  // still return 0.
  answers[68] = {Arg(4, 4, 9)};
  sCICCmdSensorCurrentMipiFreqSet select{};
  select.index = 5;
  EXPECT_EQ(probe_.SensorMipiFreqSet(2, &select), 9);
  EXPECT_EQ(probe_.log.arrived.back().Field(16, 4), 5u);
  alignas(8) uint8_t agileBytes[32] = {};
  auto* agile = reinterpret_cast<sCIspCmdChCameraAgileFreqArraySet*>(agileBytes);
  agile->index = 0xFFFFFFFF;
  agile->count = 2;
  EXPECT_EQ(probe_.SensorCurrentAgileFreqArraySet(2, agile), 3);
  EXPECT_EQ(probe_.log.arrived.back().Field(16, 4), 0xFFFFFFFFu);
  EXPECT_EQ(probe_.log.arrived.back().Field(20, 4), 2u);
  // The array itself is not copied. The record points at byte 20 of the caller's structure, so
  // that structure has to outlive the command.
  EXPECT_EQ(probe_.log.arrived.back().Field(24, 8), AddressOf(agileBytes + 20));
  EXPECT_EQ(probe_.SensorHsOutputLevelSet(2, 0x40), 2);
  // The pixel clock's selection answers the post's status, whatever the executor decided.
  EXPECT_EQ(probe_.SensorPixFreqSet(2, &select), 0);

  // These OR the executor's word into the status; untouched, it stays 0.
  sCICFlashParam flash{};
  flash.kind = 2;
  EXPECT_EQ(probe_.DoFlash(2, &flash), 0);
  EXPECT_EQ(probe_.log.arrived.back().Field(20, 4), 2u);
  // Offset 28 is where DoFlash's result word lies. The post's status is 0, and 0 | 4 gives the 4
  // expected next.
  answers[36] = {Arg(28, 4, 4)};
  EXPECT_EQ(probe_.DoFlash(2, &flash), 4);
  EXPECT_EQ(probe_.ProjectorChangeOTPPage(2, 3), 0);
  answers[151] = {Arg(4, 4, 1)};
  EXPECT_EQ(probe_.ProjectorChangeOTPPage(2, 3), 1);
  answers[152] = {Arg(4, 4, 6)};
  EXPECT_EQ(probe_.ProjectorEnableTestMode(2, true), 6);

  // Out-parameters from the record.
  answers[28] = {Arg(24, 8, 0x100000020)};
  uint8_t nvm[16] = {};
  // The caller's length is 32 bits wide but its slot in the record is 64. The scripted 0x100000020
  // therefore comes back as 0x20, without its upper half.
  uint32_t length = 10;
  EXPECT_EQ(probe_.DeviceNVMGet(2, eCICDevice{1}, nvm, sizeof nvm, &length), 0);
  EXPECT_EQ(probe_.log.arrived.back().Field(32, 8), 16u);  // capacity
  EXPECT_EQ(probe_.log.arrived.back().Field(40, 8), 10u);  // the caller's length went in
  EXPECT_EQ(length, 0x20u);                                // and the executor's came back
  answers[47] = {Arg(16, 4, 77)};
  uint32_t defects = 0;
  EXPECT_EQ(probe_.SensorDefectTableGet(2, 0, nullptr, &defects, nullptr, false), 0);
  EXPECT_EQ(defects, 77u);
  answers[62] = {Arg(4, 4, 400)};
  uint32_t iso = 0;
  EXPECT_EQ(probe_.ISOBaseGet(2, 100, &iso), 0);
  EXPECT_EQ(iso, 400u);
  answers[189] = {Arg(0, 4, 6)};
  uint32_t valid = 0;
  EXPECT_EQ(probe_.SensorValidateConfig(2, &valid), 0);
  EXPECT_EQ(valid, 6u);
  answers[192] = {Arg(4, 1, 1)};
  // Starts false, so the true checked below can only have come from the record.
  bool allowed = false;
  EXPECT_EQ(probe_.DevAccessAllowed(2, 3, &allowed), 0);
  EXPECT_TRUE(allowed);
  answers[188] = {Arg(4, 4, 8)};
  uint32_t projector = 0;
  EXPECT_EQ(probe_.ProjectorValidateConfig(2, -1, &projector), 0);
  EXPECT_EQ(projector, 8u);
  // Stored little-endian, this word puts 1, 2, 3 and 4 into consecutive bytes, so status[3] is 4.
  answers[106] = {Arg(0, 4, 0x04030201)};
  sCICOisStatus ois{};
  EXPECT_EQ(probe_.OisStatusGet(2, &ois), 0);
  EXPECT_EQ(ois.status[3], 4);
  answers[37] = {Arg(0, 1, 3)};
  uint8_t ntc = 0;
  EXPECT_EQ(probe_.StrobeNTCStatusGet(2, &ntc), 0);
  EXPECT_EQ(ntc, 3);
  answers[81] = {Arg(0, 2, 100), Arg(2, 2, 200)};
  uint16_t currents[2] = {};
  EXPECT_EQ(probe_.LEDTorchCurrentsGet(2, &currents[0], &currents[1]), 0);
  EXPECT_EQ(currents[1], 200);
  // FocusEnable gives its result whatever its flag.
  answers[163] = {Arg(4, 4, 5)};
  uint32_t focus = 0;
  EXPECT_EQ(probe_.FocusEnable(2, true, 300, &focus, false), 0);
  // The focus value follows the one-byte enable at argument offset 2, which is 18 from the
  // record's start.
  EXPECT_EQ(probe_.log.arrived.back().Field(18, 2), 300u);
  EXPECT_EQ(focus, 5u);
  // PropertyRead takes the caller's value in and the executor's back.
  answers[91] = {Arg(4, 4, 0x5A6)};
  uint32_t property = 0x11;
  EXPECT_EQ(probe_.PropertyRead(2, 0xE00, &property), 0);
  EXPECT_EQ(probe_.log.arrived.back().Field(20, 4), 0x11u);
  EXPECT_EQ(property, 0x5A6u);
  // PDAFInfoGet fills all 40 bytes of the caller's description.
  answers[136] = {Arg(4, 8, 0x0101010101010101), Arg(36, 8, 0x0808080808080808)};
  // Eight bytes longer than the 40 the proxy may fill. The description starts at argument offset
  // 4, so the answers at 4 and 36 cover its first and last 8 bytes. The 0xEE at sensor[40] must
  // survive, or the copy ran too far.
  alignas(8) uint8_t sensor[kPDAFSensorBytes + 8];
  std::memset(sensor, 0xEE, sizeof sensor);
  EXPECT_EQ(probe_.PDAFInfoGet(2, -1, reinterpret_cast<PDAF::Sensor*>(sensor)), 0);
  EXPECT_EQ(sensor[0], 0x01);
  EXPECT_EQ(sensor[39], 0x08);
  EXPECT_EQ(sensor[40], 0xEE);
  // MetaDataSizeGet answers what the executor wrote through its address.
  probe_.act = [](uint64_t type, uint8_t* record) {
    // The hook runs for every command the probe receives. Without this test it would take the
    // first 8 argument bytes of another command as an address and write through them.
    if (type == ic_cmd::MetaDataSizeGet::code) {
      WriteThroughFirstAddress(record, 10816);
    }
  };
  // The return value here is the size itself, not a status.
  EXPECT_EQ(probe_.MetaDataSizeGet(2), 10816u);
}

TEST_F(CaptureProxies, AStalledStopGivesMinusOneAndTheNextCommandIsAnswered) {
  // The stall of 10 outlasts the wait of 3 given to CaptureStop, so the proxy gives up with -1
  // before its answer arrives.
  probe_.log.stalls[ic_cmd::CaptureStop::code] = 10;
  probe_.log.answers[ic_cmd::CaptureStop::code] = {Arg(0, 8, 0xDEAD)};
  EXPECT_EQ(probe_.CaptureStop(2, 3), -1);
  probe_.log.stalls.clear();
  // The stalls are cleared first, so this stop is not held up itself, though it may queue behind
  // the abandoned one on the same task. Waiting without a limit, it must return its own 0 and not
  // the earlier failure.
  EXPECT_EQ(probe_.CaptureStop(2, vrm::kForever), 0);
  EXPECT_EQ(probe_.CaptureStart(2), 0);
  // The last command run is the start, which shows that the abandoned stop did not put the
  // sequence out of step.
  EXPECT_EQ(probe_.log.ran.back(), static_cast<uint64_t>(ic_cmd::CaptureStart::code));
}

TEST_F(CaptureProxies, ChannelOperationsUseTheFiltersOwnNumbering) {
  vrm::CPipe pipe("ICIn", nullptr, 4);
  // Setup comes before the binding, and the binding before Start, so the input is in place when
  // the channels start and data is posted.
  probe_.Setup();
  // System channel 3 is the filter's channel 1: its input 5 is pin 1 x 12 + 5.
  ASSERT_EQ(probe_.BindInput(3, 0, 5, &pipe), 0);
  probe_.Start();
  // The filter starts at system channel 2, but its handlers are told its own numbers, 0 and 1.
  EXPECT_EQ(probe_.started, (std::vector<uint64_t>{0, 1}));
  const uint32_t word = 1;
  // The result is checked straight after this call with no wait, so the pipe has to deliver to
  // DataProcessor within Post.
  pipe.Post(vrm::vrmMsg::Data(&word, sizeof word));
  EXPECT_EQ(probe_.dataInputs, (std::vector<uint64_t>{17}));
  probe_.Stop();
  EXPECT_EQ(probe_.stopped, (std::vector<uint64_t>{0, 1}));
  // The pipe is local to this test while probe_ belongs to the fixture and lives longer. Unbinding
  // here keeps the probe from holding a pointer to a destroyed pipe.
  probe_.BindInput(3, 0, 5, nullptr);
}

/// The probe, with the channel-active flag in view.
class CFlagProbe : public CICProbe {
 public:
  bool Active() const { return channelActive_; }
};

TEST_F(CaptureProxies, TheChannelActiveFlagStartsClearedWhateverTheMemoryHeld) {
  // A capture filter made in memory that held something else: its handlers may consult the
  // flag before the controller first sets it.
  alignas(CFlagProbe) unsigned char storage[sizeof(CFlagProbe)];
  // Fills the storage with nonzero bytes, so a flag the constructor failed to set would not happen
  // to read as false.
  std::memset(storage, 0xA5, sizeof storage);
  // There are deliberately no parentheses after the type. CFlagProbe's default constructor is
  // implicit, so `CFlagProbe()` would zero the object first, wiping out the pattern and hiding a
  // flag without an initializer.
  auto* made = new (storage) CFlagProbe;
  EXPECT_FALSE(made->Active());
  made->ChannelActiveSet(true);
  EXPECT_TRUE(made->Active());
  made->ChannelActiveSet(false);
  EXPECT_FALSE(made->Active());
  // Placement new has no matching delete: the destructor is called by hand, and the storage goes
  // with the test's frame.
  made->~CFlagProbe();
}

}  // namespace
}  // namespace irisk
