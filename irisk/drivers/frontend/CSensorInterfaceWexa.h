// The generation-12 sensor interface: where a sensor's pixel stream enters the ISP, with its input
// and output DMA channels, and, once a front-end processing unit (FEP) is attached, that unit's
// crop, binning, thumbnail, pre-clip and phase-detection mask registers and its two DMA channels.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/drivers/frontend/CSensorInterface.h"

namespace irisk {

struct connectivity;
class CDMADrvWexaDst;
class CDMADrvWexaSrc;

class CSensorInterfaceWexa : public CSensorInterface {
 public:
  static constexpr uint32_t kInterfaces = 5;
  static constexpr uint32_t kNoInterface = 0xFFFFFFFF;

  /// How a channel is wired; the system configurator installs it. Null: unknown.
  using ConnectivityGet = const connectivity* (*)(uint32_t channel);
  static inline ConnectivityGet connectivityGet = nullptr;

  /// Takes its index from bank 0's base; creates no DMA for a base that is no interface's. Its DMA
  /// objects are its children and go with it.
  CSensorInterfaceWexa(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                       uint64_t bank1Base);

  void AttachFEP(uint64_t channel) override;
  void DettachFEP() override;
  void Enable(bool on, bool second) override;
  void Config(uint16_t width, uint16_t height, eFEPixelFormat format) override;
  void InputSet(eImageSensorInterface input, uint64_t channel) override;
  uint64_t GetConnectivityMapping(uint64_t channel) override;
  void UpdateBandwidth(uint32_t read, uint32_t write) override;
  void SifrSplitConfig(bool on, uint16_t value) override;
  void TimeCodeGet(uint32_t* low, uint32_t* high) override;
  void GetConfigInfo(uint32_t* format, uint32_t* size, uint32_t* third, uint32_t* fourth) override;

  void ConfigFEPSrcSize(uint16_t width, uint16_t height) override;
  void FEPCropEanble(bool on) override;
  void Crop(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
  void PixelScaleOffsetConfig(uint16_t scale, uint16_t offset) override;
  void SifDMAPacked(bool on) override;
  void BinConfig(bool on, uint16_t width, uint16_t height) override;
  void ThumbConfig(bool on, uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight,
                   bool option) override;
  void ThumbDownScaleSet(uint16_t first, uint16_t second) override;
  void PDMSetParams(const PDMParams& params) override;
  void PreClipSet(uint16_t* first, uint16_t* second, uint16_t count, uint32_t value) override;
  void EnableFEPDualBankWr(bool on) override { fepDualBankWrite_ = on; }

  CDMADrv* InputDMAGet() const override;
  CDMADrv* OutputDMAGet() const override;
  CDMADrv* ThumbOutputDMAGet() const override;
  CDMADrv* FEPOutputDMAGet() const override;

  uint32_t IndexGet() const { return index_; }
  bool HasFep() const { return fepBase_[0] != 0; }

 private:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }
  /// The FEP of the bank in use, and of the other one.
  base::RegisterBlock Fep() const;
  base::RegisterBlock OtherFep() const;
  /// Runs `write` on the FEP, and on the other bank's too while dual-bank writes are on. Nothing
  /// without an attached FEP.
  template <typename Write>
  void FepWrite(Write write) const;

  uint32_t index_ = kNoInterface;
  CDMADrvWexaSrc* input_ = nullptr;
  CDMADrvWexaDst* output_ = nullptr;
  uint64_t fepBase_[2] = {};
  CDMADrvWexaDst* thumbnail_ = nullptr;
  CDMADrvWexaDst* fepOutput_ = nullptr;
  bool fepDualBankWrite_ = false;
};

}  // namespace irisk
