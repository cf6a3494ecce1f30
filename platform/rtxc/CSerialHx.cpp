#include "platform/rtxc/CSerialHx.h"

#include <algorithm>

#include "base/address.h"
#include "base/arithmetic.h"
#include "platform/rtxc/registers/uart.h"

namespace vrm {

using namespace uart;

void UartConfigure(base::RegisterBlock registers, uint64_t clockHz, uint64_t baudRate) {
  const uint64_t divider = base::DivideOrZero(clockHz + 2 * baudRate, 4 * baudRate) - 1;
  registers.Write(kUBRDIV, base::Low32(divider) | kFourSamplesPerBit);
  registers.Write(kULCON, kEightDataBits);
}

void UartPutPolled(base::RegisterBlock registers, int ch) {
  while ((registers.Read(kUTRSTAT) & kTransmitEmpty) == 0) {
  }
  registers.Write(kUTXH, ch);
}

CSerialHx::CLine::CLine(int number, CISRManager::Handler handler, void* serial)
    : number_(number),
      handle_(IsUsed() ? CISRManager::instance->Register(number, handler, serial) : 0) {}

CSerialHx::CLine::~CLine() {
  if (IsUsed()) {
    CISRManager::instance->Unregister(handle_);
  }
}

uint32_t CSerialHx::CLine::Enable(uint32_t controlBits) const {
  if (!IsUsed()) {
    return 0;
  }
  CISRManager::instance->Unmask(number_);
  return controlBits;
}

CSerialHx::CSerialHx(const char* name, CObject* parent, uint64_t base, int txInterrupt,
                     int rxInterrupt, int errInterrupt)
    : CSerial(name, parent),
      registers_(base),
      ring_(rxInterrupt != kPolled ? kRingSize : 0),
      error_(errInterrupt, ISRErrCallback, this),
      transmit_(txInterrupt, ISRTxCallback, this),
      receive_(rxInterrupt, ISRRxCallback, this) {}

CSerialHx::~CSerialHx() = default;

void CSerialHx::Init(uint64_t clockHz, uint64_t baudRate, int option) {
  readIndex_ = 0;
  writeIndex_ = 0;
  registers_.Write(kUCON, kReset);
  registers_.Write(kUTRSTAT, kErrorInterrupt);
  UartConfigure(registers_, clockHz, baudRate);
  if (receive_.IsUsed() || transmit_.IsUsed()) {
    registers_.Write(kUFCON, kResetAndEnableFifos);
  }
  uint32_t control = kReceiveAndTransmit | (option != 0 ? kLoopback : 0);
  control |= receive_.Enable(kReceiveTimeoutInterruptEnable | kReceiveInterruptEnable);
  control |= transmit_.Enable(kTransmitInterruptEnable);
  control |= error_.Enable(kErrorInterruptEnable);
  registers_.Write(kUCON, control);
}

// Receiving.

bool CSerialHx::HasInput() const {
  return receive_.IsUsed()
             ? (registers_.Read(kUFSTAT) & (kReceiveFull.Mask() | kReceiveCount.Mask())) != 0
             : (registers_.Read(kUTRSTAT) & kReceiveReady) != 0;
}

int CSerialHx::GetChar() {
  while (!HasInput()) {
  }
  return static_cast<uint8_t>(registers_.Read(kURXH));
}

int CSerialHx::GetAvailableChar() {
  constexpr int kPolls = 10;
  bool available = false;
  for (int poll = 0; poll < kPolls && !available; ++poll) {
    available = HasInput();
  }
  const auto ch = static_cast<uint8_t>(registers_.Read(kURXH));
  return available ? ch : 0;
}

uint64_t CSerialHx::Read(char* buffer, uint64_t length) {
  if (!receive_.IsUsed()) {
    std::generate_n(buffer, length, [this] { return static_cast<char>(GetChar()); });
    return length;
  }
  const uint32_t start = readIndex_;
  const uint64_t count = std::min<uint64_t>(length, (writeIndex_ - start) % kRingSize);
  for (uint64_t i = 0; i < count; ++i) {
    buffer[i] = ring_[(start + i) % kRingSize];
  }
  readIndex_ = (start + count) % kRingSize;

  // Restarting the time-out brings an interrupt for what a full ring has left in the FIFO.
  const uint32_t control = registers_.Read(kUCON);
  registers_.Write(kUCON, control & ~kReceiveTimeoutEnable);
  registers_.Write(kUCON, control | kReceiveTimeoutEnable);
  return count;
}

// Transmitting.

int CSerialHx::PutChar(int ch) {
  if (!transmit_.IsUsed()) {
    UartPutPolled(registers_, ch);
    return ch;
  }
  while (registers_.Read(kUFSTAT, kTransmitFull) != 0) {
  }
  registers_.Write(kUTXH, ch);
  return ch;
}

uint64_t CSerialHx::Write(const char* data, uint64_t length) {
  if (!transmit_.IsUsed()) {
    std::for_each_n(data, length, [this](char ch) { PutChar(ch); });
    return length;
  }
  const uint32_t status = registers_.Read(kUFSTAT);
  const uint64_t room = kTransmitFull.Get(status) ? 0 : kFifoDepth - kTransmitCount.Get(status);
  const uint64_t count = std::min(length, room);
  std::for_each_n(data, count, [this](char ch) { registers_.Write(kUTXH, ch); });
  return count;
}

// Interrupts.

void CSerialHx::Acknowledge(uint32_t interrupt) const {
  if ((registers_.Read(kUTRSTAT) & interrupt) != 0) {
    registers_.Write(kUTRSTAT, interrupt);
  }
}

int CSerialHx::Handled() const {
  if (semaphore_ != 0) {
    os::SemaphoreSignal(semaphore_);
  }
  return 1;
}

int CSerialHx::ISRRxCallback(void* serial) {
  CSerialHx& self = *static_cast<CSerialHx*>(serial);
  self.Acknowledge(kReceiveInterrupt);
  self.Acknowledge(kReceiveTimeoutInterrupt);
  self.registers_.Read(kUERSTAT);  // which clears it

  const uint32_t start = self.writeIndex_;
  const uint32_t room = (self.readIndex_ - start - 1) % kRingSize;
  const uint32_t status = self.registers_.Read(kUFSTAT);
  const uint32_t waiting = kReceiveFull.Get(status) ? kFifoDepth : kReceiveCount.Get(status);
  const uint32_t count = std::min(room, waiting);
  for (uint32_t i = 0; i < count; ++i) {
    self.ring_[(start + i) % kRingSize] = static_cast<char>(self.registers_.Read(kURXH));
  }
  self.writeIndex_ = (start + count) % kRingSize;
  return self.Handled();
}

int CSerialHx::ISRTxCallback(void* serial) {
  const CSerialHx& self = *static_cast<CSerialHx*>(serial);
  self.registers_.Read(kUERSTAT);
  self.Acknowledge(kTransmitInterrupt);
  return self.Handled();
}

int CSerialHx::ISRErrCallback(void* serial) {
  CSerialHx& self = *static_cast<CSerialHx*>(serial);
  self.registers_.Write(kUTRSTAT, self.registers_.Read(kUTRSTAT));
  self.lastError_ = self.registers_.Read(kUERSTAT);
  return self.Handled();
}

void CSerialHx::Info() const {
  static constexpr struct {
    const char* name;
    base::Register32 reg;
  } kRegisters[] = {
      {"ULCON", kULCON},         {"UCON", kUCON},           {"UFCON", kUFCON},
      {"UMCON", kUMCON},         {"UTRSTAT", kUTRSTAT},     {"UERSTAT", kUERSTAT},
      {"UFSTAT", kUFSTAT},       {"UMSTAT", kUMSTAT},       {"UTXH", kUTXH},
      {"URXH", kURXH},           {"UBRDIV", kUBRDIV},       {"UABRCNT", kUABRCNT},
      {"UTXOFFSET", kUTXOFFSET}, {"URXOFFSET", kURXOFFSET}, {"UVER", kUVER},
  };
  const auto used = [](const CLine& line) { return line.IsUsed() ? "Yes" : "No"; };

  CSerial::Info();
  InfoPrint("  UART base address = %p\n", base::ToPointer(registers_.base()));
  InfoPrint("  UART IP version = %#08x\n", registers_.Read(kUVER));
  for (const auto& [name, reg] : kRegisters) {
    InfoPrint("  UART %-9s = %#08x\n", name, registers_.Read(reg));
  }
  InfoPrint("  UART Error: 0x%x\n", lastError_);
  InfoPrint("  UART Interrupts: TX: %s RX: %s Err: %s\n", used(transmit_), used(receive_),
            used(error_));
}

}  // namespace vrm
