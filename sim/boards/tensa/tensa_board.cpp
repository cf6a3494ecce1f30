/*
 * Maps the neural engine, its power domains and a set of register blocks on the bus of a channel
 * board, and connects the engine's two interrupts. A switch of a power domain comes back through
 * `domains.on_switch` to one method, which works out from the state of the domains whether the
 * engine is powered and whether its state is lost.
 */
#include "sim/boards/tensa/tensa_board.h"

#include "tensa/board.h"
#include "ulmex/abi/wrapper_registers.h"

namespace sim {
namespace {

namespace board = tensa::board;

/// The domains that hold the cores, the task manager excepted.
constexpr uint32_t kFirstCoreDomain = 1;

}  // namespace

TensaBoard::TensaBoard(Chip& chip, const TensaBoardConfig& config)
    : UlmexChannelBoard(chip, {.image = config.image, .wrapper_base = board::kWrapper.base},
                        {board::kScratchRegisters, board::kDoorbellBlock,
                         static_cast<unsigned>(board::kDoorbellSource), board::kCounterBlock}),
      engine(chip.clock(), chip.host_memory()),
      domains(chip.clock(), kPowerDomains) {
  Bus& bus = core.bus;
  bus.Map(board::kEngine.base, board::kEngine.size, engine);
  bus.Map(board::kPmu.base, board::kPmu.size, domains);
  bus.Map(board::kEngineControl.base, board::kEngineControl.size, control);
  bus.Map(board::kTimeCode, 8, time_code);
  bus.Map(board::kTimerFrequency, 4, timer);
  bus.Map(board::kCacheErrors, 3 * 8, cache_errors);
  bus.Map(board::kDpePpt.base, board::kDpePpt.size, dpe_ppt);
  bus.Map(board::kDpeSystem.base, board::kDpeSystem.size, dpe_system);
  bus.Map(board::kDpeSoc.base, board::kDpeSoc.size, dpe_soc);

  control.Set(board::kChipId, config.chip_word);
  // The 64-bit tick count is read as two words, each taken from the clock at its own read: a count
  // of 0x1'0000'0002 gives 2 at offset 0 and 1 at offset 4.
  time_code.OnRead(base::Register32{0}, [&chip] { return base::Low32(chip.clock().Ticks()); });
  time_code.OnRead(base::Register32{4}, [&chip] { return base::High32(chip.clock().Ticks()); });
  timer.Set(base::Register32{0}, kTimerMhz);

  engine.event_interrupt.Connect(Interrupt(ulmex::kic::ExternalInterrupt(board::kEngineInterrupt)));
  engine.debug_interrupt.Connect(Interrupt(ulmex::kic::ExternalInterrupt(board::kDebugInterrupt)));
  domains.on_switch = [this](uint32_t, bool) { DomainSwitched(); };
}

// Looks at domains 1 to 4 afresh at each switch. With 1 to 3 on and 4 off, the engine is unpowered
// but is not told to lose its state; that takes all four off.
void TensaBoard::DomainSwitched() {
  bool all_on = true;
  bool any_on = false;
  for (uint32_t domain = kFirstCoreDomain; domain < domains.count(); ++domain) {
    all_on = all_on && domains.IsOn(domain);
    any_on = any_on || domains.IsOn(domain);
  }
  engine.SetPowered(all_on);
  if (any_on) {
    return;
  }
  // The cores are all off: they and the power estimator forget what they were told.
  engine.LosePower();
  dpe_ppt.ForgetRegisters();
  dpe_system.ForgetRegisters();
  dpe_soc.ForgetRegisters();
}

}  // namespace sim
