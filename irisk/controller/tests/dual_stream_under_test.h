// The real command controller on the framework rig, with a test's product controller in place of
// the generation's: the host's commands arrive on "IO" and reach the product through the
// controller's own gates.
#pragma once

#include <algorithm>
#include <cstdint>

#include "irisk/abi/command_names.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/tests/product_controller_fixture.h"

namespace irisk::testing {

/// Makes a `TProduct` for the controller, on the probe flow, and gives the capture filter to the
/// first `captureChannels` of its channels.
template <typename TProduct>
class CDualStreamUnderTest : public CDualStreamControllerBase {
 public:
  CDualStreamUnderTest(CProbeFlow* flow, CICBase* capture, uint32_t captureChannels = UINT32_MAX)
      : CDualStreamControllerBase("ISP", nullptr, 56, Manager("IO"), Index("IO"), Manager("IO_T2H"),
                                  Index("IO_T2H"), Manager("BUF_H2T"), Index("BUF_H2T"),
                                  Manager("BUF_T2H"), Index("BUF_T2H"), false, false, 6, false),
        flow_(flow),
        capture_(capture),
        captureChannels_(captureChannels) {
    Setup();
  }
  ~CDualStreamUnderTest() override { TearDown(); }

  const char* CmdStringGet(uint32_t id) const override { return GetString_eCIspCmdID(id); }

  TProduct* product = nullptr;

 protected:
  CDSControllerBase* ControllerCreate(const char*, int, vrm::CBufferPoolDynamicManagerSynch* pools,
                                      bool, uint64_t streams) override {
    product = new TProduct(pools, streams);
    product->CommonInitialization();
    product->imageFlow = flow_;
    const uint64_t channels = std::min<uint64_t>(streams, captureChannels_);
    for (uint32_t c = 0; c < channels; ++c) {
      product->ChannelInfoGet(c)->icFilter = capture_;
    }
    return product;
  }
  void ControllerDelete(CDSControllerBase* controller) override {
    for (uint32_t c = 0; product != nullptr && c < product->ChannelCount(); ++c) {
      sDSCChannelInfo* info = product->ChannelInfoGet(c);
      if (info->pipeReprocess != nullptr) {
        product->ChannelTearDownBase(info);
      }
      info->icFilter = nullptr;
    }
    delete controller;
    product = nullptr;
  }

 private:
  CProbeFlow* flow_;
  CICBase* capture_;
  uint32_t captureChannels_;
};

}  // namespace irisk::testing
