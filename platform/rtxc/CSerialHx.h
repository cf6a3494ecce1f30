// The UART as an object: polled, or with any of its receive, transmit and error interrupts.
//
// With the receive interrupt, its handler alone moves the ring's write index and Read alone the
// read index, so the ring needs no lock. The polled operations spin.

#pragma once

#include <atomic>

#include "base/registers.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/hw/CSerial.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CSerialHx : public CSerial {
 public:
  static constexpr int kPolled = -1;  // in place of an interrupt number

  CSerialHx(const char* name, CObject* parent, uint64_t base, int txInterrupt = kPolled,
            int rxInterrupt = kPolled, int errInterrupt = kPolled);
  ~CSerialHx() override;

  void Init(uint32_t clockHz, uint32_t baudRate) override { Init(clockHz, baudRate, 0); }
  /// A non-zero `option` loops the output back to the input.
  virtual void Init(uint64_t clockHz, uint64_t baudRate, int option);

  virtual int GetChar();
  /// 0 when nothing comes within a few polls.
  virtual int GetAvailableChar();
  virtual int PutChar(int ch);
  void CharPut(char character) override { PutChar(character); }

  /// With their interrupt these move only what is there, or fits, and return how much that was.
  /// Without it they wait for all.
  virtual uint64_t Read(char* buffer, uint64_t length);
  virtual uint64_t Write(const char* data, uint64_t length);

  /// Every interrupt signals `semaphore`; 0 for none.
  void SemaphoreSet(Semaphore semaphore) { semaphore_ = semaphore; }

  void Info() const override;

 private:
  static constexpr uint32_t kRingSize = 2048;

  /// An interrupt that is registered for as long as this exists, unless its number is kPolled.
  class CLine {
   public:
    CLine(int number, CISRManager::Handler handler, void* serial);
    ~CLine();
    bool IsUsed() const { return number_ != kPolled; }
    /// Unmasks a line that is used, and returns `controlBits` for it; otherwise 0.
    uint32_t Enable(uint32_t controlBits) const;

   private:
    int number_;
    int handle_;
  };

  static int ISRRxCallback(void* serial);
  static int ISRTxCallback(void* serial);
  static int ISRErrCallback(void* serial);
  bool HasInput() const;
  void Acknowledge(uint32_t interrupt) const;
  int Handled() const;

  base::RegisterBlock registers_;
  uint32_t lastError_ = 0;
  Semaphore semaphore_ = 0;
  CHeapArray<char> ring_;  // one byte stays free, so that equal indices mean empty
  std::atomic<uint32_t> readIndex_ = 0;
  std::atomic<uint32_t> writeIndex_ = 0;
  CLine error_;
  CLine transmit_;
  CLine receive_;
};

/// Sets the speed and character format of the UART at `registers`.
void UartConfigure(base::RegisterBlock registers, uint64_t clockHz, uint64_t baudRate);
/// Waits until the transmitter is empty, and sends.
void UartPutPolled(base::RegisterBlock registers, int ch);

}  // namespace vrm
