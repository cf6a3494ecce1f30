// The always-on processor's end of irisk's motion link, played by the fuzzer: a reader and a writer
// ring for each of the link's three endpoints (motion data, control, Drusa) in host memory, the
// doorbell that irisk rings in its peer window, and irisk's line from the always-on processor.
// Each request that irisk rings in is answered soon after, with success, as the processor does. As
// a random message it sends what that processor may: motion samples, sound and spoilt, answers to
// irisk's last request and answers to none, Doppler states, messages of any type and framing, and
// now and then a ring whose header lies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "irisk/motion/lumo_messages.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/fuzz/generator.h"
#include "sim/fuzz/runner.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/media_bus/iop_ring.h"

namespace sim::cli {

class PlayedLumo {
 public:
  static constexpr uint32_t kEndpoints = 3;
  static constexpr uint32_t kRingBytes = 0x4000;
  /// Ours: where irisk rings this side, without the bits of the peer window that it adds itself.
  static constexpr uint64_t kDoorbell = 0x0180'0000;
  static constexpr uint32_t kDoorbellValue = 1;

  /// Takes the rings' memory and wires the doorbells both ways on irisk's board, once for the run.
  explicit PlayedLumo(IriskHost& host);
  ~PlayedLumo();
  PlayedLumo(const PlayedLumo&) = delete;
  PlayedLumo& operator=(const PlayedLumo&) = delete;

  /// After each boot: empties the rings and gives irisk each endpoint, as the host does; false
  /// when irisk refuses one. With `packets` the motion ring carries the older motion packets.
  bool Wire(bool packets);

  /// One message, or a spoilt ring, from the always-on processor; the fuzzer then lets irisk take
  /// it. What irisk wrote on its writer rings meanwhile is read, and must be well formed.
  void Send(fuzz::Generator& generator, fuzz::Message& message);
  /// After irisk has dealt with a message: a ring whose header was spoilt is made empty again.
  void Mend();

  unsigned rings_of_lumo() const { return rings_of_lumo_; }

 private:
  struct sEndpoint {
    IopRing reader;  // this side writes it
    IopRing writer;  // irisk writes it
    /// The last request that irisk wrote on it, to be answered.
    std::optional<irisk::sLumoMsgHeader> request;
  };

  /// Reads irisk's writer rings, keeping each one's last request and answering each.
  void TakeRequests();
  void Answer(sEndpoint& end, std::span<const uint8_t> request);
  std::vector<uint8_t> Body(fuzz::Generator& generator, uint16_t type) const;

  IriskHost& host_;
  std::array<uint64_t, kEndpoints * 2> rings_{};
  std::vector<sEndpoint> endpoints_;
  RegisterFile doorbell_;
  Timer answers_;
  uint32_t rate_ = 0;  // the motion data rate that irisk last set
  unsigned rings_of_lumo_ = 0;
  std::optional<uint32_t> spoilt_;  // the endpoint whose reader ring's header lies
};

}  // namespace sim::cli
