// Probe executors behind the algorithm-filter bases: each runs a command at once or keeps it for
// the next trigger, by its apply-now flag, as the real filters do.

#pragma once

#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAFilterBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/tests/probe_executor.h"

namespace irisk::testing {

inline constexpr int kProbePriority = 20;
inline constexpr uint64_t kProbeChannels = 2;
inline constexpr uint64_t kProbeStack = 4096;

/// Wraps a per-channel base; its apply-now flag is byte 8 of the record.
template <typename Base>
class CChannelProbe : public Base {
 public:
  template <typename... Arguments>
  explicit CChannelProbe(Arguments... arguments) : Base(arguments...) {}

  void Run(uint64_t type, uint64_t length, void* record) { log.Ran(type, length, record); }
  using Base::PendingCount;

  CProbeLog log;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override {
    log.Arrived(type, length, record);
    const bool applyNow = static_cast<const uint8_t*>(record)[8] != 0;
    return this->CmdRunOrDefer(type, length, room, record, applyNow,
                               &Base::template Call<CChannelProbe, &CChannelProbe::Run>);
  }
};

class CAEProbe : public CChannelProbe<CAEBase> {
 public:
  CAEProbe() : CChannelProbe("AEProbe", nullptr, kProbePriority, kProbeChannels) {}
};

class CAWBProbe : public CChannelProbe<CAWBBase> {
 public:
  CAWBProbe() : CChannelProbe("AWBProbe", nullptr, kProbePriority, kProbeChannels) {}
  using CAWBBase::outputMessage_;
};

class CAFProbe : public CChannelProbe<CAFBase> {
 public:
  CAFProbe() : CChannelProbe("AFProbe", nullptr, kProbePriority, kProbeChannels) {}
  using CAFBase::outputBuffer_;
  using CAFBase::outputPayload_;
};

/// The single-stream base; its apply-now flag is byte 0 of the record.
class CAFilterProbe : public CAFilterBase {
 public:
  CAFilterProbe() : CAFilterBase("AFilterProbe", nullptr, kProbePriority, 1, 1, 1) {}

  void Run(uint64_t type, uint64_t length, void* record) { log.Ran(type, length, record); }

  CProbeLog log;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override {
    log.Arrived(type, length, record);
    const bool applyNow = static_cast<const uint8_t*>(record)[0] != 0;
    return CmdRunOrDefer(type, length, room, record, applyNow,
                         &Call<CAFilterProbe, &CAFilterProbe::Run>);
  }
};

}  // namespace irisk::testing
