#include "sim/boards/irisk/irisk_board.h"

#include "platform/abi/channel_table.h"

namespace sim {

using namespace irisk::board;

IriskBoard::IriskBoard(Chip& chip, std::string image) : core(chip, std::move(image)) {
  Bus& bus = core.bus;
  bus.Map(ram);
  bus.Map(low_shared_memory_);
  bus.Map(chip.host_memory());
  bus.Map(kMailboxBlock, ChannelMailbox::kDoorbellBlockBytes, mailbox.doorbell_registers);
  bus.Map(kMailboxBlock, kScratchRegisters - kMailboxBlock, isp_timers);
  bus.Map(kScratchRegisters, ChannelMailbox::kScratchBytes, mailbox.scratch_registers);
  bus.Map(kInterruptController, EventController::kBytes, interrupts);
  bus.Map(kPinConfiguration, kDevicePageSize, pins);
  bus.Map(kPowerControl, kDevicePageSize, power_control);
  bus.Map(kClockRegister, sizeof(uint32_t), clock_register_);
  bus.Map(kCounterBlock, kDevicePageSize, counters);
  bus.Map(kUart, kDevicePageSize, uart);

  interrupts.output.Connect(core.irq);
  core.physical_timer.line.Connect(interrupts.timers[0]);
  core.virtual_timer.line.Connect(interrupts.timers[1]);
  for (unsigned doorbell = 0; doorbell < vrm::kDoorbellCount; ++doorbell) {
    mailbox.to_target[doorbell].Connect(interrupts.lines[vrm::kFirstDoorbellInterrupt + doorbell]);
  }

  clock_register_.OnRead(base::Register32{0}, [] { return kSystemClockMHz; });
  uart.on_line = [this](std::string_view line) { core.Log(line); };
}

void IriskBoard::Load() { ram.CopyIn(kRamBase, core.firmware().binary()); }

void IriskBoard::Start() {
  power_control.Set(::power_control::kControl, ::power_control::kKeepAwake);
  core.Start(kRamBase, 3);
}

void IriskBoard::PowerOff() {
  core.PowerOff();
  mailbox.LosePower();
  interrupts.LosePower();
  uart.LosePower();
  for (RegisterFile* device :
       std::initializer_list<RegisterFile*>{&counters, &isp_timers, &pins, &power_control}) {
    device->ForgetRegisters();
  }
}

}  // namespace sim
