/*
 * Joins the two boards through two rings in host memory, a doorbell each way and a shared gravity.
 * The constructor allocates the rings and wires the doorbells; LumoSetup() and IriskSetup() then
 * describe the same rings from opposite ends, so that what one side writes the other reads. A
 * timer carries lumo's motion over to irisk's lenses.
 */
#include "sim/boards/irisk_lumo/irisk_lumo_link.h"

#include "irisk/board.h"
#include "lumo/board.h"
#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {
namespace {

constexpr uint32_t kPage = 0x4000;

}  // namespace

IriskLumoLink::IriskLumoLink(IriskBoard& irisk, LumoBoard& lumo)
    : to_irisk(irisk.core.chip().host_allocator().Allocate(kRingBytes, kPage)),
      to_lumo(irisk.core.chip().host_allocator().Allocate(kRingBytes, kPage)),
      irisk_(irisk),
      lumo_(lumo),
      gravity_(irisk.core.clock(), [this] {
        FollowGravity();
        // Counting from the last deadline keeps the updates on an even grid of kGravityPeriod.
        gravity_.StartAt(gravity_.deadline() + kGravityPeriod);
      }) {
  irisk.interrupts.AddPeerDoorbell(irisk::board::kLumoInterrupt, irisk::board::kLumoStatusValue);
  lumo.camera_doorbell.on_ring = [this](uint64_t offset, uint64_t value) {
    // Writes elsewhere in the page, or of another value, ring nothing and are not counted.
    if (offset == kIriskDoorbellOffset && value == kDoorbellValue) {
      RingIrisk();
    }
  };
  // The bus sees the full address, 0xF1800000, while IriskSetup() hands out 0x01800000 without the
  // peer bits.
  irisk.core.bus.Map(kLumoDoorbell | kPeerBits, kDoorbellBytes, lumo_doorbell_);
  lumo_doorbell_.OnWrite(base::Register32{0}, [this](uint64_t value) {
    if (value == kDoorbellValue) {
      ++rings_of_lumo;
      lumo_.RingExternal(kLumoLine);
    }
  });
  // Sets the gravity at once, as the timer first fires a whole period later.
  FollowGravity();
  gravity_.Start(kGravityPeriod);
}

void IriskLumoLink::RingIrisk() {
  ++rings_of_irisk;
  irisk_.interrupts.RingPeer(irisk::board::kLumoInterrupt);
}

void IriskLumoLink::FollowGravity() {
  const Motion motion = lumo_.motion.At(irisk_.core.clock().Now());
  for (IriskBoard::Lens& lens : irisk_.lenses) {
    if (lens.plant != nullptr) {
      // Dividing by standard gravity turns the force into multiples of g.
      lens.plant->SetGravity(motion.force[0] / kStandardGravity, motion.force[1] / kStandardGravity,
                             motion.force[2] / kStandardGravity);
    }
  }
}

lumo::torvi::SharedMemorySetup IriskLumoLink::LumoSetup() const {
  lumo::torvi::SharedMemorySetup setup{};
  setup.doorbellAddress = lumo::board::kTorviDoorbell.base + kIriskDoorbellOffset;
  setup.doorbellValue = kDoorbellValue;
  // Lumo's outgoing ring is the reader ring in IriskSetup(); swapping them on one side only would
  // leave both sides reading the same ring.
  setup.outgoingRing = to_irisk;
  setup.outgoingSize = kRingBytes;
  setup.interrupt = kLumoLine;
  setup.incomingRing = to_lumo;
  setup.incomingSize = kRingBytes;
  return setup;
}

IriskLumoLink::IriskEndpoint IriskLumoLink::IriskSetup() const {
  return {.endpoint = 0,
          .readerAddress = static_cast<uint32_t>(to_irisk),
          .readerLength = kRingBytes,
          .writerAddress = static_cast<uint32_t>(to_lumo),
          .writerLength = kRingBytes,
          .doorbellAddress = static_cast<uint32_t>(kLumoDoorbell),
          .doorbellValue = kDoorbellValue};
}

}  // namespace sim
