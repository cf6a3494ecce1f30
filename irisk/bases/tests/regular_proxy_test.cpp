// The proxies whose records follow the plain rule: each parameter after the channel, in its
// order and width at its natural alignment; a pointer travels as the caller's address. The codes,
// flags and offsets below are written from the command tables, not taken from the records.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "irisk/bases/tests/algo_probes.h"
#include "irisk/bases/tests/capture_probe.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Arg;
using testing::CAEProbe;
using testing::CICProbe;
using testing::ExpectRecords;
using testing::sProxyCase;

/// Distinct caller memory for the address fields: slot k is 8 bytes into the scratch area.
class CScratch {
 public:
  template <typename T>
  T* Ptr(int slot) {
    return reinterpret_cast<T*>(bytes_.data() + 8 * slot);
  }
  uint64_t Address(int slot) { return testing::AddressOf(bytes_.data() + 8 * slot); }

 private:
  alignas(8) std::array<uint8_t, 64> bytes_{};
};

TEST(RegularProxies, ExposureSettersPostTheirValuesInParameterOrder) {
  vrm::CNativeRig rig;
  CAEProbe probe;
  probe.Spawn(testing::kProbeStack);
  // Half keep their command for the trigger, half run it at once: the pool keeps at most 16.
  const std::vector<sProxyCase<CAEProbe>> cases = {
      {"StabilityToUnstableSet",
       [&](auto& f) { return f.StabilityToUnstableSet(1, uint32_t{0x43210000}, false); },
       10,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"StabilityToStableSet",
       [&](auto& f) { return f.StabilityToStableSet(1, uint32_t{0x43210000}, true); },
       12,
       1,
       1,
       {Arg(0, 4, 0x43210000)}},
      {"OutlierClipCountSet",
       [&](auto& f) { return f.OutlierClipCountSet(1, uint32_t{0x43210000}, false); },
       14,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"MaxIntegrationTimeSet",
       [&](auto& f) { return f.MaxIntegrationTimeSet(1, uint32_t{0x43210000}, true); },
       20,
       1,
       1,
       {Arg(0, 4, 0x43210000)}},
      {"InitialEITSet",
       [&](auto& f) { return f.InitialEITSet(1, uint32_t{0x43210000}, false); },
       26,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"TargetBrightnessSet",
       [&](auto& f) { return f.TargetBrightnessSet(1, uint32_t{0x43210000}, true); },
       27,
       1,
       1,
       {Arg(0, 4, 0x43210000)}},
      {"VirtualFrameSizeSet",
       [&](auto& f) {
         return f.VirtualFrameSizeSet(1, uint32_t{0x43210000}, uint32_t{0x43210001},
                                      uint32_t{0x43210002}, uint32_t{0x43210003}, false);
       },
       29,
       1,
       0,
       {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001), Arg(8, 4, 0x43210002),
        Arg(12, 4, 0x43210003)}},
      {"AGCsSet",
       [&](auto& f) { return f.AGCsSet(1, uint32_t{0x43210000}, uint32_t{0x43210001}, true); },
       30,
       1,
       1,
       {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"VirtualFrameOffsetsSet",
       [&](auto& f) {
         return f.VirtualFrameOffsetsSet(1, uint32_t{0x43210000}, uint32_t{0x43210001}, false);
       },
       31,
       1,
       0,
       {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"MinimumEITSet",
       [&](auto& f) { return f.MinimumEITSet(1, uint32_t{0x43210000}, true); },
       32,
       1,
       1,
       {Arg(0, 4, 0x43210000)}},
      {"FlickerDetectionDataSet",
       [&](auto& f) {
         return f.FlickerDetectionDataSet(1, uint32_t{0x43210000}, uint32_t{0x43210001}, false);
       },
       33,
       1,
       0,
       {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"ContextSwitchConfig",
       [&](auto& f) { return f.ContextSwitchConfig(1, eContextSwitchMode{0x30}, true); },
       44,
       1,
       1,
       {Arg(0, 4, 0x30)}},
      {"IntegrationTimeSet",
       [&](auto& f) { return f.IntegrationTimeSet(1, uint32_t{0x43210000}, false); },
       46,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"ManualModeSet",
       [&](auto& f) { return f.ManualModeSet(1, eAEManualMode{0x30}, true); },
       48,
       1,
       1,
       {Arg(0, 4, 0x30)}},
      {"GainCapMinSet",
       [&](auto& f) { return f.GainCapMinSet(1, uint32_t{0x43210000}, false); },
       49,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"GainCapInIntegrationSet",
       [&](auto& f) { return f.GainCapInIntegrationSet(1, uint32_t{0x43210000}, true); },
       51,
       1,
       1,
       {Arg(0, 4, 0x43210000)}},
      {"GainCapMinOffExpTimeSet",
       [&](auto& f) { return f.GainCapMinOffExpTimeSet(1, uint32_t{0x43210000}, false); },
       53,
       1,
       0,
       {Arg(0, 4, 0x43210000)}},
      {"EVMinusMinMaxSet",
       [&](auto& f) { return f.EVMinusMinMaxSet(1, uint16_t{0x2100}, uint16_t{0x2101}, true); },
       58,
       1,
       1,
       {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
  };
  ExpectRecords(probe, probe.log, cases);
  probe.CmdTaskDie();
}

TEST(RegularProxies, ExposureGettersReturnTheExecutorsValue) {
  struct sGetter {
    std::string name;
    uint64_t type;
    uint32_t width;
    uint64_t value;
    std::function<int(CAEProbe&, void*)> call;
  };
  const std::vector<sGetter> getters = {
      {"StabilityToUnstableGet", 11, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.StabilityToUnstableGet(1, static_cast<uint32_t*>(out));
       }},
      {"StabilityToStableGet", 13, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.StabilityToStableGet(1, static_cast<uint32_t*>(out));
       }},
      {"OutlierClipCountGet", 15, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.OutlierClipCountGet(1, static_cast<uint32_t*>(out));
       }},
      {"PreFrameGet", 19, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) { return f.PreFrameGet(1, static_cast<uint32_t*>(out)); }},
      {"MaxIntegrationTimeGet", 21, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.MaxIntegrationTimeGet(1, static_cast<uint32_t*>(out));
       }},
      {"AGCGet", 25, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) { return f.AGCGet(1, static_cast<uint32_t*>(out)); }},
      {"TargetBrightnessGet", 41, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.TargetBrightnessGet(1, static_cast<uint32_t*>(out));
       }},
      {"GainCapMinGet", 50, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) { return f.GainCapMinGet(1, static_cast<uint32_t*>(out)); }},
      {"GainCapInIntegrationGet", 52, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.GainCapInIntegrationGet(1, static_cast<uint32_t*>(out));
       }},
      {"GainCapMinOffExpTimeGet", 54, 4, 0x89ABCDEF,
       [](CAEProbe& f, void* out) {
         return f.GainCapMinOffExpTimeGet(1, static_cast<uint32_t*>(out));
       }},
      {"SlowSyncFlashGet", 68, 1, 1,
       [](CAEProbe& f, void* out) { return f.SlowSyncFlashGet(1, static_cast<bool*>(out)); }},
      {"StageDetectEnableGet", 70, 1, 0xA5,
       [](CAEProbe& f, void* out) {
         return f.StageDetectEnableGet(1, static_cast<uint8_t*>(out));
       }},
  };
  vrm::CNativeRig rig;
  CAEProbe probe;
  probe.Spawn(testing::kProbeStack);
  for (const sGetter& getter : getters) {
    SCOPED_TRACE(getter.name);
    probe.log.arrived.clear();
    probe.log.answers = {{getter.type, {Arg(0, getter.width, getter.value)}}};
    uint64_t out = 0;
    EXPECT_EQ(getter.call(probe, &out), 0);
    ASSERT_EQ(probe.log.arrived.size(), 1u);
    EXPECT_EQ(probe.log.arrived[0].type, getter.type);
    EXPECT_EQ(probe.log.arrived[0].ApplyNow(), 1);
    EXPECT_EQ(out, getter.value);
  }
  probe.CmdTaskDie();
}

TEST(RegularProxies, CaptureCommandsPostTheirValuesAndAddressesInParameterOrder) {
  vrm::CNativeRig rig;
  CICProbe probe;
  probe.Spawn(testing::kProbeStack);
  CScratch scratch;
  const std::vector<sProxyCase<CICProbe>> cases = {
      {"ConfigurationCurrentGet", [&](auto& f) { return f.ConfigurationCurrentGet(3, scratch.Ptr<uint32_t>(0)); }, 3, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"TestPatternConfig", [&](auto& f) { return f.TestPatternConfig(3, uint16_t{0x2100}, uint16_t{0x2101}, false); }, 25, 3, 0, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"InfoGet", [&](auto& f) { return f.InfoGet(3, scratch.Ptr<sCICInfo>(0)); }, 27, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ISPConfigured", [&](auto& f) { return f.ISPConfigured(3, true); }, 45, 3, 1, {Arg(0, 1, 0x1)}},
      {"HighFPSAFRestoreAEEnable", [&](auto& f) { return f.HighFPSAFRestoreAEEnable(3, true); }, 83, 3, 1, {Arg(0, 1, 0x1)}},
      {"MetaDataNVMEnable", [&](auto& f) { return f.MetaDataNVMEnable(3, true); }, 87, 3, 1, {Arg(0, 1, 0x1)}},
      {"InitFrameRateSet", [&](auto& f) { return f.InitFrameRateSet(3, uint32_t{0x43210000}); }, 89, 3, 1, {Arg(0, 4, 0x43210000)}},
      {"RegisterBankOpModeSet", [&](auto& f) { return f.RegisterBankOpModeSet(3, eBankOpMode{0x30}); }, 92, 3, 1, {Arg(0, 4, 0x30)}},
      {"ZoomUpdate", [&](auto& f) { return f.ZoomUpdate(3, scratch.Ptr<sZoomParam>(0)); }, 96, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SetImageOrientation", [&](auto& f) { return f.SetImageOrientation(3, int32_t{0x43210000}); }, 134, 3, 1, {Arg(0, 4, 0x43210000)}},
      {"PreviewStreamSet", [&](auto& f) { return f.PreviewStreamSet(3, ePreviewStreamSel{0x30}); }, 153, 3, 1, {Arg(0, 4, 0x30)}},
      {"QudraFullResCaptureEnable", [&](auto& f) { return f.QudraFullResCaptureEnable(3, eCICQudraFullCaptureMode{0x30}); }, 154, 3, 1, {Arg(0, 4, 0x30)}},
      {"StatsUseSlinForBLC", [&](auto& f) { return f.StatsUseSlinForBLC(3, true); }, 164, 3, 1, {Arg(0, 1, 0x1)}},
      {"QuadraFullResCaptureConfig", [&](auto& f) { return f.QuadraFullResCaptureConfig(3, true); }, 165, 3, 1, {Arg(0, 1, 0x1)}},
      {"CapturePrepare", [&](auto& f) { return f.CapturePrepare(3, eCICStillCapturePrepareType{0x30}); }, 167, 3, 1, {Arg(0, 4, 0x30)}},
      {"AFStatConfig", [&](auto& f) { return f.AFStatConfig(3, true); }, 168, 3, 1, {Arg(0, 1, 0x1)}},
      {"SBSEnable", [&](auto& f) { return f.SBSEnable(3, true); }, 187, 3, 1, {Arg(0, 1, 0x1)}},
      {"VisionRawResizeEnable", [&](auto& f) { return f.VisionRawResizeEnable(3, true); }, 191, 3, 1, {Arg(0, 1, 0x1)}},
      {"ReplayPixelFormatGet", [&](auto& f) { return f.ReplayPixelFormatGet(3, scratch.Ptr<eFEPixelFormat>(0), scratch.Ptr<eFEPixelPackType>(1), scratch.Ptr<bool>(2), scratch.Ptr<eDMACompandExpandType>(3)); }, 194, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1)), Arg(16, 8, scratch.Address(2)), Arg(24, 8, scratch.Address(3))}},
      {"ReplaySifDMAEn", [&](auto& f) { return f.ReplaySifDMAEn(3, true); }, 195, 3, 1, {Arg(0, 1, 0x1)}},
      {"MultiCamFOVDeltaSet", [&](auto& f) { return f.MultiCamFOVDeltaSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 197, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"PreviewScalerSet", [&](auto& f) { return f.PreviewScalerSet(3, uint8_t{0x10}); }, 198, 3, 1, {Arg(0, 1, 0x10)}},
      {"InitSifrBufferConfig", [&](auto& f) { return f.InitSifrBufferConfig(3); }, 202, 3, 1, {}},
      {"VHDREnable", [&](auto& f) { return f.VHDREnable(3, true); }, 211, 3, 1, {Arg(0, 1, 0x1)}},
      {"UseSingleHeightBuffers4SlavesSet", [&](auto& f) { return f.UseSingleHeightBuffers4SlavesSet(3, uint16_t{0x2100}); }, 219, 3, 1, {Arg(0, 2, 0x2100)}},
      {"ImageRotationCorrectionGet", [&](auto& f) { return f.ImageRotationCorrectionGet(3, scratch.Ptr<sImageRotationCorrection>(0)); }, 222, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"InitExposureTimeSet", [&](auto& f) { return f.InitExposureTimeSet(3, uint32_t{0x43210000}, false); }, 20, 3, 0, {Arg(0, 4, 0x43210000)}},
      {"ManualAnalogGainSet", [&](auto& f) { return f.ManualAnalogGainSet(3, uint16_t{0x2100}, false); }, 21, 3, 0, {Arg(0, 2, 0x2100)}},
      {"ManualSensorDigitalGainSet", [&](auto& f) { return f.ManualSensorDigitalGainSet(3, uint16_t{0x2100}, false); }, 22, 3, 0, {Arg(0, 2, 0x2100)}},
      {"ManualDigitalGainSet", [&](auto& f) { return f.ManualDigitalGainSet(3, uint16_t{0x2100}, false); }, 23, 3, 0, {Arg(0, 2, 0x2100)}},
      {"DeviceNVMReload", [&](auto& f) { return f.DeviceNVMReload(3, eCICDevice{0x30}, uint64_t{0x8765432100000001}, uint64_t{0x8765432100000002}); }, 29, 3, 1, {Arg(0, 4, 0x30), Arg(8, 8, 0x8765432100000001), Arg(16, 8, 0x8765432100000002)}},
      {"WarmStartupSet", [&](auto& f) { return f.WarmStartupSet(3, true, false); }, 30, 3, 0, {Arg(0, 1, 0x1)}},
      {"SensorCustomSettingsSet", [&](auto& f) { return f.SensorCustomSettingsSet(3, uint16_t{0x2100}, scratch.Ptr<const uint16_t>(0), scratch.Ptr<const uint8_t>(1)); }, 40, 3, 1, {Arg(0, 2, 0x2100), Arg(8, 8, scratch.Address(0)), Arg(16, 8, scratch.Address(1))}},
      {"SensorTemperatureGet", [&](auto& f) { return f.SensorTemperatureGet(3, scratch.Ptr<sCICSensorTemp>(0)); }, 41, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorFrameCntGet", [&](auto& f) { return f.SensorFrameCntGet(3, scratch.Ptr<sCICSensorFrameCnt>(0)); }, 42, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SetfileInfoSet", [&](auto& f) { return f.SetfileInfoSet(3, uint32_t{0x43210000}, uint32_t{0x43210001}); }, 46, 3, 1, {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"ErrorCountGet", [&](auto& f) { return f.ErrorCountGet(3, eCICErrorSource{0x30}, scratch.Ptr<uint32_t>(0)); }, 69, 3, 1, {Arg(0, 4, 0x30), Arg(8, 8, scratch.Address(0))}},
      {"DeviceReset", [&](auto& f) { return f.DeviceReset(3, eCICDevice{0x30}); }, 70, 3, 1, {Arg(0, 4, 0x30)}},
      {"SensorInstall", [&](auto& f) { return f.SensorInstall(3, uint32_t{0x43210000}, scratch.Ptr<CImageSensor>(0)); }, 76, 3, 1, {Arg(0, 4, 0x43210000), Arg(8, 8, scratch.Address(0))}},
      {"SensorFPDCGet", [&](auto& f) { return f.SensorFPDCGet(3, scratch.Ptr<sCIspCmdChSensorFPDCGet>(0)); }, 78, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorHdrRatioSet", [&](auto& f) { return f.SensorHdrRatioSet(3, uint16_t{0x2100}); }, 84, 3, 1, {Arg(0, 2, 0x2100)}},
      {"SensorBinningModeSet", [&](auto& f) { return f.SensorBinningModeSet(3, eImageSensorBinningType{0x30}); }, 85, 3, 1, {Arg(0, 4, 0x30)}},
      {"SensorBinningModeSupportGet", [&](auto& f) { return f.SensorBinningModeSupportGet(3, uint32_t{0x43210000}, scratch.Ptr<uint32_t>(0)); }, 86, 3, 1, {Arg(0, 4, 0x43210000), Arg(8, 8, scratch.Address(0))}},
      {"SensorSecureBootSequenceSet", [&](auto& f) { return f.SensorSecureBootSequenceSet(3, uint32_t{0x43210000}, uint32_t{0x43210001}); }, 124, 3, 1, {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"NVStorageInfoGet", [&](auto& f) { return f.NVStorageInfoGet(3, scratch.Ptr<sCICNVStorageInfo>(0)); }, 160, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorPowerOffCmd", [&](auto& f) { return f.SensorPowerOffCmd(3); }, 161, 3, 1, {}},
      {"SensorPowerOnCmd", [&](auto& f) { return f.SensorPowerOnCmd(3); }, 162, 3, 1, {}},
      {"SensorInfoGet", [&](auto& f) { return f.SensorInfoGet(3, scratch.Ptr<sCICSensorInfo>(0)); }, 200, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorStreamingStandby", [&](auto& f) { return f.SensorStreamingStandby(3, true); }, 213, 3, 1, {Arg(0, 1, 0x1)}},
      {"WaitDeviceReady", [&](auto& f) { return f.WaitDeviceReady(3, eCICDevice{0x30}); }, 214, 3, 1, {Arg(0, 4, 0x30)}},
      {"ModuleSerialNumReload", [&](auto& f) { return f.ModuleSerialNumReload(3, scratch.Ptr<sCICModSerialNumber>(0)); }, 221, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentMipiFreqGet", [&](auto& f) { return f.SensorCurrentMipiFreqGet(3, scratch.Ptr<sCICCurrentMipi>(0)); }, 48, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentMipiFrequencyTotalGet", [&](auto& f) { return f.SensorCurrentMipiFrequencyTotalGet(3, scratch.Ptr<sCICCurrCfgMIPITotal>(0)); }, 51, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentChargePumpFreqGet", [&](auto& f) { return f.SensorCurrentChargePumpFreqGet(3, scratch.Ptr<sCICCurrentChargePump>(0)); }, 52, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentChargePumpFrequencyTotalGet", [&](auto& f) { return f.SensorCurrentChargePumpFrequencyTotalGet(3, scratch.Ptr<sCICCurrCfgChargePumpTotal>(0)); }, 55, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentAgileFreqArrayGet", [&](auto& f) { return f.SensorCurrentAgileFreqArrayGet(3, scratch.Ptr<sCICCurrentAgileFreqArray>(0)); }, 56, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorAgileFreqArrayTotalGet", [&](auto& f) { return f.SensorAgileFreqArrayTotalGet(3, scratch.Ptr<sCICAgileFreqArrayTotal>(0)); }, 58, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"SensorCurrentPixFreqGet", [&](auto& f) { return f.SensorCurrentPixFreqGet(3, scratch.Ptr<sCICCurrentPix>(0)); }, 66, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ISOChareterizationSet", [&](auto& f) { return f.ISOChareterizationSet(3, uint8_t{0x10}, uint32_t{0x43210001}, uint32_t{0x43210002}); }, 61, 3, 1, {Arg(0, 1, 0x10), Arg(4, 4, 0x43210001), Arg(8, 4, 0x43210002)}},
      {"LSCTableSourceSet", [&](auto& f) { return f.LSCTableSourceSet(3, uint8_t{0x10}); }, 63, 3, 1, {Arg(0, 1, 0x10)}},
      {"SensorPerModuleLSCInfoGet", [&](auto& f) { return f.SensorPerModuleLSCInfoGet(3, scratch.Ptr<uint8_t>(0), scratch.Ptr<uint8_t>(1), scratch.Ptr<uint16_t>(2)); }, 64, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1)), Arg(16, 8, scratch.Address(2))}},
      {"SensorPerModuleLSCGet", [&](auto& f) { return f.SensorPerModuleLSCGet(3, scratch.Ptr<uint8_t>(0), scratch.Ptr<uint8_t>(1), scratch.Ptr<float>(2), scratch.Ptr<float>(3)); }, 65, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1)), Arg(16, 8, scratch.Address(2)), Arg(24, 8, scratch.Address(3))}},
      {"SensorBLCUpdateSuspend", [&](auto& f) { return f.SensorBLCUpdateSuspend(3); }, 71, 3, 1, {}},
      {"SensorBLCUpdateResume", [&](auto& f) { return f.SensorBLCUpdateResume(3); }, 72, 3, 1, {}},
      {"DynamicBLCEnable", [&](auto& f) { return f.DynamicBLCEnable(3, true); }, 73, 3, 1, {Arg(0, 1, 0x1)}},
      {"DynamicBLCConfig", [&](auto& f) { return f.DynamicBLCConfig(3, true, uint8_t{0x11}); }, 74, 3, 1, {Arg(0, 1, 0x1), Arg(1, 1, 0x11)}},
      {"SensorBLCReadEnable", [&](auto& f) { return f.SensorBLCReadEnable(3, true); }, 75, 3, 1, {Arg(0, 1, 0x1)}},
      {"SensorBlackLevelUpdate", [&](auto& f) { return f.SensorBlackLevelUpdate(3, uint16_t{0x2100}); }, 183, 3, 1, {Arg(0, 2, 0x2100)}},
      {"CameraAlignmentCalSet", [&](auto& f) { return f.CameraAlignmentCalSet(3, scratch.Ptr<const void>(0), uint64_t{0x8765432100000001}); }, 135, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, 0x8765432100000001)}},
      {"DistortionInfoGet", [&](auto& f) { return f.DistortionInfoGet(3, scratch.Ptr<sCICCmdDistortionInfo>(0), eICDistCalType{0x31}); }, 179, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 4, 0x31)}},
      {"DistortionDataGet", [&](auto& f) { return f.DistortionDataGet(3, scratch.Ptr<sCICCmdDistortionData>(0), eICDistCalType{0x31}); }, 184, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 4, 0x31)}},
      {"TofPreloadFrameSet", [&](auto& f) { return f.TofPreloadFrameSet(3, scratch.Ptr<const sCIspTofBankCommandParams>(0), scratch.Ptr<const sCIspTofFrameConfig>(1)); }, 204, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1))}},
      {"TofFrameSet", [&](auto& f) { return f.TofFrameSet(3, scratch.Ptr<const sCIspTofBankCommandParams>(0), scratch.Ptr<const sCIspTofFrameConfig>(1), uint32_t{0x43210002}); }, 205, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1)), Arg(16, 4, 0x43210002)}},
      {"TofFrameSequenceSet", [&](auto& f) { return f.TofFrameSequenceSet(3, scratch.Ptr<const sCIspTofFrameSequences>(0)); }, 207, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"TofBuiltinSequenceSet", [&](auto& f) { return f.TofBuiltinSequenceSet(3, uint32_t{0x43210000}, uint32_t{0x43210001}, uint32_t{0x43210002}, uint32_t{0x43210003}, uint32_t{0x43210004}); }, 210, 3, 1, {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001), Arg(8, 4, 0x43210002), Arg(12, 4, 0x43210003), Arg(16, 4, 0x43210004)}},
      {"FocusStepSizeSet", [&](auto& f) { return f.FocusStepSizeSet(3, uint16_t{0x2100}, false); }, 11, 3, 0, {Arg(0, 2, 0x2100)}},
      {"FocusLimitsSet", [&](auto& f) { return f.FocusLimitsSet(3, uint16_t{0x2100}, uint16_t{0x2101}, false); }, 12, 3, 0, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"FocusConfigGet", [&](auto& f) { return f.FocusConfigGet(3, scratch.Ptr<sCICFocusConfig>(0)); }, 13, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"FocusSoftLandingConfigGet", [&](auto& f) { return f.FocusSoftLandingConfigGet(3, scratch.Ptr<sCICFocusSoftLandingConfig>(0)); }, 15, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"FocusDACLimitingEnable", [&](auto& f) { return f.FocusDACLimitingEnable(3, true, false); }, 137, 3, 0, {Arg(0, 1, 0x1)}},
      {"FocusGravityZOverride", [&](auto& f) { return f.FocusGravityZOverride(3, true, int16_t{0x2101}, false); }, 166, 3, 0, {Arg(0, 1, 0x1), Arg(2, 2, 0x2101)}},
      {"CameraOisVideoExtendedStroke", [&](auto& f) { return f.CameraOisVideoExtendedStroke(3, true); }, 169, 3, 1, {Arg(0, 1, 0x1)}},
      {"NativeFocusLimitsSet", [&](auto& f) { return f.NativeFocusLimitsSet(3, uint16_t{0x2100}, uint16_t{0x2101}, false); }, 170, 3, 0, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDTorchSet", [&](auto& f) { return f.LEDTorchSet(3, uint32_t{0x43210000}); }, 33, 3, 1, {Arg(0, 4, 0x43210000)}},
      {"LEDTurnOff", [&](auto& f) { return f.LEDTurnOff(3); }, 35, 3, 1, {}},
      {"StrobeNTCStatusGetEnable", [&](auto& f) { return f.StrobeNTCStatusGetEnable(3, true); }, 38, 3, 1, {Arg(0, 1, 0x1)}},
      {"LEDParmsSet", [&](auto& f) { return f.LEDParmsSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 39, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDTorchManualSet", [&](auto& f) { return f.LEDTorchManualSet(3, uint16_t{0x2100}); }, 79, 3, 1, {Arg(0, 2, 0x2100)}},
      {"LEDTorchColorModeSet", [&](auto& f) { return f.LEDTorchColorModeSet(3, uint8_t{0x10}, uint16_t{0x2101}); }, 80, 3, 1, {Arg(0, 1, 0x10), Arg(2, 2, 0x2101)}},
      {"LEDFlashlightSelectSet", [&](auto& f) { return f.LEDFlashlightSelectSet(3, uint32_t{0x43210000}); }, 173, 3, 1, {Arg(0, 4, 0x43210000)}},
      {"LEDPreFlashCurrentSet", [&](auto& f) { return f.LEDPreFlashCurrentSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 174, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDMainFlashCurrentSet", [&](auto& f) { return f.LEDMainFlashCurrentSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 175, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDTorchCurrentSet", [&](auto& f) { return f.LEDTorchCurrentSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 176, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDTotalStrobeOverrideSet", [&](auto& f) { return f.LEDTotalStrobeOverrideSet(3, uint32_t{0x43210000}, uint32_t{0x43210001}); }, 177, 3, 1, {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"LEDFlashlightCurrentSet", [&](auto& f) { return f.LEDFlashlightCurrentSet(3, uint16_t{0x2100}, uint16_t{0x2101}); }, 178, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101)}},
      {"LEDLumaConfigParamsSet", [&](auto& f) { return f.LEDLumaConfigParamsSet(3, uint16_t{0x2100}, uint16_t{0x2101}, scratch.Ptr<void>(0)); }, 181, 3, 1, {Arg(0, 2, 0x2100), Arg(2, 2, 0x2101), Arg(8, 8, scratch.Address(0))}},
      {"LEDPerModuleCalibDataSet", [&](auto& f) { return f.LEDPerModuleCalibDataSet(3, scratch.Ptr<const void>(0), uint64_t{0x8765432100000001}); }, 182, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, 0x8765432100000001)}},
      {"ExternalStrobeParamGet", [&](auto& f) { return f.ExternalStrobeParamGet(3, scratch.Ptr<sExternalFlashParams>(0)); }, 216, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ProjectorScriptSet", [&](auto& f) { return f.ProjectorScriptSet(3, uint32_t{0x43210000}, uint32_t{0x43210001}); }, 123, 3, 1, {Arg(0, 4, 0x43210000), Arg(4, 4, 0x43210001)}},
      {"ProjectorWDTSet", [&](auto& f) { return f.ProjectorWDTSet(3, uint32_t{0x43210000}); }, 139, 3, 1, {Arg(0, 4, 0x43210000)}},
      {"ProjectorForceOff", [&](auto& f) { return f.ProjectorForceOff(3); }, 140, 3, 1, {}},
      {"ProjectorAllowOn", [&](auto& f) { return f.ProjectorAllowOn(3); }, 141, 3, 1, {}},
      {"ProjectorSequenceSet", [&](auto& f) { return f.ProjectorSequenceSet(3, scratch.Ptr<uint16_t>(0), scratch.Ptr<uint16_t>(1)); }, 143, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1))}},
      {"ProjectorCalCurrentSet", [&](auto& f) { return f.ProjectorCalCurrentSet(3, scratch.Ptr<uint32_t>(0)); }, 144, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ProjectorTemperatureGet", [&](auto& f) { return f.ProjectorTemperatureGet(3, scratch.Ptr<sCICProjectorTemp>(0)); }, 146, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ProjectorSpecGet", [&](auto& f) { return f.ProjectorSpecGet(3, scratch.Ptr<uint16_t>(0), scratch.Ptr<uint16_t>(1), scratch.Ptr<uint32_t>(2), scratch.Ptr<uint32_t>(3), scratch.Ptr<uint32_t>(4), scratch.Ptr<uint16_t>(5)); }, 147, 3, 1, {Arg(0, 8, scratch.Address(0)), Arg(8, 8, scratch.Address(1)), Arg(16, 8, scratch.Address(2)), Arg(24, 8, scratch.Address(3)), Arg(32, 8, scratch.Address(4)), Arg(40, 8, scratch.Address(5))}},
      {"ProjectorUsageGet", [&](auto& f) { return f.ProjectorUsageGet(3, scratch.Ptr<sProjectorUsage>(0)); }, 150, 3, 1, {Arg(0, 8, scratch.Address(0))}},
      {"ProjectorHWTypeSet", [&](auto& f) { return f.ProjectorHWTypeSet(3, uint32_t{0x43210000}); }, 218, 3, 1, {Arg(0, 4, 0x43210000)}},
  };
  ExpectRecords(probe, probe.log, cases);
  probe.CmdTaskDie();
}

}  // namespace
}  // namespace irisk
