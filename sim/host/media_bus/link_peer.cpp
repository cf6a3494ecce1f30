/*
 * Plays the other coprocessor on two rings in host memory. A doorbell write starts a timer whose
 * callback drains from_firmware into on_message. The other way, TrySend fills to_firmware first
 * and then raises the interrupt, which stays up until the acknowledge register is written.
 */
#include "sim/host/media_bus/link_peer.h"

#include "sim/host/channels/shared_blocks.h"

namespace sim {
namespace {

constexpr Time kLatency = 10 * kMicrosecond;

IopRing NewRing(Chip& chip, uint32_t bytes) {
  constexpr uint32_t kPage = SharedBlocks::kPageBytes;
  IopRing ring(chip.host_memory(),
               chip.host_allocator().Allocate(base::AlignUp(bytes, kPage), kPage), bytes);
  ring.Format();
  return ring;
}

}  // namespace

LinkPeer::LinkPeer(Chip& chip, uint32_t ring_bytes)
    : to_firmware(NewRing(chip, ring_bytes)),
      from_firmware(NewRing(chip, ring_bytes)),
      chip_(chip),
      reader_(chip.clock(), [this] {
        while (const auto message = on_message ? from_firmware.Read() : std::nullopt) {
          on_message(*message);
        }
      }) {
  OnWrite(kDoorbell, [this](uint32_t value) {
    // Further rings during the latency need no timer of their own, since one run empties the ring.
    if (value == kValue && !reader_.IsRunning()) {
      reader_.Start(kLatency);
    }
  });
  OnWrite(kAcknowledge, [this](uint32_t value) {
    if (value == kValue) {
      interrupt.Lower();
    }
  });
}

bool LinkPeer::TrySend(const IopRing::Message& message) {
  if (!to_firmware.Write(message)) {
    return false;
  }
  interrupt.Raise();
  return true;
}

void LinkPeer::Send(const IopRing::Message& message) {
  bool sent = false;
  chip_.RunUntil("room in the ring to the firmware",
                 [&] { return sent || (sent = TrySend(message)); });
}

}  // namespace sim
