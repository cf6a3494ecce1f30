/*
 * Gives a chip's driver register access and repeated burst reads over whichever bus its wiring
 * names. Register transfers run once on the registers_ channel and block the caller; bursts stay
 * armed on the bursts_ channel until stopped. Each call looks up the controller and the encoder
 * for the same bus, builds its steps in member arrays and hands them on. configure() has to set up
 * both channels before either is used.
 */
#include "lumo/sensors/bus/sequencer_device.h"

#include "lumo/kalp/kalp.h"
#include "lumo/sensors/bus/controller_set.h"

namespace lumo {
namespace {

// The value travels in the step itself, where a step without kInline holds an address in `data`.
SequenceStep Inline(SequenceStep::Operation operation, uint64_t value, uint16_t length = 0) {
  return {.data = value, .length = length, .operation = operation, .flags = SequenceStep::kInline};
}

}  // namespace

SCMController& SequencerDevice::controller() const {
  if (wiring_.bus == Bus::kSpi) {
    return spi_scm_controller();
  }
  ScmControllerSet& set = scm_controllers_get();
  for (uint32_t i = 0; i < ScmControllerSet::kI2cSequencers; ++i) {
    // The sequencer is matched by its device's address; one that is not in the set stops the
    // firmware below.
    if (set.scmDevice(i) == wiring_.scm) {
      return *set.i2cController(i);
    }
  }
  Kalp_assert_fail(__FILE_NAME__, __LINE__, 0);
}

const BusEncoder& SequencerDevice::encoder() const {
  return wiring_.bus == Bus::kSpi ? static_cast<const BusEncoder&>(spi_) : i2c_;
}

KalpStatus SequencerDevice::configure() {
  SCMController& scm = controller();
  KALP_TRY(scm.configureChannel(registers_.number, wiring_.chipSelect, wiring_.frequency));
  return scm.configureChannel(bursts_.number, wiring_.chipSelect, wiring_.frequency);
}

KalpStatus SequencerDevice::readRegisters(uint8_t address, uint8_t* data, uint32_t length) {
  KALP_CHECK(length >= 1 && length <= kMaxTransfer, KALP_ST_BAD_ARGUMENT);
  // Reads and writes share registerSteps_, so register transfers on one device must not overlap.
  registerSteps_[0] = Inline(SequenceStep::kRegisterRead, address);
  registerSteps_[1] = Inline(SequenceStep::kRead, 0, static_cast<uint16_t>(length));
  return controller().runOnce(registers_, registerSteps_, settings_, encoder(),
                              std::span(data, length));
}

KalpStatus SequencerDevice::writeRegisters(uint8_t address, const uint8_t* data, uint32_t length) {
  KALP_CHECK(length <= kMaxTransfer, KALP_ST_BAD_ARGUMENT);
  registerSteps_[0] = Inline(SequenceStep::kRegisterWrite, address);
  // The step points at the caller's bytes, which must stay unchanged until runOnce() returns.
  registerSteps_[1] = {.data = reinterpret_cast<uintptr_t>(data),
                       .length = static_cast<uint16_t>(length),
                       .operation = SequenceStep::kWrite};
  // With length 0 just the register address is sent.
  const std::span<const SequenceStep> steps(registerSteps_, length == 0 ? 1 : 2);
  return controller().runOnce(registers_, steps, settings_, encoder(), {});
}

KalpStatus SequencerDevice::startBursts(uint8_t address, uint32_t length, uint32_t records,
                                        RunLoopEventSource& source, uint32_t periodUs) {
  // Checked here so that a burst too big for the buffers returns an error, where load() would stop
  // the firmware. Each byte counts as one ring word: 6 bytes and 8 records need (kTimestampWords +
  // 6) * 8.
  KALP_CHECK(length >= 1 && length <= 0xFFFF && ProgramWords(length) <= bursts_.program.size() &&
                 records >= 1 &&
                 (ulmex::scm::kTimestampWords + length) * records <= bursts_.ring.size(),
             KALP_ST_BAD_ARGUMENT);
  // Bursts have their own step array because take() unpacks with it later, and register transfers
  // may come in between.
  burstSteps_[0] = Inline(SequenceStep::kRegisterRead, address);
  burstSteps_[1] = Inline(SequenceStep::kRead, 0, static_cast<uint16_t>(length));
  return controller().start(bursts_, burstSteps_, settings_, encoder(), records, source, periodUs);
}

void SequencerDevice::stopBursts() { controller().stop(bursts_); }

bool SequencerDevice::takeBurst(uint64_t& timestamp, uint8_t* data, uint32_t length) {
  return controller().take(bursts_, settings_, encoder(), timestamp, std::span(data, length));
}

void SequencerDevice::rearm() { controller().rearm(bursts_); }

}  // namespace lumo
