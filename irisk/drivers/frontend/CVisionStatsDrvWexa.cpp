#include "irisk/drivers/frontend/CVisionStatsDrvWexa.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "irisk/drivers/frontend/CDMADrvWexa.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "irisk/drivers/frontend/CVisionResDrvWexa.h"
#include "irisk/drivers/frontend/table_port.h"
#include "irisk/drivers/frontend/vision_registers.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

namespace vis = vision::stats;

// Vision 0's DMA channels lie 0x3FC0 further from its block than vision 1's.
constexpr uint64_t kVision0Banks[2] = {0x2'2B87'8000, 0x2'2B97'8000};
constexpr uint64_t kVision0DmaShift = 0x3FC0;

namespace sub {
constexpr uint64_t kPdp = 0x34;
constexpr uint64_t kPipe0Res = 0x3E4;
constexpr uint64_t kKeyRes = 0x812C;
constexpr uint64_t kDmaIn = 0x144D4;  // plus the shift
constexpr uint64_t kPipe0ResOutVision0 = 0x19078;
constexpr uint64_t kPipe0ResOutVision1 = 0x150AC;
constexpr uint64_t kDmaOut = 0x190E0;
constexpr uint64_t kKeyResOut = 0x190FC;
}  // namespace sub

/// The two input-select registers of the top-level block, bank 0.
constexpr base::RegisterBlock kTopLevel{0x2'2B80'0000};
constexpr base::Register32 kInputSelect[2] = {{0x4F4}, {0x4F8}};
constexpr base::Field kSelection{.shift = 0, .width = 6};

/// The DMA formats by the frame's format index; -1 names none.
constexpr int32_t kDmaFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};

eDMAPixelFormat DmaFormatOf(uint32_t index) {
  return static_cast<eDMAPixelFormat>(index < std::size(kDmaFormats) ? kDmaFormats[index] : -1);
}

void DirectAccess(base::RegisterBlock registers, base::Register32 first, uint32_t mask,
                  auto* values, uint32_t count, bool write) {
  for (uint32_t k = 0; k < count; ++k) {
    if (write) {
      registers.Write(first[k], values[k] & mask);
    } else {
      values[k] = static_cast<std::remove_reference_t<decltype(values[k])>>(
          registers.Read(first[k]) & mask);
    }
  }
}

void PortAccess16(base::RegisterBlock registers, base::Register32 index, base::Register32 data,
                  uint16_t* values, uint32_t start, uint32_t count, bool write) {
  registers.Write(index, start | kPortAutoIncrement);
  for (uint32_t k = 0; k < count; ++k) {
    if (write) {
      registers.Write(data, values[k]);
    } else {
      values[k] = static_cast<uint16_t>(registers.Read(data));
    }
  }
}

}  // namespace

CVisionStatsDrvWexa::CVisionStatsDrvWexa(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                                         uint64_t bank1Base)
    : CVisionStatsDrv(name, parent, bank0Base, bank1Base) {
  const bool vision0 = bank0Base == kVision0Banks[0] || bank0Base == kVision0Banks[1];
  const uint64_t shift = vision0 ? kVision0DmaShift : 0;
  const uint64_t resOut = vision0 ? sub::kPipe0ResOutVision0 : sub::kPipe0ResOutVision1;
  auto at = [&](uint64_t offset, auto make) {
    return make(bank0Base + offset, bank1Base + offset);
  };
  dmaIn_ = at(sub::kDmaIn + shift, [&](uint64_t b0, uint64_t b1) {
    return new CDMADrvWexaSrc("ProcDMAIn", this, b0, b1);
  });
  dmaOut_ = at(sub::kDmaOut, [&](uint64_t b0, uint64_t b1) {
    return new CDMADrvWexaDst("ProcDMAOut", this, b0, b1);
  });
  pipe0ResOut_ = at(resOut, [&](uint64_t b0, uint64_t b1) {
    return new CDMADrvWexaDst("ProcPipe0ResOut", this, b0, b1);
  });
  keyResOut_ = at(sub::kKeyResOut, [&](uint64_t b0, uint64_t b1) {
    return new CDMADrvWexaDst("ProcKeyResOut", this, b0, b1);
  });
  pipe0Res_ = at(sub::kPipe0Res, [&](uint64_t b0, uint64_t b1) {
    return new CVisionResDrvWexa("ProcPipe0Res", this, b0, b1);
  });
  keyRes_ = at(sub::kKeyRes, [&](uint64_t b0, uint64_t b1) {
    return new CVisionResDrvWexa("ProcKeyRes", this, b0, b1);
  });
  pdp_ =
      at(sub::kPdp, [&](uint64_t b0, uint64_t b1) { return new CPDPDrvWexa("PDP", this, b0, b1); });
  CDeviceDriver::RegisterBankSelect(kRegisterBank0);
}

CVisionStatsDrvWexa::~CVisionStatsDrvWexa() {
  delete dmaIn_;
  delete dmaOut_;
  delete pipe0ResOut_;
  delete keyResOut_;
  delete pipe0Res_;
  delete keyRes_;
  delete pdp_;
}

int CVisionStatsDrvWexa::Reset() {
  dmaIn_->PixelScaleOffsetConfig(0, 0, true);
  return 0;
}

void CVisionStatsDrvWexa::RegisterBankSelect(eRegisterBankSelection bank) {
  CDeviceDriver::RegisterBankSelect(bank);
  dmaIn_->RegisterBankSelect(bank);
  dmaOut_->RegisterBankSelect(bank);
  pipe0ResOut_->RegisterBankSelect(bank);
  keyResOut_->RegisterBankSelect(bank);
  pipe0Res_->RegisterBankSelect(bank);
  keyRes_->RegisterBankSelect(bank);
}

CDMADrv* CVisionStatsDrvWexa::DMADrvGet(uint32_t index) {
  VRM_ASSERT(index <= 1);
  return index == 0 ? InputDMADrvGet() : OutputDMADrvGet();
}

CDMADrv* CVisionStatsDrvWexa::InputDMADrvGet() { return dmaIn_; }

CDMADrv* CVisionStatsDrvWexa::OutputDMADrvGet() { return pipe0ResOut_; }

int CVisionStatsDrvWexa::InputConfig(const sVisionDrvIOConfig* config,
                                     eVisionDrvConfigInSel selection, uint8_t selector) {
  dmaIn_->Config(config->width, config->height, DmaFormatOf(config->formatIndex),
                 static_cast<eFEPixelPackType>(config->packType), eDMACompandExpandType{0});
  const base::RegisterBlock registers = Registers();
  registers.Write(vis::kInputSize,
                  vis::kHeight.Set(vis::kWidth.Set(registers.Read(vis::kInputSize), config->width),
                                   config->height));
  registers.Update(vis::kInputDepth, vis::kDepth, config->depth);
  kTopLevel.Update(kInputSelect[selector == 1 ? 1 : 0], kSelection, selection);
  return 0;
}

int CVisionStatsDrvWexa::PreProcessingConfig(eVisionDrvPreInputPixType type,
                                             eVisionDrvPreDownSize size) {
  const base::RegisterBlock registers = Registers();
  registers.Write(vis::kPre,
                  vis::kDownSize.Set(vis::kPixelType.Set(registers.Read(vis::kPre), type), size));
  return 0;
}

int CVisionStatsDrvWexa::PreProcessingSubsampleFactorSet(uint8_t first, uint8_t second,
                                                         bool enable) {
  const base::RegisterBlock registers = Registers();
  uint32_t value = registers.Read(vis::kPre);
  value = vis::kSubsample.Set(vis::kFactor2.Set(vis::kFactor1.Set(value, first), second), enable);
  registers.Write(vis::kPre, value);
  return 0;
}

int CVisionStatsDrvWexa::PreProcessingOffsetSet(uint16_t a, uint16_t b) {
  const base::RegisterBlock registers = Registers();
  registers.Write(vis::kPreOffset,
                  vis::kOffsetB.Set(vis::kOffsetA.Set(registers.Read(vis::kPreOffset), a), b));
  return 0;
}

int CVisionStatsDrvWexa::PreProcessingLumaCoeffSet(uint8_t a, uint8_t b, uint8_t c) {
  Registers().Modify(vis::kLuma, 0x00FFFFFF, uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16);
  return 0;
}

int CVisionStatsDrvWexa::GlobalLutConfig(bool enable) {
  Registers().Update(vis::kLut, vis::kSwitch, !enable);
  return 0;
}

int CVisionStatsDrvWexa::GlobalLutMemAccess(uint16_t* values, uint8_t start, uint8_t count,
                                            bool write) {
  const uint32_t first = std::min<uint32_t>(start, vis::kLutEntries);
  PortAccess16(Registers(), vis::kLutIndex, vis::kLutData, values, first,
               std::min<uint32_t>(count, vis::kLutEntries - first), write);
  return 0;
}

int CVisionStatsDrvWexa::YGOCEnable(bool enable) {
  Registers().Update(vis::kYgoc, vis::kSwitch, !enable);
  return 0;
}

int CVisionStatsDrvWexa::YGOCConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e,
                                    uint16_t f) {
  const base::RegisterBlock registers = Registers();
  registers.Write(vis::kYgocGain,
                  vis::kYgocB.Set(vis::kYgocA.Set(registers.Read(vis::kYgocGain), a), b));
  registers.Update(vis::kYgocC, vis::kSeventeen, c);
  registers.Update(vis::kYgocD, vis::kSeventeen, d);
  registers.Update(vis::kYgocE, vis::kSixteen, e);
  registers.Update(vis::kYgocF, vis::kSixteen, f);
  return 0;
}

int CVisionStatsDrvWexa::RVCEnable(bool enable) {
  Registers().Update(vis::kRvc, vis::kSwitch, !enable);
  return 0;
}

int CVisionStatsDrvWexa::RVCRadScaleSet(uint8_t scale) {
  Registers().Update(vis::kRvc, vis::kRadialScale, scale);
  return 0;
}

int CVisionStatsDrvWexa::RVCConfig(uint8_t a, uint8_t b, uint16_t c, uint16_t d) {
  const base::RegisterBlock registers = Registers();
  registers.Modify(vis::kRvcAb, 0x00FF00FF, uint32_t{a} | uint32_t{b} << 16);
  registers.Modify(vis::kRvcCd, 0x3FFF3FFF, (c & 0x3FFFu) | (d & 0x3FFFu) << 16);
  return 0;
}

int CVisionStatsDrvWexa::RVCRadGainMemAccess(uint16_t* values, uint16_t start, uint16_t count,
                                             bool write) {
  const uint32_t first = std::min<uint32_t>(start, vis::kRvcEntries);
  PortAccess16(Registers(), vis::kRvcIndex, vis::kRvcData, values, first,
               std::min<uint32_t>(count, vis::kRvcEntries - first), write);
  return 0;
}

int CVisionStatsDrvWexa::VNFConfig(uint8_t mode, bool first, bool second, bool third) {
  const base::RegisterBlock registers = Registers();
  uint32_t value = registers.Read(vis::kVnf);
  value = vis::kVnfMode.Set(value, mode);
  value = vis::kVnfFirst.Set(value, first);
  value = vis::kVnfSecond.Set(value, second);
  registers.Write(vis::kVnf, vis::kVnfThird.Set(value, third));
  return 0;
}

int CVisionStatsDrvWexa::VNFParamSet(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e,
                                     uint16_t f) {
  const base::RegisterBlock registers = Registers();
  registers.Update(vis::kVnfA, base::Field{.shift = 0, .width = 3}, a);
  registers.Modify(vis::kVnfBc, 0x000703FF, (c & 0x3FFu) | (b & 0x7u) << 16);
  registers.Update(vis::kVnfD, base::Field{.shift = 0, .width = 15}, d);
  registers.Update(vis::kVnfE, vis::kTwelve, e);
  registers.Update(vis::kVnfF, vis::kTwelve, f);
  return 0;
}

int CVisionStatsDrvWexa::VNFStdYLutAccess(uint16_t* values, uint8_t, uint8_t count, bool write) {
  DirectAccess(Registers(), vis::kVnfStdY, 0xFFF, values,
               std::min<uint32_t>(count, vis::kVnfEntries), write);
  return 0;
}

int CVisionStatsDrvWexa::VNFDotDetectLutAccess(uint16_t* values, uint8_t, uint8_t count,
                                               bool write) {
  DirectAccess(Registers(), vis::kVnfDotDetect, 0xFFF, values,
               std::min<uint32_t>(count, vis::kVnfEntries), write);
  return 0;
}

int CVisionStatsDrvWexa::VNFYCoeffAccess(uint32_t* values, uint8_t, uint8_t count, bool write) {
  DirectAccess(Registers(), vis::kVnfCoeff, 0xFFFFFFFF, values,
               std::min<uint32_t>(count, vis::kVnfCoefficients), write);
  return 0;
}

int CVisionStatsDrvWexa::VNFEnable(bool enable) {
  Registers().Update(vis::kVnf, vis::kSwitch, !enable);
  return 0;
}

int CVisionStatsDrvWexa::DPREnable(bool enable) {
  Registers().Update(vis::kDpr, vis::kSwitch, !enable);
  return 0;
}

int CVisionStatsDrvWexa::MMSEnable(bool enable) {
  Registers().Update(vis::kMms, vis::kSwitch, enable);
  return 0;
}

int CVisionStatsDrvWexa::PDPEnable(bool enable) { return pdp_->PDPBypass(!enable); }

int CVisionStatsDrvWexa::PDPSetParams(const PDAF::ISP::PDP& pdp, int dx, int dy) {
  return pdp_->PDPSetParams(pdp, dx, dy);
}

int CVisionStatsDrvWexa::PDPSetBlackLevel(int16_t level) { return pdp_->PDPSetBlackLevel(level); }

}  // namespace irisk
