// The IMX590's registers that the test driver writes and reads: 16-bit addresses, sent most
// significant byte first; multi-byte values big-endian on the wire.
#pragma once

#include <cstdint>

namespace irisk::imx590 {

// Identity, clock, streaming.
inline constexpr uint16_t kRegRevision = 0x0008;  // low three bits: 1 ES1 to 4 ES3
inline constexpr uint16_t kRegPllVt = 0x0122;     // VT-PLL multiplier, 16 bits
inline constexpr uint16_t kRegPllApply = 0xD217;
inline constexpr uint16_t kRegStandby = 0x0022;
inline constexpr uint16_t kRegStreamControl = 0x4004;
inline constexpr uint16_t kRegManualSync = 0x01F8;
inline constexpr uint16_t kRegSelfSync = 0x0076;
inline constexpr uint16_t kRegLinkStart = 0x0210;
inline constexpr uint16_t kRegLinkEnable = 0x0200;
inline constexpr uint16_t kRegFreeRun = 0xD2A4;

// The banks: a command selects one, its image goes through the window, a commit ends it.
inline constexpr uint16_t kRegBankCommand = 0x01FC;  // {command, bank, 0, operand}, 32 bits
inline constexpr uint16_t kRegTbcBusy = 0x01E4;      // non-zero while a bank command runs
inline constexpr uint16_t kRegTbcError = 0x01E6;     // a commit's checksum failed; cleared by 0
inline constexpr uint16_t kRegTbcCount = 0x01D1;     // the transmitter-bank context counter
inline constexpr uint16_t kRegBankWindow = 0x0300;   // 1636 bytes (1618 on ES1)
inline constexpr uint16_t kRegOffsetWordA = 0x0938;
inline constexpr uint16_t kRegOffsetWordB = 0x093C;
inline constexpr uint16_t kRegRefSpotX0 = 0x04B2;
inline constexpr uint16_t kRegRefSpotX1 = 0x04B3;
inline constexpr uint8_t kCommandBegin = 0x01;    // {begin, destination, 0, source}
inline constexpr uint8_t kCommandCommit = 0x02;   // {commit, skip, CRC high, CRC low}
inline constexpr uint8_t kCommandXyShift = 0x03;  // {shift, X, 0, Y}
inline constexpr uint8_t kCommitVerify = 0x00;
inline constexpr uint8_t kCommitSkip = 0x01;

// The transmitter-bank cycle: the banks of the next frames and their count.
inline constexpr uint16_t kRegTbcSequence = 0x01CC;  // five bytes
inline constexpr uint16_t kRegTbcConfig = 0x01C8;    // two bytes
inline constexpr uint16_t kRegTbcConfigES1 = 0x01D1;

// Global configuration.
inline constexpr uint16_t kRegModulationCount = 0x012F;
inline constexpr uint16_t kRegModulationEntries = 0x0130;  // four bytes an entry
inline constexpr uint16_t kRegModulationEntriesES1 = 0x0131;
inline constexpr uint16_t kRegDitheringCount = 0x017B;
inline constexpr uint16_t kRegDitheringEntries = 0x017C;
inline constexpr uint16_t kRegDitheringWord = 0x0064;
inline constexpr uint16_t kRegFrameSync = 0x01F4;  // 16 bits
inline constexpr uint16_t kRegLaserES1 = 0x40CE;
inline constexpr uint16_t kRegSpecES1 = 0x01C1;  // three bytes, then 0x01C5 three, 0x01C9, 0x01CA
inline constexpr uint16_t kRegSpecSecondES1 = 0x01C5;
inline constexpr uint16_t kRegSpecThirdES1 = 0x01C9;
inline constexpr uint16_t kRegSpecFourthES1 = 0x01CA;

// The VBD monitor's timing.
inline constexpr uint16_t kRegVbdA = 0x011C;
inline constexpr uint16_t kRegVbdB = 0x0038;
inline constexpr uint16_t kRegVbdC = 0x0030;
inline constexpr uint16_t kRegVbdRecharge = 0x4408;

// The I2C cut-off detection and the derived outputs.
inline constexpr uint16_t kRegCutoffFlag = 0xD2A0;  // TIMEOUT_I2C_CUTOFF
inline constexpr uint16_t kRegCutoffEnable = 0xD2A2;
inline constexpr uint16_t kRegCutoffCheck = 0xD2A3;
inline constexpr uint16_t kRegForceCutoff = 0x0070;
inline constexpr uint16_t kRegOutput0 = 0x01E7;

}  // namespace irisk::imx590
