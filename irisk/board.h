// irisk's coprocessor: where its memory and its devices lie.

#pragma once

#include <cstdint>

#include "irisk/config/platform_build.h"

namespace irisk::board {

inline constexpr uint64_t kRamBase = SYS_RAM_BASE;
inline constexpr uint64_t kRamSize = SYS_RAM_SIZE;
inline constexpr uint64_t kSharedBase = SYS_SHARED_BASE;
inline constexpr uint64_t kSharedSize = SYS_SHARED_SIZE;

/// Everything from here to the UART lies in the ISP's register space.
inline constexpr uint64_t kRegisterSpace = 0x2'2A00'0000;
inline constexpr uint64_t kRegisterSpaceSize = 0x200'0000;
inline constexpr uint64_t kPowerControl = 0x2'2B14'0000;
inline constexpr uint64_t kClockRegister = 0x2'2B16'0020;
inline constexpr uint64_t kInterruptController = 0x2'2B40'0000;
inline constexpr uint64_t kMailboxBlock = 0x2'2BAE'4000;
inline constexpr uint64_t kScratchRegisters = kMailboxBlock + 0x100;
/// The neural engine's doorbell to this core: its interrupt line, and the status register of the
/// interrupt controller with the value that acknowledges it.
inline constexpr unsigned kNeuralEngineInterrupt = 102;
inline constexpr uint64_t kNeuralEngineStatusRegister = 0x2'2B40'098C;
inline constexpr uint32_t kNeuralEngineStatusValue = 64;
/// The always-on processor's doorbell to this core, for new messages on the rings of the motion
/// link, acknowledged by this value in the same status register.
inline constexpr unsigned kLumoInterrupt = 103;
inline constexpr uint64_t kLumoStatusRegister = kNeuralEngineStatusRegister;
inline constexpr uint32_t kLumoStatusValue = 0x80;

/// The ISP's six timers lie at the start of the mailbox block, a register block each, and
/// interrupt on lines 8 to 13.
inline constexpr uint64_t kIspTimers = kMailboxBlock;
inline constexpr uint64_t kIspTimerStride = 0x20;
inline constexpr unsigned kIspTimerCount = 6;
inline constexpr unsigned kFirstIspTimerInterrupt = 8;

/// The ISP's four SMBus masters, a register block each, on interrupt lines 0 to 3.
inline constexpr uint64_t kSmbMasters = 0x2'2BAF'0000;
inline constexpr uint64_t kSmbMasterStride = 0x1000;
inline constexpr unsigned kSmbMasterCount = 4;
inline constexpr unsigned kFirstSmbInterrupt = 0;
inline constexpr uint64_t kPinConfiguration = 0x2'2BAE'8000;
/// The ISP's four I2C master blocks, on interrupt lines 0 to 3.
inline constexpr uint64_t kSmbBlocks = 0x2'2BAF'0000;
inline constexpr uint64_t kSmbBlockStride = 0x1000;
inline constexpr unsigned kSmbBlockCount = 4;

/// The ISP's two PIO DMA engines, which carry packets of register writes from memory into the
/// register banks, and their interrupt lines. How far a block reaches is ours.
inline constexpr uint64_t kPioDma[2] = {0x2'2BAC'4000, 0x2'2BAC'6000};
inline constexpr uint64_t kPioDmaBytes = 0x1000;
inline constexpr unsigned kPioDmaInterrupts[2] = {20, 21};

/// The depth engine's main register window and the second, which only takes tunables (its size
/// is ours); the interrupt lines of the engine and of its GDR channels; the power domain that
/// takes its registers with it.
inline constexpr uint64_t kDepthEngine = 0x2'2BA0'0000;
inline constexpr uint64_t kDepthEngineBytes = 0x23400;
inline constexpr uint64_t kDepthTunables = 0x2'2BA4'0000;
inline constexpr unsigned kDepthEngineInterrupt = 16;
inline constexpr unsigned kDepthGdrInterrupt = 18;
inline constexpr unsigned kDepthPowerDomain = 6;

/// The ISP's power-management unit: one register for each of its 12 power domains, 8 bytes apart.
/// The host tells the firmware where it is; the address is ours.
inline constexpr uint64_t kIspPowerManager = 0x2'2B10'0000;
inline constexpr unsigned kIspPowerDomains = 12;
/// The domain whose blocks lose their registers and tables when it goes off.
inline constexpr unsigned kGatedPowerDomain = 7;

/// The CPU DPE's three register blocks, 0x4000 apart, which the tunables set up and enable.
inline constexpr uint64_t kCpuDpe = 0x2'2BF0'0000;
inline constexpr uint64_t kCpuDpeBytes = 0xC000;

/// The Harro camera PMU (SPMI slave 9) opens its test mode, which guards its power-on/off slots
/// and its I2C bridges' configuration, to this four-character code, written as four bytes in
/// this order.
inline constexpr char kHarroAccessCode[4] = {'K', 'V', 'J', 'Q'};
/// The Harro driver's debugging entry rewrites the clock-output configuration only when one of
/// these guards comes with it, and runs its ADC sweep only with this selector. Ours.
inline constexpr uint32_t kHarroClockConfigGuards[2] = {0xC10C'0CF6, 0x0CF6'C10C};
inline constexpr uint64_t kHarroAdcSweepSelector = 0xADC5'1EE9;
/// The bias DAC of the depth projector takes its reset register only between these bytes on its
/// access register. Ours.
inline constexpr uint8_t kCD3710AccessOpen[3] = {0x5A, 0xA5, 0xC3};
inline constexpr uint8_t kCD3710AccessClose = 0x00;

/// The SoC's SPMI block, which the host describes in boot argument 15 (`abi/soc_spmi.h`): the CSR
/// block that routes the controllers' interrupts, and a controller for each of three buses, on
/// lines 29 to 31. The addresses are ours, in the device window below 4 GiB.
inline constexpr uint64_t kSpmiCsr = 0xFE00'0000;
inline constexpr uint64_t kSpmiBuses = 0xFE01'0000;
inline constexpr uint64_t kSpmiBusStride = 0x1'0000;
inline constexpr unsigned kSpmiBusCount = 3;
inline constexpr unsigned kFirstSpmiInterrupt = 29;

inline constexpr uint64_t kUart = 0x2'3520'4000;
inline constexpr uint64_t kCounterBlock = 0x2'1003'0000;
inline constexpr uint64_t kDevicePageSize = 0x4000;

}  // namespace irisk::board
