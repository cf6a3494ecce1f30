#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"

#include "base/address.h"
#include "irisk/drivers/frontend/CAFEDrvWexa.h"
#include "irisk/drivers/frontend/CGOCDrvWexa.h"
#include "irisk/drivers/frontend/CPDPDrvWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kBlocks[2] = {0x2'2B82'8000, 0x2'2B83'8000};
constexpr uint64_t kOutputDmas[2] = {0x2'2B89'0CA4, 0x2'2B89'0F20};
constexpr uint32_t kBanks = 3;

namespace proc {
constexpr base::Register32 kInput{0x00};
constexpr base::Field kSelect{.shift = 0, .width = 2};
constexpr base::Field kMode{.shift = 4};
constexpr base::Register32 kInputSize{0x04};
constexpr base::Field kWidth{.shift = 0, .width = 14};
constexpr base::Field kHeight{.shift = 16, .width = 13};
constexpr base::Register32 kCropOrigin{0x30};
constexpr base::Register32 kCropA{0x34};
constexpr base::Register32 kCropC{0x38};
constexpr base::Register32 kCropB{0x3C};
constexpr base::Register32 kCropD{0x40};
constexpr base::Field kCropValue{.shift = 0, .width = 13};
constexpr base::Register32 kCropControl{0x44};
constexpr base::Field kCropFlag{.shift = 0};
constexpr uint64_t kPdp = 0x4C;
constexpr uint64_t kGoc = 0x140;
constexpr uint64_t kAfe = 0x1C8;
}  // namespace proc

namespace out {
constexpr base::Register32 kEnable{0x00};
constexpr base::Field kOn{.shift = 0};
constexpr base::Register32 kAddress{0x10};
constexpr uint32_t kAddressKept = 0x3F;
constexpr base::Register32 kCount{0x14};
constexpr base::Field kWords{.shift = 0, .width = 26};
}  // namespace out

// The parameter record's own words.
constexpr base::Field kRecordSelect{.shift = 0, .width = 2};
constexpr base::Field kRecordMode{.shift = 4};
constexpr base::Field kRecordX{.shift = 0, .width = 13};
constexpr base::Field kRecordY{.shift = 16, .width = 13};
constexpr uint32_t kFpcEnabled = 1u << 1;
constexpr uint32_t kAfeModeBits = 0x3;

// The crop and region that the pass-through programs.
constexpr uint32_t kBypassCropC = 128;
constexpr uint32_t kBypassCropD = 64;

uint64_t BlockBase(uint32_t instance, uint32_t bank) {
  VRM_ASSERT(instance < 2 && bank < kBanks);
  return kBlocks[instance] + bank * kRegisterBankStride;
}

}  // namespace

CAFEProcDrvWexa::CAFEProcDrvWexa(const char* name, vrm::CObject* parent, uint32_t instance,
                                 uint32_t bank)
    : CDeviceDriver(name, parent, BlockBase(instance, bank)),
      dmaBase_(kOutputDmas[instance] + bank * kRegisterBankStride) {
  char childName[kNameSize];
  pdp_ = new CPDPDrvWexa(NameAppend(childName, "PDP"), this, registerBase_ + proc::kPdp);
  goc_ = new CGOCDrvWexa(NameAppend(childName, "GOC"), this, registerBase_ + proc::kGoc);
  afe_ = new CAFEDrvWexa(NameAppend(childName, "AFE"), this, registerBase_ + proc::kAfe);
}

CAFEProcDrvWexa::~CAFEProcDrvWexa() {
  delete pdp_;
  delete goc_;
  delete afe_;
}

int CAFEProcDrvWexa::SetInput(uint32_t select, uint32_t mode, uint32_t width, uint32_t height) {
  const base::RegisterBlock registers = Registers();
  registers.Write(proc::kInput,
                  proc::kMode.Set(proc::kSelect.Set(registers.Read(proc::kInput), select), mode));
  registers.Write(
      proc::kInputSize,
      proc::kHeight.Set(proc::kWidth.Set(registers.Read(proc::kInputSize), width), height));
  return 0;
}

int CAFEProcDrvWexa::SetCrop(uint32_t x, uint32_t y, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                             bool flag) {
  const base::RegisterBlock registers = Registers();
  registers.Write(proc::kCropOrigin,
                  proc::kHeight.Set(proc::kWidth.Set(registers.Read(proc::kCropOrigin), x), y));
  registers.Update(proc::kCropA, proc::kCropValue, a);
  registers.Update(proc::kCropB, proc::kCropValue, b);
  registers.Update(proc::kCropC, proc::kCropValue, c);
  registers.Update(proc::kCropD, proc::kCropValue, d);
  registers.Update(proc::kCropControl, proc::kCropFlag, flag);
  return 0;
}

int CAFEProcDrvWexa::Bypass(uint32_t select, uint32_t mode, uint32_t width, uint32_t height) {
  SetInput(select, mode, width, height);
  SetCrop(width, height, 0, 0, kBypassCropC, kBypassCropD, true);
  pdp_->PDPBypass(true);
  goc_->Enable(false);
  goc_->RegionSet(0, 0, kBypassCropC, kBypassCropD);
  afe_->Enable(false);
  afe_->BypassFPX();
  afe_->BypassFPC();
  afe_->BypassAFE();
  AFEDMASetByteSize(0);
  AFEDMASetDataPointer(nullptr);
  AFEDMAEnable(false);
  return 0;
}

int CAFEProcDrvWexa::SetFPXTables(const PDAF::ISP::FPX& fpx) { return afe_->SetFPXTables(fpx); }

void CAFEProcDrvWexa::ProgramLevelStage(const PDAF::ISP::AFEProc& params) {
  goc_->Enable((params.levelControl & 1) == 0);
  // The record gives the region by its origin and size; the block takes its two corners.
  const uint32_t x = kRecordX.Get(params.levelOrigin);
  const uint32_t y = kRecordY.Get(params.levelOrigin);
  goc_->RegionSet(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                  static_cast<uint16_t>(x + kRecordX.Get(params.levelSize)),
                  static_cast<uint16_t>(y + kRecordY.Get(params.levelSize)));
  for (uint32_t c = 0; c < PDAF::ISP::kLevelChannels; ++c) {
    const auto channel = static_cast<eColorChannel>(c);
    goc_->GainSet(channel, static_cast<uint16_t>(params.gain[c]));
    goc_->OffsetsSet(channel, params.inputOffset[c], params.secondOffset[c]);
    goc_->ClipsSet(channel, params.outputOffset[c], params.clip[c]);
  }
}

void CAFEProcDrvWexa::ProgramEngine(const PDAF::ISP::AFEProc& params, bool loadTables) {
  const bool fpx = (params.fpx.flags & 1) != 0;
  const bool fpc = (params.fpc.control & kFpcEnabled) != 0;
  const bool engine = (params.afe.mode & kAfeModeBits) != 0;
  if (fpx) {
    afe_->Enable(true);
    if (loadTables) {
      afe_->SetFPXTables(params.fpx);
    }
    afe_->SetFPX(params.fpx);
  } else {
    if (engine || fpc) {
      afe_->Enable(true);
    }
    afe_->BypassFPX();
  }
  if (fpc) {
    afe_->SetFPC(params.fpc);
  } else {
    afe_->BypassFPC();
  }
}

int CAFEProcDrvWexa::Setup(const PDAF::ISP::AFEProc& params, vrm::CBuffer* buffer,
                           bool* outputReady, bool loadTables) {
  SetInput(kRecordSelect.Get(params.inputControl), kRecordMode.Get(params.inputControl),
           proc::kWidth.Get(params.inputSize), proc::kHeight.Get(params.inputSize));
  SetCrop(proc::kWidth.Get(params.cropOrigin), proc::kHeight.Get(params.cropOrigin), params.cropX,
          params.cropWidth, params.cropY, params.cropHeight, (params.cropControl & 1) != 0);
  if ((params.pdp.control & 1) != 0) {
    pdp_->PDPBypass(true);
  } else {
    pdp_->PDPSetParams(params.pdp, 0, 0);
  }
  ProgramLevelStage(params);
  ProgramEngine(params, loadTables);

  bool ready = false;
  const uint32_t outputBytes = params.afe.outputBytes;
  if ((params.afe.mode & kAfeModeBits) != 0) {
    afe_->SetAFE(params.afe);
    ready = buffer != nullptr && outputBytes != 0 && buffer->Size() >= outputBytes;
  } else {
    afe_->BypassAFE();
  }
  AFEDMAEnable(ready);
  if (ready) {
    AFEDMASetByteSize(outputBytes);
    AFEDMASetDataPointer(buffer->Data());
    buffer->PayloadSet(outputBytes);
  } else {
    AFEDMASetByteSize(0);
    AFEDMASetDataPointer(nullptr);
  }
  if (outputReady != nullptr) {
    *outputReady = ready;
  }
  return 0;
}

int CAFEProcDrvWexa::AFEDMAEnable(bool enable) {
  Dma().Update(out::kEnable, out::kOn, enable);
  return 0;
}

int CAFEProcDrvWexa::AFEDMASetByteSize(uint32_t bytes) {
  Dma().Update(out::kCount, out::kWords, bytes / 4);
  return 0;
}

int CAFEProcDrvWexa::AFEDMASetDataPointer(const void* address) {
  const uint32_t device = address == nullptr ? 0 : static_cast<uint32_t>(base::ToAddress(address));
  Dma().Modify(out::kAddress, ~out::kAddressKept, device & ~out::kAddressKept);
  return 0;
}

}  // namespace irisk
