/*
 * Joins two simulated boards by a pair of rings in host memory and a register window on each one's
 * bus. The constructor does all the wiring: a write of 1 to a doorbell runs a callback that raises
 * a line on the other side. The rings' data does not pass through this class; the two endpoint
 * records tell each firmware where its rings and its outgoing doorbell are. The callbacks refer to
 * the link and both boards, so all three must live as long as the windows are in use.
 */
#include "sim/boards/irisk_tensa/irisk_tensa_link.h"

#include "irisk/board.h"
#include "ulmex/abi/wrapper_registers.h"

namespace sim {
namespace {

constexpr uint32_t kLinesPerWord = 32;
constexpr uint32_t kPage = 0x4000;
/// The top bits of a peer address, which the firmware adds itself.
constexpr uint64_t kPeerBits = 0xF000'0000;

}  // namespace

IriskTensaLink::IriskTensaLink(IriskBoard& irisk, TensaBoard& tensa)
    : to_tensa(irisk.core.chip().host_allocator().Allocate(kRingBytes, kPage)),
      to_irisk(irisk.core.chip().host_allocator().Allocate(kRingBytes, kPage)) {
  irisk.core.bus.Map(kTensaDoorbell, kDoorbellBytes, tensa_doorbell_);
  tensa.core.bus.Map(kIriskDoorbell, kDoorbellBytes, irisk_doorbell_);
  irisk.interrupts.AddPeerDoorbell(irisk::board::kNeuralEngineInterrupt,
                                   irisk::board::kNeuralEngineStatusValue);
  tensa_doorbell_.OnWrite(base::Register32{0}, [this, &tensa](uint64_t value) {
    // A deaf tensa drops the ring before it is counted or the hook runs, and nothing here raises
    // it later.
    if (value != kDoorbellValue || tensa_deaf) {
      return;
    }
    ++rings_of_tensa;
    if (before_tensa_hears) {
      before_tensa_hears();
    }
    // tensa's software line, which its firmware clears once it has read the ring.
    tensa.wrapper.kic.Write(ulmex::kic::kSoftwareSet.offset + 4 * (kTensaLine / kLinesPerWord), 4,
                            1u << (kTensaLine % kLinesPerWord));
  });
  irisk_doorbell_.OnWrite(base::Register32{0}, [this, &irisk](uint64_t value) {
    if (value == kDoorbellValue) {
      ++rings_of_irisk;
      irisk.interrupts.RingPeer(irisk::board::kNeuralEngineInterrupt);
    }
  });
  tensa_doorbell_.OnWrite(base::Register32{static_cast<uint32_t>(kAcknowledgeOffset)},
                          [&irisk](uint64_t value) {
                            if (value == kDoorbellValue) {
                              irisk.interrupts.Write(EventController::kPeerDoorbells.offset, 4,
                                                     irisk::board::kNeuralEngineStatusValue);
                            }
                          });
}

tensa::sCPemvoCmdIpcEndpoint IriskTensaLink::TensaEndpoint() const {
  tensa::sCPemvoCmdIpcEndpoint record{};
  record.endpoint = 0;
  record.readBuffer = to_tensa;
  record.readLength = kRingBytes;
  record.writeBuffer = to_irisk;
  record.writeLength = kRingBytes;
  // With the top bits cleared, 0xF200'0000 is handed over as 0x0200'0000.
  record.doorbellRegister = kIriskDoorbell & ~kPeerBits;
  record.doorbellBit = kDoorbellValue;
  return record;
}

irisk::sCIspCmdIpcEndpoint IriskTensaLink::IriskEndpoint() const {
  irisk::sCIspCmdIpcEndpoint record{};
  record.endpoint = 0;
  // The cast keeps 32 bits, so the ring must lie below 4 GiB to be named in full.
  record.readRing = static_cast<uint32_t>(to_irisk);
  record.readLength = kRingBytes;
  record.writeRing = static_cast<uint32_t>(to_tensa);
  record.writeLength = kRingBytes;
  record.notifierRegister = static_cast<uint32_t>(kTensaDoorbell & ~kPeerBits);
  record.notifierValue = kDoorbellValue;
  return record;
}

}  // namespace sim
