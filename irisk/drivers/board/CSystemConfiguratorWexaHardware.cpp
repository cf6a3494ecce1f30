// The generation-12 configurator's hardware operations: the power-manager requests, the register
// banks kept across a loss of power, the engine's creation, the MsBE block, the DS-ID clear
// registers and the depth projector's and time-of-flight sensor's interrupts.

#include "base/arithmetic.h"
#include "base/registers.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/board/isp_engine_port.h"
#include "irisk/drivers/board/projector_fault_line.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

uint32_t Board() { return vrm::CEnvironment::instance->PlatformId(); }

/// The power manager's registers as irisk reaches them: the host's address with bits 28-31 set.
constexpr uint64_t kPeerWindow = 0xF000'0000;

void Store32(uint64_t address, uint32_t value) {
  base::RegisterBlock(address).Write(base::Register32{0}, value);
}

uint32_t Load32(uint64_t address) { return base::RegisterBlock(address).Read(base::Register32{0}); }

/// Writes `value` to the descriptor's scratch register and raises its interrupt bit.
void Send(const sCIspENRIKControlDescriptor& descriptor, uint32_t value) {
  Store32(descriptor.scratchRegister | kPeerWindow, value);
  // The bit number comes from the host; a shift as wide as the word would be undefined.
  Store32(descriptor.interruptSetRegister | kPeerWindow,
          base::ShiftLeft(1u, descriptor.interruptBit));
}

void ProgressWord(uint64_t value) {
  constexpr uint64_t kProgressRegister = 6;
  vrm::CEnvironment::instance->LogToGPR(value, kProgressRegister);
}

}  // namespace

int CSystemConfiguratorWexa::ENRIKFrequencyRequest(eISPClock clock) {
  if (enrikCtrlEnabled_ == 0) {
    return 0;
  }
  const uint32_t mhz = ISPClockToMHzConvert(clock);
  if (mhz != lastClockSent_) {
    Send(enrikClockDescr_, mhz);
    lastClockSent_ = mhz;
  }
  return 0;
}

int CSystemConfiguratorWexa::ENRIKFrequencyRequest(uint32_t mhz) {
  if (enrikCtrlEnabled_ == 0) {
    return 0;
  }
  if (mhz != lastClockSent_ || freqDitherMode_ != lastDitherSent_) {
    Send(enrikClockDescr_, mhz | uint32_t{freqDitherMode_} << 16);
    lastClockSent_ = mhz;
    lastDitherSent_ = freqDitherMode_;
  }
  return 0;
}

int CSystemConfiguratorWexa::ENRIKBandWidthRequest(uint32_t readMBs, uint32_t writeMBs) {
  totalBandWidth_ = readMBs + writeMBs;
  if (enrikCtrlEnabled_ == 0 || (readMBs == lastReadBW_ && writeMBs == lastWriteBW_)) {
    return 0;
  }
  lastReadBW_ = readMBs;
  lastWriteBW_ = writeMBs;
  // Read MB/s in the low half-word, write in the high.
  Send(enrikBandWidthDescr_, readMBs | writeMBs << 16);
  return 0;
}

uint32_t CSystemConfiguratorWexa::ISPClockToMHzConvert(eISPClock clock) {
  if (clock == kISPClock427MHz) {
    return 427;
  }
  return CSystemConfigurator::ISPClockToMHzConvert(clock);
}

int CSystemConfiguratorWexa::CreateISPEngine(uint32_t count) {
  isp_engine::Create(count);
  TracePoint(kTraceIspEngineCreated);
  if (savedRegConfig_[0] == nullptr) {
    savedRegConfig_[0] = isp_engine::BankCopyCreate("STS0", 0);
    savedRegConfig_[1] = isp_engine::BankCopyCreate("STS1", 1);
  }
  return 0;
}

int CSystemConfiguratorWexa::DeleteISPEngine() {
  isp_engine::Delete();
  for (CIspHWRegConfigWexa*& copy : savedRegConfig_) {
    isp_engine::BankCopyDelete(copy);
    copy = nullptr;
  }
  isp_engine::ShadowsDestroy();
  return 0;
}

void CSystemConfiguratorWexa::SaveHWRegConfigs() {
  if (savedRegConfig_[0] == nullptr || savedRegConfig_[1] == nullptr ||
      !isp_engine::LiveBanksExist()) {
    return;
  }
  for (uint32_t section = 0; section < kSections; ++section) {
    isp_engine::BankSectionSave(savedRegConfig_[0], 0, section);
    isp_engine::BankSectionSave(savedRegConfig_[1], 1, section);
  }
}

void CSystemConfiguratorWexa::LoadHWRegConfigs() {
  if (savedRegConfig_[0] == nullptr || savedRegConfig_[1] == nullptr ||
      !isp_engine::LiveBanksExist()) {
    return;
  }
  // The progress words let a debugger see which section was being restored.
  for (uint32_t section = 0; section < kSections; ++section) {
    ProgressWord(0x5A060300 | section);
    isp_engine::BankSectionRestore(0, savedRegConfig_[0], section);
    ProgressWord(0x5A060380 | section);
    isp_engine::BankSectionRestore(1, savedRegConfig_[1], section);
  }
}

bool CSystemConfiguratorWexa::IsHWBlockSupported(uint32_t block) {
  return block != 0 || block0Supported_;
}

void CSystemConfiguratorWexa::DsIdClrRegClear(uint32_t id, uint32_t value) {
  if (id == 0) {
    return;
  }
  for (uint32_t base : dsIdClrRegBase_) {
    if (base != 0) {
      const uint64_t address = uint64_t{base} + 4 * (uint64_t{id} - 1);
      Store32(address, (Load32(address) & ~3u) | (value & 3));
    }
  }
}

uint32_t CSystemConfiguratorWexa::DsIdClrRegCheck(uint32_t id) {
  if (id == 0) {
    return 0;
  }
  uint32_t bits = 0;
  for (uint32_t base : dsIdClrRegBase_) {
    if (base != 0) {
      bits |= Load32(uint64_t{base} + 4 * (uint64_t{id} - 1)) & 3;
    }
  }
  return bits;
}

namespace {

namespace msbe {
constexpr uint64_t kChannelAddress[kMsBELevels] = {0x2'2B89'41F8, 0x2'2B89'4234, 0x2'2B89'4274,
                                                   0x2'2B89'42B0, 0x2'2B89'42EC};
constexpr uint64_t kChannelSize[kMsBELevels] = {0x2'2B89'41FC, 0x2'2B89'4238, 0x2'2B89'4278,
                                                0x2'2B89'42B4, 0x2'2B89'42F0};
constexpr uint64_t kChannelEnable[kMsBELevels] = {0x2'2B89'41E8, 0x2'2B89'4224, 0x2'2B89'4264,
                                                  0x2'2B89'42A0, 0x2'2B89'42DC};
/// Channels 0 and 1 count their size in 8-byte words, the others in 4-byte words.
constexpr uint32_t kSizeShift[kMsBELevels] = {3, 3, 2, 2, 2};
constexpr uint64_t kChannelControl[kMsBELevels] = {0x2'2B89'4204, 0x2'2B89'4244, 0x2'2B89'4280,
                                                   0x2'2B89'42BC, 0x2'2B89'42F8};
constexpr uint64_t kValues = 0x2'2B85'8000;
constexpr uint64_t kChannelCount = 0x2'2B85'8004;
constexpr uint64_t kReserved = 0x2'2B85'8020;
constexpr uint64_t kTopA = 0x2'2B80'0190;
constexpr uint64_t kTopB = 0x2'2B80'0220;
constexpr uint64_t kTopGo = 0x2'2B80'0340;
constexpr uint64_t kBusyA = 0x2'2B80'0518;
constexpr uint64_t kBusyB = 0x2'2B80'0520;
constexpr int kBusyPolls = 20;
}  // namespace msbe

}  // namespace

int CSystemConfiguratorWexa::MsBEInit(const sMsBEInitParam* param) {
  using namespace msbe;
  if (msbeInitialised_ != 0) {
    return 0;
  }
  // The block has five channels: channel 0 and at most four more.
  const uint32_t extra =
      param->extraChannels < kMsBELevels ? param->extraChannels : kMsBELevels - 1;
  for (uint32_t ch = 0; ch <= extra; ++ch) {
    Store32(kChannelAddress[ch], static_cast<uint32_t>(param->address[ch]) & ~0x3Fu);
    Store32(kChannelSize[ch], param->size[ch] >> kSizeShift[ch]);
    Store32(kChannelEnable[ch], Load32(kChannelEnable[ch]) | 1);
  }
  for (uint64_t control : kChannelControl) {
    Store32(control, Load32(control) & ~7u);
  }
  Store32(kValues, (param->valueB & 0x1FFF) << 16 | (param->valueA & 0x1FFF));
  Store32(kChannelCount, (param->extraChannels - 1) & 3);
  Store32(kReserved, 0);
  Store32(kTopA, 0x80);
  Store32(kTopB, 0);
  Store32(kTopGo, 1);
  for (int poll = 0; poll < kBusyPolls; ++poll) {
    const bool busy = ((Load32(kBusyA) & 0x20) | (Load32(kBusyB) & 0x80)) != 0;
    if (!busy) {
      msbeInitialised_ = 1;
      return 0;
    }
    vrm::os::TaskDelay(1);
  }
  vrm::os::TaskDelay(1);
  VRM_ERROR("MsBE initialization fail");
  VRM_ASSERT_TEXT(false, "MsBE initialization fail");
  return 1;
}

namespace {

/// The boards whose depth projector signals through the PMU on SPMI bus 0.
bool HasDrusa(uint32_t board) {
  return board == kBoardKq8x || board == kBoardKq8xB || board == kBoardWq218 ||
         board == kBoardYq746;
}

}  // namespace

namespace projector_fault {

int LineControl(CSpmiController& spmi, bool enable, vrm::Semaphore handler) {
  if (enable) {
    spmi.ExternalInterruptSemaRegister(kPmuSlave, kVector, handler);
  } else {
    spmi.ExternalInterruptSemaUnregister(kVector, handler);
  }
  return 1;
}

uint64_t LineTimeStamp(const CSpmiController& spmi) { return spmi.LastIrqTimeGet(); }

int LineClear(CSpmiController& spmi) {
  constexpr uint32_t kTimeout = 10;
  const uint8_t reg[2] = {kLatch >> 8, kLatch & 0xFF};
  uint8_t value = 0;
  spmi.Read(kPmuSlave, reg, sizeof reg, &value, 1, kTimeout);
  spmi.Write(kPmuSlave, reg, sizeof reg, &value, 1, kTimeout);  // write 1 to clear
  return 1;
}

}  // namespace projector_fault

int CSystemConfiguratorWexa::DrusaInterruptCtrl(bool enable, vrm::Semaphore handler) {
  // Board 6 passes the board test but has no SPMI controller: nothing to do there.
  if (!HasDrusa(Board()) || spmi_[0] == nullptr) {
    return 0;
  }
  return projector_fault::LineControl(*spmi_[0], enable, handler);
}

uint64_t CSystemConfiguratorWexa::DrusaIntTimeStamp() {
  return HasDrusa(Board()) && spmi_[0] != nullptr ? projector_fault::LineTimeStamp(*spmi_[0]) : 0;
}

int CSystemConfiguratorWexa::DrusaIntEventClear() {
  if (!HasDrusa(Board()) || spmi_[0] == nullptr) {
    return 0;
  }
  return projector_fault::LineClear(*spmi_[0]);
}

int CSystemConfiguratorWexa::IvekInterruptCtrl(bool enable, vrm::Semaphore handler) {
  return Board() == kBoardYq759 ? IvekIntRegisterYq759(enable, handler) : 0;
}

int CSystemConfiguratorWexa::IvekIntEventClear() {
  return Board() == kBoardYq759 ? IvekIntClearYq759() : 0;
}

}  // namespace irisk
