// The base of the white-balance filters: a multi-channel algorithm filter with the white-balance
// command set and the posting of its two outputs per channel. Every proxy posts one command for
// one channel and waits for it without limit; getters write their out-parameters only when the
// command ran.

#pragma once

#include "irisk/bases/proxies/CAMFBase.h"
#include "irisk/bases/proxies/awb_commands.h"

namespace irisk {

class CAWBBase : public CAMFBase {
 public:
  /// Each channel has one input port of 2 inputs and one output port of 2 outputs and 2 pools.
  CAWBBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels);

  bool ChannelInMF(uint64_t channel) const override { return channel < channels_; }
  void Info() const override { vrm::CMultiFilter::Info(); }

  virtual int HRUpdateSuspend(uint64_t channel, bool applyNow);
  virtual int HRUpdateResume(uint64_t channel, bool applyNow);
  /// The filter reads `params` when the command runs.
  virtual int HRParamSet(uint64_t channel, void* params, bool applyNow);
  virtual int BracketingParamsSet(uint64_t channel, const sAWBBracketingParams* params,
                                  bool applyNow);
  virtual int Manual2ndGainSet(uint64_t channel, const sCAWBManual2ndGain* gain, bool applyNow);
  virtual int Current2ndGainGet(uint64_t channel, uint32_t* first, uint32_t* second,
                                uint32_t* third);
  virtual int ChannelStart(uint64_t channel) { return CMultiFilter::ChannelStart(channel); }
  virtual int ChannelStop(uint64_t channel, int timeout = vrm::kForever) {
    return CMultiFilter::ChannelStop(channel, timeout);
  }

  int ManualCCTSet(uint64_t channel, const sCAWBManualCCT* cct, bool applyNow);
  int CurrentCCTGet(uint64_t channel, uint32_t* kelvin);
  int ManualCCTRangeGet(uint64_t channel, uint32_t* minimum, uint32_t* maximum);
  int ManualWBGainSet(uint64_t channel, const sCAWBManualWBGain* gain, bool applyNow);
  int ManualColorCalGainSet(uint64_t channel, const sCAWBManualColorCalGain* gain, bool applyNow);
  int PreflashRunCntSet(uint64_t channel, uint8_t phase1Frames, uint8_t phase2Frames,
                        bool applyNow);
  /// `gains` may lie at any address.
  int GainsUnderFlashSet(uint64_t channel, const sBTRGB16* gains, bool applyNow);
  /// As CAEBase::MultiCamSessionSet.
  int MultiCamSessionSet(uint64_t channel, uint8_t count, const uint8_t* list);

  /// Posts the output message, which the derived filter has filled, on the channel's output
  /// without waiting for room; the pipe's result.
  int OutputData(uint64_t channel, eCAWBOutput output);

 protected:
  const uint64_t channels_;
};

}  // namespace irisk
