// The generation-neutral layer, with what the generation layers would add answered plainly: a
// product controller for tests, native or in an image.
#pragma once

#include <cstdint>

#include "irisk/controller/CDSControllerBase.h"

namespace irisk::testing {

// Lets the controller base be instantiated without a generation layer. Channel setup, reset and
// teardown run the base's own implementations, setup and teardown on the info record looked up
// from the stream number. Apart from one counter, the other hooks do no work and answer success,
// so what a test observes comes from the base. The using-declarations let a test reach the named
// base members directly.
class CPlainProduct : public CDSControllerBase {
 public:
  CPlainProduct(vrm::CBufferPoolDynamicManagerSynch* pools, uint64_t channels)
      : CDSControllerBase("MSC", nullptr, false, pools, channels, false, false) {}

  using CDSControllerBase::ChannelResetBase;
  using CDSControllerBase::ChannelSetupBase;
  using CDSControllerBase::ChannelTearDownBase;
  using CDSControllerBase::imageFlow;

  int ChannelSetup(uint32_t stream) override { return ChannelSetupBase(ChannelInfoGet(stream)); }
  // The second argument is dropped: the base gets 0 whatever the caller passed.
  int ChannelReset(uint32_t stream, int) override { return ChannelResetBase(stream, 0); }
  int ChannelStart(uint32_t) override { return 0; }
  int ChannelStop(uint32_t, bool) override { return 0; }
  int ChannelTearDown(uint32_t stream) override {
    return ChannelTearDownBase(ChannelInfoGet(stream));
  }
  bool GetSensorInfo(uint32_t) override { return true; }
  int FlowChannelOp(uint32_t) override { return 0; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int Reset() override { return 0; }
  int Resume() override { return 0; }
  void DMAInfo() override {}
  int OutputCropSet(sDSCChannelInfo*) override { return 0; }
  int OutputCropSet(sDSCChannelInfo*, uint32_t) override { return 0; }
  int OutputConfigSet(sDSCChannelInfo*) override { return 0; }
  int RawReprocessConfigurationUpdate(sDSCChannelInfo*) override { return 0; }
  // Of the two overloads this one leaves a trace, so a test can tell that the base came this way.
  int RawReprocessConfigurationUpdate(sDSCChannelInfo*, uint8_t*, uint32_t, bool) override {
    ++reprocessUpdates;
    return 0;
  }
  // Neither Reset nor a channel reset clears it; compare with the value before the step under
  // test.
  int reprocessUpdates = 0;
  int OutputColorRangeConfig(sDSCChannelInfo*, uint32_t, uint32_t) override { return 0; }
  int RawReprocessEnable(sDSCChannelInfo*, bool) override { return 0; }
  int CropRegionSet(sDSCChannelInfo*) override { return 0; }
  int StaticDPCSetup(sDSCChannelInfo*) override { return 0; }
  int DefaultConfigurationSetup(sDSCChannelInfo*) override { return 0; }
  int RestoreSettingsFromSetfile(sDSCChannelInfo*) override { return 0; }
  int FlowConfigurationApply(sDSCChannelInfo*) override { return 0; }
};

}  // namespace irisk::testing
