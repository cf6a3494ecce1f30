// The base of the focus filters: a multi-channel filter with the focus command set, the
// frame-boundary deferral of the algorithm filters and the one output buffer of the focus result.
// The proxies post to the filter's task and wait without limit, except PropertyWrite, which takes
// the caller's time-out; getters write their out-parameters only when the command ran.

#pragma once

#include "irisk/bases/CFrameDeferral.h"
#include "irisk/bases/proxies/af_commands.h"
#include "vrm/io/CMultiFilter.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CAFBase : public CCommandProxy<CFrameDeferral<vrm::CMultiFilter>> {
 public:
  /// The bytes of the focus result in each output buffer.
  static constexpr uint32_t kOutputPayload = 1160;

  /// Each channel has one input port of 4 inputs and one output port of 2 outputs and 1 pool.
  CAFBase(const char* name, vrm::CObject* parent, int priority, uint64_t channels);

  void Info() const override { vrm::CMultiFilter::Info(); }

  virtual int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) {
    return CMultiFilter::BindInput(channel, port, input, pipe);
  }
  virtual int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) {
    return CMultiFilter::BindOutput(channel, port, output, pipe);
  }
  virtual int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                             vrm::CBufferPool* pool) {
    return CMultiFilter::BindBufferPool(channel, port, index, pool);
  }
  virtual int ChannelStart(uint64_t channel) { return CMultiFilter::ChannelStart(channel); }
  virtual int ChannelStop(uint64_t channel, int timeout = vrm::kForever) {
    return CMultiFilter::ChannelStop(channel, timeout);
  }

  virtual int Reset(uint64_t channel, bool applyNow);
  virtual int UpdateSuspend(uint64_t channel, bool applyNow);
  virtual int UpdateResume(uint64_t channel, bool applyNow);
  virtual int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value, int timeout);
  virtual int PropertyRead(uint64_t channel, uint32_t id, uint32_t* value);

  int WindowWeightSet(uint64_t channel, const uint8_t* weights, bool applyNow);
  int WindowWeightGet(uint64_t channel, uint8_t* weights);
  int SearchPositionSet(uint64_t channel, const sAFSearchPos* positions, bool applyNow);
  /// The filter fills `*positions` itself.
  int SearchPositionGet(uint64_t channel, sAFSearchPos* positions);
  int EarlyOutParamSet(uint64_t channel, const sAFEarlyOutParams* params, bool applyNow);
  int EarlyOutParamGet(uint64_t channel, sAFEarlyOutParams* params);
  int OneShot(uint64_t channel, bool applyNow);
  int PeakPredictEnable(uint64_t channel, bool enable, bool applyNow);
  int ManualPositionSet(uint64_t channel, uint32_t value, uint16_t position, bool applyNow);
  int FocusNowHintFWParamsSet(uint64_t channel, const sAFFocusNowHintFWParams* params,
                              bool applyNow);
  int FocusNowHintFWParamsGet(uint64_t channel, sAFFocusNowHintFWParams* params);
  int NewCBAFStatsParamsSet(uint64_t channel, const sAFNewCBAFStatsParams* params, bool applyNow);
  int NewCBAFStatsParamsGet(uint64_t channel, sAFNewCBAFStatsParams* params);
  int NewCBAFSearchParamsSet(uint64_t channel, const sAFNewCBAFSearchParams* params, bool applyNow);
  int NewCBAFSearchParamsGet(uint64_t channel, sAFNewCBAFSearchParams* params);
  int ZarvoParamsSet(uint64_t channel, const sAFZarvoParams* params, bool applyNow);
  int ZarvoParamsGet(uint64_t channel, sAFZarvoParams* params);
  int FocusRangeRestrictionModeSet(uint64_t channel,
                                   const sAFFocusRangeRestrictionModeParams* params, bool applyNow);
  int FocusRangeRestrictionModeGet(uint64_t channel, sAFFocusRangeRestrictionModeParams* params);
  /// The caller's record carries the multi-camera flash flag in and the hint back.
  int FocusNowHintPreFlashFWGet(uint64_t channel, sAFFocusNowHintPreFlashFWParams* params);
  int AllocateAFHistoryBuffers(uint64_t channel, uint32_t count, bool applyNow);

  /// On the filter's own task. Takes a buffer from the first pool, when one is bound, without
  /// waiting; true when a buffer is held, whose payload is then kOutputPayload bytes at
  /// outputPayload_.
  bool RequestOutputBuffer();
  /// Drops the filter's reference to the buffer it holds, if any.
  void ReleaseOutputBuffer();

 protected:
  void Stopped() override;

 private:
  /// Posts the caller's record with the apply-now flag set and copies the executor's back.
  template <typename Command>
  int Exchange(uint64_t channel, typename Command::Arguments* params) {
    typename Command::Arguments args = *params;
    const int result = post<Command>(channel, true, &args);
    if (result == 0) {
      *params = args;
    }
    return result;
  }

 protected:
  void* outputPayload_ = nullptr;
  vrm::CBuffer* outputBuffer_ = nullptr;
};

}  // namespace irisk
