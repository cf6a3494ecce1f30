// The raw scaler: construction, sizes, crop, merge, linearisation and the horizontal scaler.

#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPPDPDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// Drives one of two identical raw scalers, chosen at construction by the window base. Most methods
// pass offsets such as these to RegSet or RegModify, which add that base, while the merge
// registers are absolute and picked by instance_. Linearisation data goes through a table number
// that also depends on the instance. Phase-detection calls are handed on to a sub-driver that this
// object owns along with the black-level one.
constexpr uint32_t kSourceSize = 0x000;
constexpr uint32_t kZeroBias = 0x008;
constexpr uint32_t kFirstPixel = 0x00C;
constexpr uint32_t kSlinControl = 0x038;
constexpr uint32_t kSlinOffset = 0x044;
constexpr uint32_t kFpnrControl = 0x078;
constexpr uint32_t kDpcControl = 0x284;
constexpr uint32_t kFhsControl = 0x994;
constexpr uint32_t kFhsGroups = 0x998;
constexpr uint32_t kFhsOutputWidth = 0x9E8;
constexpr uint32_t kFhsStep = 0xA00;
constexpr uint32_t kCropSourceSize = 0xA4C;
constexpr uint32_t kCropX = 0xA50;
constexpr uint32_t kCropWidth = 0xA54;
constexpr uint32_t kCropY = 0xA58;
constexpr uint32_t kCropHeight = 0xA5C;
constexpr uint32_t kCropEnable = 0xA60;
constexpr uint32_t kPdpOffset = 0x108;
constexpr uint32_t kBlcOffset = 0x1FC;
constexpr uint32_t kTablesPerScaler = 15;
// Scaler 0 owns tables 34 to 48 and scaler 1 owns 49 to 63, so Table(0) is 34 or 49.
constexpr uint32_t kFirstTable = 34;  // raw scaler 0's linearisation table

// The merge of the two scalers lies outside their windows, per instance.
constexpr uint32_t kMergeRegister[2] = {0x4004, 0x4008};
// Written by both SetSrcSize and an enabling MergeConfig, so the later call decides the size held
// here.
constexpr uint32_t kMergeSizeCopy[2] = {0x400C, 0x4010};
constexpr uint32_t kMergeControl[2] = {0x4000, 0x8000};

}  // namespace

// Any base other than kWindow0 selects instance 1, whereas HasTables accepts just the two exact
// windows. Reset comes last and already writes registers, so config must be usable during
// construction.
CISPRawScaleDrvWexa::CISPRawScaleDrvWexa(const char* name, vrm::CObject* parent,
                                         CIspHWRegConfigWexa* config, uint32_t section,
                                         uint64_t windowBase)
    : CISPRawScaleDrv(name, parent),
      config_(config),
      sectionId_(section),
      instance_(windowBase != kWindow0 ? 1 : 0),
      windowBase_(windowBase) {
  const uint32_t base = static_cast<uint32_t>(windowBase);
  pdp_ = new CISPPDPDrvWexa("PDP", this, config, section, base + kPdpOffset);
  blc_ = new CISPGOCDrvWexa("BLC", this, blocks::SubBlockOf(*config, base + kBlcOffset), config);
  Reset();
}

// Both sub-drivers die here, so a pointer obtained from BLCGet must not outlive this object.
CISPRawScaleDrvWexa::~CISPRawScaleDrvWexa() {
  delete pdp_;
  delete blc_;
}

uint32_t CISPRawScaleDrvWexa::Table(uint32_t n) const {
  return kFirstTable + kTablesPerScaler * instance_ + n;
}

uint32_t CISPRawScaleDrvWexa::Reg(uint32_t offset) const {
  return blocks::RegRead(*config_, static_cast<uint32_t>(windowBase_) + offset);
}

void CISPRawScaleDrvWexa::RegSet(uint32_t offset, uint32_t value) const {
  blocks::RegWrite(*config_, static_cast<uint32_t>(windowBase_) + offset, value);
}

// Bits set in keep retain their register value; bits supplies the new content of the others.
void CISPRawScaleDrvWexa::RegModify(uint32_t offset, uint32_t keep, uint32_t bits) const {
  blocks::RegModify(*config_, static_cast<uint32_t>(windowBase_) + offset, keep, bits);
}

int CISPRawScaleDrvWexa::Reset() {
  RegModify(kDpcControl, ~0x38u, 0x38u);
  BlockInit();
  return 0;
}

// Updates the size in the window only; the merge size copy follows only through SetSrcSize or
// MergeConfig.
int CISPRawScaleDrvWexa::IOConfig(const sRawProcIOConfig* in, const sRawProcIOConfig*) {
  RegModify(kFirstPixel, ~3u, in->firstPixel & 3);
  RegModify(kSourceSize, blocks::kRectKeep, blocks::RectBits(in->width, in->height));
  return 0;
}

void CISPRawScaleDrvWexa::SetSrcSize(uint32_t width, uint32_t height) {
  RegModify(kSourceSize, blocks::kRectKeep, blocks::RectBits(width, height));
  blocks::RegModify(*config_, kMergeSizeCopy[instance_], blocks::kRectKeep,
                    blocks::RectBits(width, height));
}

void CISPRawScaleDrvWexa::SetCropSrcSize(uint32_t width, uint32_t height) {
  // Width has 14 bits and height 13, and excess bits are dropped: 4000 x 3000 is stored as
  // 0x0BB80FA0, while a height of 8192 becomes 0.
  RegSet(kCropSourceSize, (width & 0x3FFF) | (height & 0x1FFF) << 16);
}

void CISPRawScaleDrvWexa::CropConfig(bool enable, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height) {
  // The rectangle is written even when cropping is off, and the enable goes last so that it
  // follows the new geometry. Each value is cut to 13 bits, at most 8191.
  RegSet(kCropX, x & 0x1FFF);
  RegSet(kCropY, y & 0x1FFF);
  RegSet(kCropWidth, width & 0x1FFF);
  RegSet(kCropHeight, height & 0x1FFF);
  RegSet(kCropEnable, enable ? 1 : 0);
}

void CISPRawScaleDrvWexa::MergeConfig(bool enable, uint32_t first0, uint32_t first1,
                                      uint32_t second0, uint32_t second1, bool) {
  // When the merge is switched off, both size registers keep their previous values and only the
  // control word changes.
  if (enable) {
    blocks::RegWrite(*config_, kMergeRegister[instance_], blocks::RectBits(first0, first1));
    blocks::RegWrite(*config_, kMergeSizeCopy[instance_], blocks::RectBits(second0, second1));
  }
  blocks::RegWrite(*config_, kMergeControl[instance_], enable ? 6 : 1);
}

void CISPRawScaleDrvWexa::ZeroBiasSet(uint16_t bias) { RegModify(kZeroBias, ~0xFFFFu, bias); }

void CISPRawScaleDrvWexa::SLINBypass(bool bypass) { RegModify(kSlinControl, ~1u, bypass ? 1 : 0); }

void CISPRawScaleDrvWexa::SlinEnable(bool enable) { SLINBypass(!enable); }

void CISPRawScaleDrvWexa::FPNRBypass(bool bypass) { RegModify(kFpnrControl, ~1u, bypass ? 1 : 0); }

void CISPRawScaleDrvWexa::SLinOffsetInSet(eColorChannel channel, int32_t offset) {
  // The offsets are four consecutive words from 0x044 to 0x050; a higher channel would write into
  // whatever follows them.
  if (channel >= 4) {
    VRM_ERROR("no colour channel %u", channel);
    return;
  }
  // The offset is stored as 17-bit two's complement, so -1 becomes 0x1FFFF.
  RegSet(kSlinOffset + 4 * channel, static_cast<uint32_t>(offset) & 0x1FFFF);
}

// The channel is ignored, since every channel reaches the same table. For a window without tables
// the call returns silently, and a read then leaves data untouched.
void CISPRawScaleDrvWexa::SLinMemAccess(eColorChannel, uint32_t* data, uint32_t first,
                                        uint32_t count, bool write) {
  if (!HasTables()) {
    return;
  }
  config_->AccessTable(Table(0), data, count, first, 0, write ? 1 : 0);
}

void CISPRawScaleDrvWexa::FHSBypass(bool bypass) { RegModify(kFhsControl, ~1u, bypass ? 1 : 0); }

void CISPRawScaleDrvWexa::FHSConfig(uint16_t inWidth, uint16_t outWidth) {
  // Clears bit 4 and also bit 0, the bypass bit of FHSBypass, so configuring turns the scaler on.
  // A bypass has to be requested after this call.
  RegModify(kFhsControl, ~0x11u, 0);
  // Four groups of five words fill 0x998 to 0x9E4, ending right before the output width, and all
  // receive the same values.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t group = kFhsGroups + 20 * k;
    RegSet(group, 0x800);
    RegSet(group + 4, 0x800);
    RegSet(group + 8, 0xFC00);
    RegSet(group + 12, 0);
    RegSet(group + 16, 0);
  }
  RegSet(kFhsOutputWidth, outWidth);
  // The Q16 step, rounded half up; 64-bit, since inWidth x 2^17 passes 32 bits from 16,384.
  const uint64_t raw = base::DivideOrZero<uint64_t>(uint64_t{inWidth} << 17, outWidth);
  // The quotient carries one extra fraction bit, which the added 1 and the shift round away. For
  // 4000 to 3000 raw is 174762 and the step 87381, about 1.3333 in Q16.
  RegSet(kFhsStep, static_cast<uint32_t>((raw + 1) >> 1));
  // Zeroes the five words between the output width and the step register at 0xA00; the word after
  // the step is cleared separately so that the step survives.
  for (uint32_t offset = 0x9EC; offset <= 0x9FC; offset += 4) {
    RegSet(offset, 0);
  }
  RegSet(0xA04, 0);
}

int CISPRawScaleDrvWexa::PDPBypass(bool bypass) { return pdp_->PDPBypass(bypass); }
bool CISPRawScaleDrvWexa::IsPDPBypass() { return pdp_->IsPDPBypass(); }
int CISPRawScaleDrvWexa::PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& input) {
  return pdp_->PDPSet(sensor, input);
}
int CISPRawScaleDrvWexa::PDPSetParams(const PDAF::ISP::PDP& record, int32_t xShift,
                                      int32_t yShift) {
  return pdp_->PDPSetParams(record, xShift, yShift);
}
int CISPRawScaleDrvWexa::PDPSetBlackLevel(int16_t level) { return pdp_->PDPSetBlackLevel(level); }

}  // namespace irisk
