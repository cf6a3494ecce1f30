#pragma once

#include <functional>
#include <iterator>
#include <string>

#include "lumo/board.h"
#include "sim/boards/lumo_peripherals/lumo_peripherals.h"
#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/devices/baseband_peer/baseband_peer.h"
#include "sim/devices/lumo_audio/lumo_audio.h"
#include "sim/devices/lumo_barometer/lumo_barometer.h"
#include "sim/devices/lumo_compass/lumo_compass.h"
#include "sim/devices/lumo_imu/lumo_imu.h"
#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

/// The camera processor's doorbell page, as lumo sees it: each write rings the camera.
class DoorbellPage : public RegisterFile {
 public:
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override {
    RegisterFile::Write(offset, bytes, value);
    if (on_ring) {
      on_ring(offset, value);
    }
  }

  std::function<void(uint64_t offset, uint64_t value)> on_ring;
};

/// The always-on processor, its peripherals, and the sensor chips on their buses, which all feel
/// the one motion.
struct LumoBoard : UlmexBoard {
  explicit LumoBoard(Chip& chip, std::string image = "lumo")
      : UlmexBoard(chip, {.image = std::move(image)}),
        peripherals(chip.clock(), core.bus,
                    [this](uint32_t line) -> Signal& { return Interrupt(line); }),
        imu(chip.clock(), motion),
        barometer(chip.clock(), motion),
        compass(chip.clock(), motion),
        audio(chip.clock(), core.bus, peripherals.low_power_channel),
        baseband(chip.clock(), peripherals.uarts[lumo::board::kBasebandUart],
                 peripherals.gpio[0].input(lumo::board::kBasebandPeerLine)) {
    core.bus.Map(lumo::board::kTorviDoorbell.base, lumo::board::kTorviDoorbell.size,
                 camera_doorbell);
    core.bus.Map(lumo::board::kPowerRequest, sizeof(uint32_t), power_request);
    for (size_t i = 0; i < std::size(config_windows); ++i) {
      core.bus.Map(lumo::board::kConfigWindows[i].base, lumo::board::kConfigWindows[i].size,
                   config_windows[i]);
    }
    for (size_t i = 0; i < std::size(tunable_windows); ++i) {
      core.bus.Map(lumo::board::kTunableWindows[i].base, lumo::board::kTunableWindows[i].size,
                   tunable_windows[i]);
    }
    peripherals.spi_sequencer.Attach(lumo::board::kImuChipSelect, imu);
    peripherals.spi_sequencer.Attach(lumo::board::kBarometerChipSelect, barometer);
    imu.on_data_ready = [this] { peripherals.spi_sequencer.Trigger(lumo::board::kImuFifoChannel); };
    peripherals.smbus[lumo::board::kCompassSequencer].Attach(lumo::board::kCompassAddress, compass);
    compass.on_data_ready = [this] {
      peripherals.i2c_sequencers[lumo::board::kCompassSequencer].Trigger(
          lumo::board::kCompassFifoChannel);
    };
    peripherals.gpio[0].output(lumo::board::kBasebandWakeLine).OnChange([this](bool level) {
      baseband.HubWake(level);
    });
    // The mute switch is off.
    peripherals.gpio[1].input(lumo::board::audio::kMutePin).Raise();
  }

  /// Raises one of the interrupt controller's external lines as another processor does.
  void RingExternal(uint32_t line);

  LumoPeripherals peripherals;
  DoorbellPage camera_doorbell;
  RegisterFile power_request;  // bit 0 holds the always-on domain's power
  // The always-on block's configuration, the pads', and a third; then the windows of the chip's
  // start-up register settings. Plain registers.
  RegisterFile config_windows[3];
  RegisterFile tunable_windows[4];
  MotionSource motion;
  LumoImu imu;
  LumoBarometer barometer;
  LumoCompass compass;
  LumoAudio audio;
  BasebandPeer baseband;
};

}  // namespace sim
