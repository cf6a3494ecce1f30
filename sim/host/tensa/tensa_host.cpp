/*
 * Boots and resumes the controller, sends it short commands and recovers the crash log of a
 * stopped image. Both commands here go through the header's Command template, which writes the id
 * into the record, and return only the answer's status. AwaitCrashLog sends nothing: it waits for
 * the core dump, then searches the image's memory.
 */
#include "sim/host/tensa/tensa_host.h"

namespace sim {

void TensaHost::Boot() {
  board_.mailbox.LosePower();
  channels.ClearScratchRegisters();
  Start();
  boot_request = channels.Handshake(boot_options);
  management.StartUngreeted(kKernelEndpoints);
  back_channel.Attach();
  channels.RunUntilQuiet();
  channels.DrainLogBuffer();
}

void TensaHost::Resume() {
  board_.domains.AllOn();
  UlmexChannelHost::Resume();
}

uint16_t TensaHost::Command(tensa::eCPemvoCmd id) {
  return Command(id, tensa::sCPemvoCmdReset{}).header.status;
}

uint16_t TensaHost::WriteProperty(uint32_t property, uint32_t value, Time timeout) {
  tensa::sCPemvoCmdProperty record{};
  record.property = property;
  record.value = value;
  return Command(tensa::CH_PROPERTY_WRITE, record, timeout).header.status;
}

CrashLog TensaHost::AwaitCrashLog(Time timeout) {
  RunUntil(
      "the core dump", [this] { return channels.HasCoreDump(); }, timeout);
  std::span<const uint8_t> bytes = board_.ram.Bytes(loader.load_address(), loader.runtime_size());
  // Tries the log at each step of kSectionAlignment from the load address, until less than one
  // step remains.
  for (; bytes.size() >= ulmex::crashlog::kSectionAlignment;
       bytes = bytes.subspan(ulmex::crashlog::kSectionAlignment)) {
    if (CrashLog::IsComplete(bytes)) {
      return CrashLog::Decode(bytes, core().firmware());
    }
  }
  Fail("{} published a core dump without a crash log", core().name());
}

}  // namespace sim
