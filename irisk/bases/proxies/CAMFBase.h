// The base of the multi-channel algorithm filters. Its commands carry the channel first; a command
// posted with the apply-now flag clear is kept until the next trigger message.

#pragma once

#include "irisk/bases/CFrameDeferral.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/io/vrmMsg.h"

namespace irisk {

class CAMFBase : public CCommandProxy<CFrameDeferral<vrm::CMultiFilter>> {
 public:
  /// The seven dimensions are those of vrm::CMultiFilter, in its order.
  CAMFBase(const char* name, vrm::CObject* parent, int priority, uint64_t inChannels,
           uint64_t outChannels, uint64_t inPorts, uint64_t outPorts, uint64_t inputsPerPort,
           uint64_t outputsPerPort, uint64_t poolsPerPort);

  // The proxies; each returns as CAFilterBase's do.
  virtual int Reset(uint64_t channel, bool applyNow);
  virtual int UpdateSuspend(uint64_t channel, bool applyNow);
  virtual int UpdateResume(uint64_t channel, bool applyNow);
  virtual int PropertyWrite(uint64_t channel, uint32_t id, uint32_t value, int timeout);
  virtual int PropertyRead(uint64_t channel, uint32_t id, uint32_t* value);
  virtual int ProcessFreqSet(uint64_t channel, uint16_t frequency, bool applyNow);

  /// Whether the channel number is one of this filter's.
  virtual bool ChannelInMF(uint64_t channel) const = 0;

 protected:
  vrm::vrmMsg outputMessage_{};
  uint16_t processFrequency_ = 1;
};

}  // namespace irisk
