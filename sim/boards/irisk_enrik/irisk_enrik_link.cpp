/*
 * Maps two windows onto irisk's bus that lead to the power manager's request registers and
 * doorbells, and converts the addresses the power manager publishes into the ones irisk is given.
 * Descriptor() relies on the same bases and sizes that the constructor maps, so the two must
 * change together.
 */
#include "sim/boards/irisk_enrik/irisk_enrik_link.h"

#include <bit>

#include "sim/core/error.h"

namespace sim {

namespace {

constexpr uint64_t kRequests = enrik::board::kGates.base + enrik::board::kRequestRegisters.offset;
constexpr uint64_t kFirstDoorbell =
    enrik::board::kPlatform.base + enrik::doorbell::Offset(enrik::board::kFirstPeerInput);

// Translate() clears these bits and irisk sets them again, which gives back the same address only
// if the window has them all set: 0xFD000000 becomes 0x0D000000 and returns.
static_assert((IriskEnrikLink::kRequestWindow & IriskEnrikLink::kPeerBits) ==
              IriskEnrikLink::kPeerBits);
static_assert(IriskEnrikLink::kRequestWindow + IriskEnrikLink::kRequestBytes <=
              IriskEnrikLink::kDoorbellWindow);
static_assert(IriskEnrikLink::kDoorbellWindow + IriskEnrikLink::kDoorbellBytes <=
                  irisk::board::kSpmiCsr,
              "below the SPMI block");

uint64_t Translate(uint64_t address, uint64_t base, uint64_t bytes, uint64_t window) {
  // The whole 32-bit register must fit, so the last address accepted is four bytes before the
  // window's end.
  if (address < base || address + sizeof(uint32_t) > base + bytes) {
    Fail("0x{:x} lies outside what irisk sees of the power manager", address);
  }
  return (window + (address - base)) & ~IriskEnrikLink::kPeerBits;
}

}  // namespace

IriskEnrikLink::IriskEnrikLink(IriskBoard& irisk, EnrikBoard& enrik)
    : requests(enrik.core.bus, kRequests), doorbells(enrik.core.bus, kFirstDoorbell) {
  irisk.core.bus.Map(kRequestWindow, kRequestBytes, requests);
  irisk.core.bus.Map(kDoorbellWindow, kDoorbellBytes, doorbells);
}

irisk::sCIspEnrikControlDescriptor IriskEnrikLink::Descriptor(
    const enrik::abi::RequestRegister& where) const {
  // Zero fails here too, so the bit number below is always that of the one set bit: 0x20 gives 5.
  if (!std::has_single_bit(where.doorbell_bit)) {
    Fail("the doorbell of {} rings with {:#x}, not one bit", where.name, where.doorbell_bit);
  }
  return {.scratchRegister = Translate(where.address, kRequests, kRequestBytes, kRequestWindow),
          .interruptRegister =
              Translate(where.doorbell_address, kFirstDoorbell, kDoorbellBytes, kDoorbellWindow),
          .interruptBit = static_cast<uint32_t>(std::countr_zero(where.doorbell_bit))};
}

}  // namespace sim
