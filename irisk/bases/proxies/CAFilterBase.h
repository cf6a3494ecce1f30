// The base of the single-stream algorithm filters (tone curve, local tone mapping, lens shading,
// depth histogram). Its proxies post commands without a channel to the filter's own task; the
// derived filter executes them, keeping those posted with the apply-now flag clear until the next
// trigger message.

#pragma once

#include "irisk/bases/CFrameDeferral.h"
#include "irisk/bases/proxies/algo_commands.h"
#include "vrm/io/CFilter.h"
#include "vrm/io/vrmMsg.h"

namespace irisk {

class CAFilterBase : public CCommandProxy<CFrameDeferral<vrm::CFilter>> {
 public:
  CAFilterBase(const char* name, vrm::CObject* parent, int priority, int inputs, int outputs,
               int pools);

  void Info() const override;

  // The proxies. Each waits until the filter's task has taken the command (run it, or kept it when
  // `applyNow` is clear) and returns 0, or -1 when it could not be kept or the time ran out.
  virtual int Reset(bool applyNow);
  virtual int UpdateSuspend(bool applyNow);
  virtual int UpdateResume(bool applyNow);
  /// `timeout` in ticks; -1 waits without limit.
  virtual int PropertyWrite(uint32_t id, uint32_t value, int timeout);
  /// `*value` is written only when the command ran.
  virtual int PropertyRead(uint32_t id, uint32_t* value);
  int ProcessFreqSet(uint16_t frequency, bool applyNow);

 protected:
  vrm::vrmMsg outputMessage_{};    // filled by the derived filter, posted on its outputs
  bool bUpdateSuspended = false;   // set and cleared by the derived filter's suspend handlers
  uint16_t processFrequency_ = 1;  // stored by the derived filter's process-frequency handler
};

}  // namespace irisk
