// The vision-pipes pass: one picture through vision pipe 1 (pre-processing, the phase-detection
// processor with its table, the resizer and the MMS statistics block) into a resized picture, and,
// when asked, a small MMS record read back. Two packets, or four with the phase-detection table:
// two registers at the pipe's base, 258 from +0x34, then the table's port opened and the table.
//
// Callers fill the record with configReset, configRes (the second path) and configMms, then run
// setConfig and Operate; the pass always programs pipe 1 from the second path.

#pragma once

#include <cstdint>

#include "irisk/abi/general_process_operations.h"
#include "irisk/engine/CIspOperationRuntimeResourceWexa.h"
#include "irisk/engine/CIspOperationWexa.h"

namespace irisk {

class CISPPDPDrv;

/// What a caller asks of the resizer, and the resizer's programming that it gives.
struct ResizeUserConfig {
  uint16_t sourceWidth, sourceHeight, outputWidth, outputHeight;
  float cropX, cropY, cropWidth, cropHeight;
};
struct ResizeConfig {
  uint16_t sourceWidth, sourceHeight, outputWidth, outputHeight;
  uint32_t cropX, cropY;                // 1/8 pixel
  uint32_t xStep, yStep;                // 16.16
  uint32_t inverseXStep, inverseYStep;  // 16.16
  uint8_t scaling[2];                   // both set when either step scales down
};

void getResizeConfig(ResizeConfig& out, const ResizeUserConfig& in);

class CIspOperationVisPipeWexa : public CIspOperationWexa {
 public:
  static constexpr uint32_t kImageBytes = 5760;
  static constexpr uint32_t kDoneBits = 0x30000;  // data sources 16 and 17
  static constexpr int kWaitTicks = 100;
  static constexpr uint32_t kInputDma = 235;
  static constexpr uint32_t kOutputDma = 237;

  /// What the MMS read-back writes to the caller's memory.
  struct sResult {
    uint32_t count;
    uint16_t low, high;
    uint64_t sums[2];
  };

  /// The operation's own engine resources, and a 64-byte area that callers pass as the second
  /// output, so that the MMS record lands in the resource.
  struct RunTimeResource : sOperationResource<7> {
    int Acquire();
    void Release();
    /// Pipe 1's phase-detection driver "VisPipe1PDP", over the request's image; null without one.
    CISPPDPDrv* pdp = nullptr;
    alignas(8) uint8_t result[64] = {};
    sCIspBuffer resultBuffer{};
  };

  static uint32_t GetPIOMemroySize(uint32_t* imageBytes, uint32_t* resultBytes);

  CIspOperationVisPipeWexa(const char* name, vrm::CObject* parent,
                           const sCIspGeneralProcessGCPrimConf_VisPipesKey* config,
                           uint8_t* pioMemory, uint32_t pioBytes);
  ~CIspOperationVisPipeWexa() override;

  void setConfig(const sCIspGeneralProcessGCPrimConf_VisPipesKey& config);
  static void configReset(sCIspGeneralProcessGCPrimConf_VisPipesKey& config);
  static void configRes(sCIspGeneralProcessGCPrimConf_VisPipesKey& config,
                        const ResizeConfig& resize, bool second);
  static void configMms(sCIspGeneralProcessGCPrimConf_VisPipesKey& config,
                        const sCIspGeneralProcessParamVisPipeMMS& mms, bool second);
  /// False, with the refused DMA left disabled, for a format or a start that it cannot take.
  bool configDMA(CISPLogicalDMAManagerWexa& manager, _sBufferInfo** buffers, uint32_t count);
  /// Runs the first input into the first output (and the MMS record into the second) and waits
  /// at most 100 ms: 0 when done; -1, after the block's state is logged, when the wait ran out or
  /// nothing could be run.
  int Operate(RunTimeResource& resource, const sCIspBuffer* inputs, const sCIspBuffer* outputs,
              uint32_t inputCount, uint32_t outputCount);
  void ReadAllResultFromHW(uint32_t bank, void* readBack) override;
  static int ISRVisPipeDone(void* resource, uint32_t status, eHemrikInterruptSource source,
                            uint32_t requestIndex, uint32_t userValue);

  void PrepareHook() override {}
  void PrepareDMANew(CISPLogicalDMAManagerWexa* manager, _sBufferInfo** buffers, uint32_t count,
                     bool) override {
    configDMA(*manager, buffers, count);
  }
  uint32_t PrepareDMANewSupport() override { return 0; }
  uint8_t Flags() const { return flags_; }

 private:
  uint32_t& Register(uint32_t offset) const;
  void TimeOutReport(int status) const;

  uint8_t flags_ = 0;  // bit 0 pipe 1, bit 1 MMS output
};

}  // namespace irisk
