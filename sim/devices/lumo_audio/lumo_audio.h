// The always-on processor's audio blocks: the low-power PDM controller, which turns the
// microphones' signal into 16-bit frames and feeds them to the receive shim at 16 kHz, its
// decimators, the audio configuration and the Vomb: its global registers, its wrapper and its
// 16 MB window of memories and registers.
//
// The microphones hear what the test gives them: interleaved frames of as many channels as the
// controller runs. After the last frame they hear silence.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/audio/platform/pdm_registers.h"
#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/devices/audio_shim/audio_shim.h"

namespace sim {

class LumoPdmController : public RegisterFile {
 public:
  static constexpr unsigned kSampleRate = 16000;
  static constexpr unsigned kFifoWords = 256;

  LumoPdmController(Clock& clock, AudioShimChannel& shim, const RegisterFile& audio_config);

  /// Interleaved 16-bit frames to be heard, after whatever is still queued.
  void Play(std::vector<int16_t> frames) {
    sound_.insert(sound_.end(), frames.begin(), frames.end());
  }
  /// Frames not heard yet.
  size_t pending() const { return (sound_.size() - played_) / std::max(1u, channels()); }
  bool running() const { return running_; }
  unsigned channels() const { return Get(base::Register32{lumo::pdm::kPdmcChannels}) >> 16 & 0xFF; }
  /// Frames delivered to the shim since the start, and of them those that were the sound's.
  uint64_t delivered() const { return delivered_; }
  uint64_t heard() const { return heard_; }
  /// Frames that the shim still held, unread, when the controller last stopped.
  uint64_t unreadAtStop() const { return unread_at_stop_; }

 private:
  void Control(uint32_t value);
  void Deliver();

  Clock& clock_;
  AudioShimChannel& shim_;
  const RegisterFile& audio_config_;
  Timer timer_;
  std::vector<int16_t> sound_;
  size_t played_ = 0;
  bool running_ = false;
  uint64_t delivered_ = 0;
  uint64_t heard_ = 0;
  uint64_t unread_at_stop_ = 0;
  uint64_t frames_due_ = 0;  // since the start of the run
  Time started_ = 0;
};

/// The Vomb's window: its cores' memories and registers. The words of the FIFO status ranges
/// clear when read.
class LumoVombWindow : public RegisterFile {
 public:
  static constexpr uint64_t kSize = 0x1000000;

  LumoVombWindow();
  uint64_t Read(uint64_t offset, unsigned bytes) override;
};

struct LumoAudio {
  LumoAudio(Clock& clock, Bus& bus, AudioShimChannel& low_power_channel);

  RegisterFile audio_config;
  LumoPdmController pdm;
  RegisterFile decimators[4];
  RegisterFile lumo_global, mini_clock, mca0, vomb_wrapper, vomb_mcas[6], vomb_dma[4];
  RegisterFile vomb_globals;
  LumoVombWindow vomb;
};

}  // namespace sim
