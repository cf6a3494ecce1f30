// The computer-vision pipe pass: one of the vision block's two paths over three input DMAs, with
// its statistics read back when the caller asks for them. Two packets: two registers at the
// path's base and 64 from base + 0x40.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/engine/CIspOperationRuntimeResourceWexa.h"
#include "irisk/engine/CIspOperationWexa.h"

namespace irisk {

class CIspOperationCvPipeWexa : public CIspOperationWexa {
 public:
  static constexpr uint32_t kImageBytes = 320;
  static constexpr uint32_t kDoneBits = 0xC000;  // data sources 14 and 15
  static constexpr uint32_t kFirstQueue = 2;
  static constexpr int kWaitTicks = 100;

  /// The caller's record; a comment names the register bits (from the path's base) that a field
  /// programs.
  struct Config {
    uint32_t path;         // bit 0: path 1
    uint16_t inputWidth;   // +0x04 bits 0-13
    uint16_t inputHeight;  // +0x04 bits 16-28
    uint16_t mode;         // bits 0-2 to +0x00 bits 4-6
    uint16_t reserved0[3];
    uint16_t outputWidth;   // +0x44 bits 0-11, +0xDC bits 0-11
    uint16_t outputHeight;  // +0x44 bits 16-28
    uint16_t window[8];     // +0x48 to +0x54, low and high halves in turn
    uint32_t reserved1[3];
    uint32_t bypass;  // bit 0, inverted, to +0x5C
    uint32_t reserved2;
    uint32_t thresholds[3];    // bits 0-16 to +0x68, +0x6C, +0x70
    uint32_t coefficients[6];  // bits 0-16 to +0x98 to +0xAC
    uint32_t gains[3];         // bits 0-15 to +0xB0, +0xB4, +0xB8
    uint16_t weights[9];       // +0x74 to +0x94
    uint16_t reserved3[3];
    uint32_t statistics;  // bit 0 to +0xD8; also asks for the read-back
    uint32_t reserved4;
    uint16_t regions[4];        // +0xE0 and +0xE4: bits 0-11 and 16-28
    uint16_t regionWindows[6];  // +0xE8 to +0xF0: first three low, then three high
    uint32_t reserved5;
  };
  /// What the statistics read-back writes to the caller's memory.
  struct sResult {
    uint32_t counts[3];
    uint16_t low[3];
    uint16_t high[3];
    uint64_t sums[3];
    uint64_t squares[3];
  };

  struct RunTimeResource : sOperationResource<4> {
    int Acquire() { return sOperationResource::Acquire(ISRCvPipeDone); }
    uint64_t doneTime = 0;  // written by the done handler
  };

  /// The memory that the caller allocates: the image and the result area. Either pointer may be
  /// null.
  static uint32_t GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes);

  CIspOperationCvPipeWexa(const char* name, vrm::CObject* parent, const Config* config,
                          uint8_t* pioMemory, uint32_t pioBytes);
  ~CIspOperationCvPipeWexa() override;

  void setConfig(const Config& config);
  static void resetConfig(Config& config);
  /// Runs over the first three planes (the fourth receives the statistics) and waits at most
  /// 100 ms: 0 when done, -1 otherwise.
  int Operate(RunTimeResource& resource, const sCIspBuffer (&planes)[4], uint32_t packType);
  void ReadAllResultFromHW(uint32_t bank, void* readBack) override;
  /// False when the heap could not hold one of the DMAs.
  bool configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers, uint32_t count,
                 uint32_t packType);
  static int ISRCvPipeDone(void* resource, uint32_t status, eHemrikInterruptSource source,
                           uint32_t requestIndex, uint32_t userValue);

  void PrepareHook() override {}
  void PrepareDMANew(CISPLogicalDMAManagerWexa*, _sBufferInfo**, uint32_t, bool) override {}
  uint32_t PrepareDMANewSupport() override { return 0xFFFFFFFF; }

  uint8_t Flags() const { return flags_; }
  uint32_t Base() const { return base_; }

 private:
  uint32_t& Register(uint32_t offset) const;

  uint8_t flags_ = 0;  // bit 0 path, bit 1 statistics read-back, bit 2 bypass
  uint32_t base_ = 0;
};
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, mode, 0x08);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, outputWidth, 0x10);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, bypass, 0x30);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, thresholds, 0x38);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, coefficients, 0x44);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, gains, 0x5C);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, weights, 0x68);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, statistics, 0x80);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, regions, 0x88);
ASSERT_OFFSET(CIspOperationCvPipeWexa::Config, regionWindows, 0x90);
ASSERT_SIZE(CIspOperationCvPipeWexa::Config, 160);
ASSERT_OFFSET(CIspOperationCvPipeWexa::sResult, sums, 24);
ASSERT_SIZE(CIspOperationCvPipeWexa::sResult, 72);

}  // namespace irisk
