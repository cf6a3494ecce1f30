// The sideband path: a sensor's embedded packet, or a serial link's secondary data, through a
// sideband input to an output's DMA.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "sim/devices/isp/front_end.h"

namespace sim {
namespace {

namespace fe = front_end;
using base::Register32;

}  // namespace

// Takes what a sensor interface delivers beside its image and turns it into register state, memory
// writes and raised events. sidebands_ maps the interface to an input, with a negative entry
// meaning none, and nothing happens unless bit 0 of that input's block is set. A frame start is
// announced at once on the outputs named in the input's destination word. A packet is matched to a
// slot, parked in packets_ and timed by kSidebandLatency; SendPacket later copies the parked
// packet to host memory.
void IspFrontEnd::SidebandFrameStart(unsigned interface) {
  const int connected = sidebands_[interface];
  if (connected < 0) {
    return;
  }
  const auto input = static_cast<unsigned>(connected);
  if ((banks_[0].Peek(fe::SidebandInput(input)) & 1) == 0) {
    return;
  }
  const uint32_t outputs = top_level_.Get(Register32{fe::SidebandDestination(input)});
  for (unsigned output = 0; output < kSidebandUnits; ++output) {
    if ((outputs & base::Bit(fe::kFirstOutputBit + output)) != 0) {
      top_level_.Raise(fe::kSidebandOutSource + 2 * output, kSidebandFrameStart);
    }
  }
}

// Accepts one packet per arming: bit 0 of the destination word must be set and is cleared on
// acceptance, so software has to set it again for the next packet. An armed packet that finds no
// usable slot is reported as dropped and leaves the bit set.
void IspFrontEnd::SidebandPacket(unsigned interface, uint32_t frame, uint8_t stream_id,
                                 std::vector<uint8_t> bytes) {
  const int connected = sidebands_[interface];
  if (connected < 0) {
    return;
  }
  const auto input = static_cast<unsigned>(connected);
  const uint32_t block = fe::SidebandInput(input);
  if ((banks_[0].Peek(block) & 1) == 0) {
    return;
  }
  const Register32 destination{fe::SidebandDestination(input)};
  const uint32_t outputs = top_level_.Get(destination);
  const unsigned in_source = fe::kSidebandInSource + 2 * input;
  if ((outputs & 1) == 0) {
    top_level_.Raise(in_source, kSidebandDropped);
    return;
  }
  // The first enabled slot with this stream id decides. If its output is out of range or not named
  // in the destination word, the search stops and the packet is dropped, even if a later slot
  // would match.
  for (unsigned slot = 0; slot < kSidebandSlots; ++slot) {
    const uint32_t route = banks_[0].Peek(block + 4 + 4 * slot);
    const unsigned output = fe::kSlotOutput.Get(route);
    if ((route & 1) == 0 || fe::kSlotId.Get(route) != stream_id) {
      continue;
    }
    if (output >= kSidebandUnits || (outputs & base::Bit(fe::kFirstOutputBit + output)) == 0) {
      break;
    }
    // Clears the arming bit alone; the output bits stay for the next packet.
    top_level_.Word(destination) &= ~1u;
    top_level_.Raise(in_source, kSidebandReceived);
    Packet& packet = packets_[input];
    packet.output = output;
    packet.frame = frame;
    packet.bytes = std::move(bytes);
    packet.timer->Start(kSidebandLatency);
    return;
  }
  top_level_.Raise(in_source, kSidebandDropped);
}

void IspFrontEnd::SendPacket(unsigned input) {
  const Packet& sent = packets_[input];
  const unsigned output = sent.output;
  const fe::DmaSet& set = fe::kSidebandDma[output];
  RegisterBank& bank = banks_[0];
  if ((bank.Peek(set.set) & 1) == 0) {
    return;  // the data reaches an output that writes nowhere
  }
  const std::vector<uint8_t>& packet = sent.bytes;
  const uint32_t block = fe::SidebandOutput(output);
  const uint64_t limit =
      uint64_t{fe::kStreamSizeUnits.Get(bank.Peek(block + fe::kStreamSize))} * 16;
  const uint64_t length =
      uint64_t{fe::kSidebandLengthUnits.Get(bank.Peek(set.set + fe::kSidebandLength))} * 8;
  const uint64_t address = bank.Peek(set.set + fe::kSidebandAddress) & fe::kAddressBits.Mask();
  uint32_t events = kSidebandReceived;
  uint64_t bytes = packet.size();
  // The two limits apply in turn and both can be flagged. With a size of 4 units (64 bytes) and a
  // length of 5 units (40 bytes), a 100-byte packet sets both events and 40 bytes are written.
  if (bytes > limit) {
    events |= kSidebandBeyondSize;
    bytes = limit;
  }
  if (bytes > length) {
    events |= kSidebandBeyondLength;
    bytes = length;
  }
  // An empty span means a bus error below, so a packet cut to nothing must skip the lookup.
  if (bytes != 0) {
    const std::span<uint8_t> memory = port_.HostMemory(address, bytes);
    if (memory.empty()) {
      Record(input, static_cast<int32_t>(set.dma), FaultKind::kUnwired,
             fmt::format("sideband output {}: DMA {} writes {} bytes at {:#x}, outside host memory",
                         output, set.dma, bytes, address));
      events |= kSidebandBusError;
      bytes = 0;
    } else {
      std::memcpy(memory.data(), packet.data(), bytes);
      written_.push_back({.time = clock_.Now(),
                          .interface = input,
                          .dma = set.dma,
                          .address = address,
                          .bytes = bytes});
    }
  }
  // Counts what was really written, in 16-byte units rounded up: 40 bytes give 3, and a bus error
  // gives 0.
  bank.Write(block + fe::kStreamSize, 4, base::DivideRoundingUp<uint64_t>(bytes, 16));
  bank.Write(block + fe::kSdpHigh, 4, sent.frame);
  clock_.Trace("isp", "sideband input {} to output {}: {} of {} bytes at {:#x}", input, output,
               bytes, packet.size(), address);
  // Raised last, so that whoever reacts to the event finds the size and frame words already
  // written.
  top_level_.Raise(fe::kSidebandOutSource + 2 * output, events);
}

}  // namespace sim
