// Probe exposure, white-balance and focus filters behind the real proxies, next to the probe
// capture filter, for the base layer's camera-control commands and defaults.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/controller/tests/base_commands_fixture.h"
#include "irisk/whitebalance/CAWBOrvak.h"

namespace irisk::testing {

/// One command that a probe filter ran: its code, channel, apply-now flag and arguments.
struct sFilterCall {
  uint64_t type;
  uint64_t channel;
  bool applyNow;
  std::vector<uint8_t> args;

  template <typename T>
  T At(size_t offset) const {
    T value{};
    std::memcpy(&value, args.data() + offset, sizeof value);
    return value;
  }
};

/// How a probe's filter class is made. The generation's white-balance filter starts its own task
/// and serves the channels of a use case: the front camera's, channel 2 of three, is taken.
template <typename Base>
struct sProbeMaking {
  static constexpr uint64_t kChannels = 6;
  static constexpr bool kSpawns = false;
};
template <>
struct sProbeMaking<CAWBOrvak> {
  static constexpr eAWBMultiChUseCase kChannels = kAWBUseCaseFront;
  static constexpr bool kSpawns = true;
};

/// A per-channel algorithm filter whose task records every command and answers it with the
/// result set for its code, after `answer` has had the arguments to fill.
template <typename Base>
class CProbeFilter : public Base {
 public:
  static constexpr size_t kArgsAt = 16;  // channel, apply-now flag, reserved word

  explicit CProbeFilter(const char* name)
      : Base(name, nullptr, kPriority + 1, sProbeMaking<Base>::kChannels) {
    if constexpr (!sProbeMaking<Base>::kSpawns) {
      Base::Spawn(8192);
    }
  }
  ~CProbeFilter() override { Base::CmdTaskDie(); }

  using Base::IsChannelStarted;

  std::vector<sFilterCall> calls;
  std::map<uint64_t, int> results;
  std::function<void(uint64_t type, uint8_t* args)> answer;

  std::vector<uint64_t> Types() const {
    std::vector<uint64_t> types;
    for (const sFilterCall& call : calls) {
      types.push_back(call.type);
    }
    return types;
  }
  /// The calls of one code.
  std::vector<sFilterCall> Of(uint64_t type) const {
    std::vector<sFilterCall> found;
    for (const sFilterCall& call : calls) {
      if (call.type == type) {
        found.push_back(call);
      }
    }
    return found;
  }

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* record) override {
    auto* bytes = static_cast<uint8_t*>(record);
    uint64_t channel = 0;
    std::memcpy(&channel, bytes, sizeof channel);
    if (answer) {
      answer(type, bytes + kArgsAt);
    }
    calls.push_back({type,
                     channel,
                     bytes[8] != 0,
                     {bytes + kArgsAt, bytes + std::max<uint64_t>(length, kArgsAt)}});
    // A refusal is the deferred command acknowledged at once with its status.
    const auto result = results.find(type);
    if (result != results.end() && result->second != 0) {
      this->CmdAcknowledge(this->CmdDeferringRequest(), result->second);
    }
    return 0;
  }
};

using CProbeExposure = CProbeFilter<CAEBase>;
/// The generation's white-balance filter as a probe: its channels start and stop as in the plain
/// white-balance base, with none of the real filter's work.
class CProbeWhiteBalance : public CProbeFilter<CAWBOrvak> {
 public:
  using CProbeFilter::CProbeFilter;
  bool ChannelInMF(uint64_t channel) const override { return CAWBBase::ChannelInMF(channel); }

 protected:
  void Stopped() override { CAWBBase::Stopped(); }
  void ChannelStarted(uint64_t channel) override { CAWBBase::ChannelStarted(channel); }
  void ChannelStopped(uint64_t channel) override { CAWBBase::ChannelStopped(channel); }
};
using CProbeFocus = CProbeFilter<CAFBase>;

/// The base layer with a capture, exposure, white-balance and focus probe on channels 0 and 1,
/// channel 0 set up with a configuration and a focus actuator.
class CameraControl : public BaseCommands {
 protected:
  static constexpr uint32_t kPixelClock = 240'000'000;
  static constexpr uint16_t kLineLength = 4000;

  CameraControl() {
    capture.configuration.cfg1 = kLineLength;
    capture.configuration.pixelClock = kPixelClock;
    capture.configuration.frameLength = 2000;  // 30 fps
    capture.configuration.maxFrameRate = 60 << 8;
    capture.configuration.minFrameRate = 2 << 8;
    for (uint32_t c = 0; c < 2; ++c) {
      sDSCChannelInfo* info = Info(c);
      info->icFilter = &capture;
      info->aeFilter = &ae;
      info->awbFilter = &awb;
      info->afFilter = &af;
    }
    Info(0)->configNum = 3;
    Info(0)->bHasFocus = 1;
    Info(0)->bAeAttached = 1;
  }
  ~CameraControl() override {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Info(c)->aeFilter = nullptr;
      Info(c)->awbFilter = nullptr;
      Info(c)->afFilter = nullptr;
    }
  }

  CProbeExposure ae{"ProbeAE"};
  CProbeWhiteBalance awb{"ProbeAWB"};
  CProbeFocus af{"ProbeAF"};
};

}  // namespace irisk::testing
