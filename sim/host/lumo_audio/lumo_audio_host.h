// The host's side of lumo's audio graph: its commands, the microphones' settings, the client
// power requests, and the audio that the mailbox sends, checked packet by packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/abi/audio.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim {

class LumoAudioHost {
 public:
  /// The frames that the host has received, in order, and what it found wrong on the way.
  struct Stream {
    std::vector<int16_t> frames;  // interleaved
    uint32_t packets = 0;
    uint32_t historyBytes = 0;  // of frames that came as history
    std::vector<std::string> faults;
  };

  explicit LumoAudioHost(LumoHost& host) : host_(host) {}

  uint32_t SubCommand(uint32_t command, std::span<const uint8_t> payload,
                      std::vector<uint8_t>* output = nullptr);
  uint32_t SetDeviceProperty(uint32_t node, uint32_t property, std::span<const uint8_t> data);
  uint32_t GetDeviceProperty(uint32_t node, uint32_t property, std::vector<uint8_t>& data);
  uint32_t GetDeviceProperty32(uint32_t node, uint32_t property, uint32_t& value);
  /// Command 0x25 to the chain.
  uint32_t PowerRequest(uint32_t chain, uint32_t state);

  /// Settings of the low-power microphones that the host gives before their first use: 2.4 MHz,
  /// two decimators, and a settling time in milliseconds.
  uint32_t ConfigureMicrophones(uint32_t settle_ms);

  /// Reads every audio report so far into the stream, history first where it came so.
  void Collect(Stream& stream);

  // The voice trigger.

  /// One detection as the host hears of it.
  struct Detection {
    uint16_t number;
    uint64_t timeStamp;   // µs of the keyword's start
    uint64_t sampleTime;  // of the keyword's start
    uint64_t length;      // samples
    bool wokeHost;
  };

  /// Loads the model and starts detection, and has the low-power path listen for it.
  uint32_t StartVoiceTrigger(std::span<const uint8_t> model);
  std::vector<Detection> TakeDetections();

 private:
  LumoHost& host_;
  uint32_t next_sequence_ = 1;
  uint32_t next_marker_ = 0;
};

}  // namespace sim
