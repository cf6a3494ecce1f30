/*
 * Feeds a queue of 16-bit samples to the receive shim in step with virtual time, and maps the
 * surrounding audio register blocks onto the bus. A control write starts or stops a timer; at each
 * expiry the frames that have fallen due go to the shim as bytes. The playing position outlives a
 * stop, so a later run resumes the queue where the last one left it.
 */
#include "sim/devices/lumo_audio/lumo_audio.h"

#include "lumo/audio/platform/pdm_registers.h"
#include "lumo/board.h"

namespace sim {

namespace {

constexpr base::Register32 kFifoSize{lumo::pdm::kPdmcFifoSize};
constexpr base::Register32 kControl{lumo::pdm::kPdmcControl};
constexpr base::Register32 kStatus{lumo::pdm::kPdmcStatus};
constexpr base::Register32 kPdmClock{lumo::pdm::kAudioCfgClock};  // bit 0 on
constexpr uint32_t kRunning = lumo::pdm::kPdmcRunning;
constexpr Time kPeriod = kMillisecond;

}  // namespace

LumoPdmController::LumoPdmController(Clock& clock, AudioShimChannel& shim,
                                     const RegisterFile& audio_config)
    : clock_(clock),
      shim_(shim),
      audio_config_(audio_config),
      timer_(clock, [this] { Deliver(); }) {
  Set(kFifoSize, kFifoWords << 16);
  AfterWrite(kControl, [this](uint64_t value) { Control(static_cast<uint32_t>(value)); });
  // Computed at each read, so a start refused for want of a clock still reads 0.
  OnRead(kStatus, [this] { return running_ ? kRunning : 0u; });
}

// The clock bit is sampled only here: switching the clock on or off later changes nothing until
// the next control write.
void LumoPdmController::Control(uint32_t value) {
  // Low bits 1 run the decimators, 2 stop them; they run only on a clock.
  const bool run = (value & 3) == 1 && (audio_config_.Get(kPdmClock) & 1) != 0;
  // A repeated start must not reset the time base of a run in progress.
  if (run == running_) {
    return;
  }
  running_ = run;
  if (run) {
    started_ = clock_.Now();
    frames_due_ = 0;
    timer_.Start(kPeriod);
  } else {
    timer_.Cancel();
    // Two bytes a sample; the floor of one channel avoids dividing by zero.
    unread_at_stop_ =
        shim_.held(AudioShimChannel::Direction::kReceive) / (2 * std::max(1u, channels()));
  }
}

// Counting from the start keeps rounding from piling up: 1 ms gives 16 frames, 2.5 ms gives 40.
void LumoPdmController::Deliver() {
  // Whole frames in step with virtual time, however late the timer ran.
  const uint64_t due = (clock_.Now() - started_) * kSampleRate / kSecond;
  const unsigned count = std::max(1u, channels());
  std::vector<uint8_t> bytes;
  for (; frames_due_ < due; ++frames_due_) {
    // Tested before the samples are taken, so a last frame cut short and filled with zeros still
    // counts.
    heard_ += played_ < sound_.size() ? 1 : 0;
    for (unsigned c = 0; c < count; ++c) {
      const int16_t sample = played_ < sound_.size() ? sound_[played_++] : 0;
      bytes.push_back(static_cast<uint8_t>(sample));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    ++delivered_;
  }
  shim_.Receive(bytes);
  // Set from the old deadline, not from now, so lateness does not shift later ones.
  timer_.StartAt(timer_.deadline() + kPeriod);
}

LumoVombWindow::LumoVombWindow() = default;

uint64_t LumoVombWindow::Read(uint64_t offset, unsigned bytes) {
  const uint64_t value = RegisterFile::Read(offset, bytes);
  if (offset >= 0xF01000 && offset < 0xF01400) {
    RegisterFile::Write(offset, bytes, 0);
  }
  return value;
}

// The controller keeps a reference to audio_config, which must stay declared before it.
LumoAudio::LumoAudio(Clock& clock, Bus& bus, AudioShimChannel& low_power_channel)
    : pdm(clock, low_power_channel, audio_config) {
  using namespace lumo::board::audio;
  bus.Map(kPdmController.base, kPdmController.size, pdm);
  bus.Map(kAudioConfig.base, kAudioConfig.size, audio_config);
  for (unsigned i = 0; i < 4; ++i) {
    bus.Map(kDecimators + i * kDecimatorSize, kDecimatorSize, decimators[i]);
    bus.Map(kVombDmaWrappers + i * kBlockSize, kBlockSize, vomb_dma[i]);
  }
  for (unsigned i = 0; i < 6; ++i) {
    bus.Map(kVombMcas + i * kBlockSize, kBlockSize, vomb_mcas[i]);
  }
  bus.Map(kLumoGlobal.base, kLumoGlobal.size, lumo_global);
  bus.Map(kMiniClockConfig.base, kMiniClockConfig.size, mini_clock);
  bus.Map(kMca0.base, kMca0.size, mca0);
  bus.Map(kVombWrapperMisc.base, kVombWrapperMisc.size, vomb_wrapper);
  bus.Map(kVombGlobals.base, kVombGlobals.size, vomb_globals);
  bus.Map(kVomb.base, kVomb.size, vomb);
  // The Vomb says who it is: an identification word and its two cores.
  vomb_globals.Set(base::Register32{0}, 0x56315701);
  vomb_globals.Set(base::Register32{8}, 2);
}

}  // namespace sim
