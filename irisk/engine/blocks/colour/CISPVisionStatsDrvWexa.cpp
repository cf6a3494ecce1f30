// The generation-12 vision drivers: statistics, the two resizers and the key-point detector.

#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/drivers/frontend/vision_registers.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPHueMapDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/regmap/isp_map.h"

namespace irisk {

namespace {

namespace vis = vision::stats;
namespace res = vision::res;

/// The vision block's registers in the register space.
constexpr uint32_t kVision = 0x78000;
constexpr uint32_t kPdp = 0x78034;  // the PDP sub-block's first word holds its bypass
constexpr base::Field kLuma24{.shift = 0, .width = 24};

// Register offsets in vis:: count from the vision block, while the register helpers take addresses
// in the whole register space. kPdp already includes the base, so it must not pass through here.
constexpr uint32_t At(base::Register32 reg) { return kVision + static_cast<uint32_t>(reg.offset); }
/// A resizer's register, from the resizer's block offset.
constexpr uint32_t In(uint32_t block, base::Register32 reg) {
  // Both resizers share one set of res:: offsets and differ only in the block added here: 0x783E4
  // for ProcPipe0Res and 0x8012C for ProcKeyRes.
  return block + static_cast<uint32_t>(reg.offset);
}

namespace key {
// Offsets in this namespace count from the detector's own block, with kSourceSizeCopy as the one
// absolute address. With the block at 0x80020, kSourceSize is 0x80028 and kGridCells is 0x80124,
// just below the key resizer at 0x8012C.
inline constexpr uint32_t kControl = 0x00;
inline constexpr uint32_t kSourceSize = 0x08;
/// The second copy of the source size, in the key-point block's first words.
inline constexpr uint32_t kSourceSizeCopy = 0x80000;
inline constexpr uint32_t kRegionStart = 0x14;
inline constexpr uint32_t kRegionSize = 0x18;
inline constexpr uint32_t kThresholds = 0x1C;  // 0x14 per column, 4 per row
inline constexpr uint32_t kOutShift = 0xEC;
inline constexpr uint32_t kOutMax = 0xF0;
inline constexpr uint32_t kLineMax = 0xF4;
inline constexpr uint32_t kGridStart = 0xFC;
inline constexpr uint32_t kGridSize = 0x100;
inline constexpr uint32_t kGridCells = 0x104;
// The DMA words are also added to the block offset although they lie far beyond it: 0x80020 +
// 0x110C0 = 0x910E0.
inline constexpr uint32_t kOutDmaEnable = 0x110C0;
inline constexpr uint32_t kOutDmaAddress = 0x110D0;
// The fields from here to kSubSample2 share the control word at kControl. Several setters write
// it, so each must keep the bits it does not own.
inline constexpr base::Field kBypass{.shift = 0};
inline constexpr base::Field kMode{.shift = 4, .width = 2};
inline constexpr base::Field kSuppress{.shift = 6};
inline constexpr base::Field kValue{.shift = 8, .width = 4};
inline constexpr base::Field kLutBypass{.shift = 14};
inline constexpr base::Field kParedGrid{.shift = 16};
inline constexpr base::Field kSubSample1{.shift = 17, .width = 2};
inline constexpr base::Field kSubSample2{.shift = 19, .width = 2};
inline constexpr base::Field kWidth14{.shift = 0, .width = 14};
inline constexpr base::Field kHeight13{.shift = 16, .width = 13};
// The start fields serve both the detection region and the pared grid: x has 11 bits (up to 2047)
// and y has 12 (up to 4095).
inline constexpr base::Field kStartX11{.shift = 0, .width = 11};
inline constexpr base::Field kStartY12{.shift = 16, .width = 12};
inline constexpr base::Field kSizeX9{.shift = 0, .width = 9};
inline constexpr base::Field kSizeY10{.shift = 16, .width = 10};
inline constexpr base::Field kThreshold{.shift = 0, .width = 16};
inline constexpr base::Field kShift{.shift = 0, .width = 4};
inline constexpr base::Field kMax20{.shift = 0, .width = 20};
inline constexpr base::Field kLine11{.shift = 0, .width = 11};
inline constexpr base::Field kGridWidth12{.shift = 0, .width = 12};
inline constexpr base::Field kGridHeight13{.shift = 16, .width = 13};
inline constexpr base::Field kColumns7{.shift = 0, .width = 7};
inline constexpr base::Field kRows7{.shift = 8, .width = 7};
// The low six bits of the address word are not address bits; they keep what the register image
// holds, so a buffer address has a granularity of 64 bytes.
inline constexpr uint32_t kAddressKeep = 0x3F;
}  // namespace key

/// A 14-bit width and a 13-bit height into one word, the other bits kept.
void SizeWrite(CIspHWRegConfigWexa& c, uint32_t offset, uint32_t width, uint32_t height) {
  // The third argument names the bits to keep, the fourth the bits to set. A field missing from
  // the mask would keep its old bits mixed with the new ones.
  blocks::RegModify(c, offset, ~(vis::kWidth.Mask() | vis::kHeight.Mask()),
                    vis::kWidth(width) | vis::kHeight(height));
}

/// A ratio in 16.16, rounded half away from zero in single precision; a zero, negative or
/// non-finite ratio gives 0.
uint32_t Fixed16(float ratio) {
  // The finite test matters for +infinity, which would otherwise pass the sign test and saturate;
  // NaN fails the sign test as well. A ratio of 1.5 gives 98304, and a ratio too large for 16
  // integer bits saturates instead of wrapping.
  return std::isfinite(ratio) && ratio > 0.0f
             ? base::SaturatingCast<uint32_t>(std::round(ratio * 65536.0f))
             : 0;
}

}  // namespace

// ---- The statistics driver ----

CISPVisionStatsDrvWexa::CISPVisionStatsDrvWexa(const char* name, vrm::CObject* parent,
                                               CIspHWRegConfigWexa* config)
    : CISPVisionStatsDrv(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(kSectionLookup)) {
  // The config pointer is dereferenced during construction and kept without ownership, so it must
  // not be null and must stay valid while setters are called on this driver or its children.
  pipe0Res_ = new CISPVisionResDrvWexa("ProcPipe0Res", this, config, kPipe0ResBlock);
  keyRes_ = new CISPVisionResDrvWexa("ProcKeyRes", this, config, kKeyResBlock);
  char detKeyName[vrm::CObject::kNameSize];
  NameAppend(detKeyName, "DetKey");
  detKey_ = new CISPVisionDetKeyDrvWexa(detKeyName, this, config, kDetKeyBlock);
  char hueMapName[vrm::CObject::kNameSize];
  NameAppend(hueMapName, "HueMap");
  // Unlike the other children, which get the whole config and add their block offset themselves,
  // the hue map gets a sub-block view that already starts at kHueMapBlock.
  hueMap_ = new CISPHueMapDrvWexa(hueMapName, this, blocks::SubBlockOf(*config, kHueMapBlock));
}

CISPVisionStatsDrvWexa::~CISPVisionStatsDrvWexa() {
  // The four children are owned here, so pointers obtained from the getters end with this driver.
  // Deleting the hue map needs its full type, which the header only forward-declares; that is why
  // its header is included above.
  delete pipe0Res_;
  delete keyRes_;
  delete detKey_;
  delete hueMap_;
}

// The config is read without a null test. The size goes in by read-modify-write and the depth into
// a separate register.
int CISPVisionStatsDrvWexa::InputConfig(const sVisionDrvIOConfig* config) {
  SizeWrite(*regConfig_, At(vis::kInputSize), config->width, config->height);
  blocks::FieldWrite(*regConfig_, At(vis::kInputDepth), vis::kDepth, config->depth);
  return 0;
}

// Targets the same size register as InputConfig, so the later of the two calls decides the size.
// This one writes the whole word, where InputConfig keeps the bits outside the two fields.
int CISPVisionStatsDrvWexa::SetPipe0SrcFrame(uint32_t width, uint32_t height) {
  blocks::RegWrite(*regConfig_, At(vis::kInputSize), vis::kWidth(width) | vis::kHeight(height));
  return 0;
}

// The hardware bit is a bypass, hence the inversion: enabling clears it and disabling sets it.
// VNFEnable and GlobalLutConfig follow the same pattern.
int CISPVisionStatsDrvWexa::PDPEnable(bool on) {
  blocks::BypassWrite(*regConfig_, kPdp, !on);
  return 0;
}
int CISPVisionStatsDrvWexa::VNFEnable(bool on) {
  blocks::BypassWrite(*regConfig_, At(vis::kVnf), !on);
  return 0;
}
int CISPVisionStatsDrvWexa::GlobalLutConfig(bool on) {
  blocks::BypassWrite(*regConfig_, At(vis::kLut), !on);
  return 0;
}
/// The one enable of the block that is not inverted.
int CISPVisionStatsDrvWexa::MMSEnable(bool on) {
  blocks::FieldWrite(*regConfig_, At(vis::kMms), vis::kSwitch, on);
  return 0;
}

int CISPVisionStatsDrvWexa::PreProcessingScaleFactorSet(uint8_t horizontal, uint8_t vertical) {
  // This register is shared with PreProcessingConfig. Each of the two setters masks out only the
  // fields it sets, so one call does not undo the other.
  blocks::RegModify(*regConfig_, At(vis::kPre), ~(vis::kFactor1.Mask() | vis::kFactor2.Mask()),
                    vis::kFactor1(horizontal) | vis::kFactor2(vertical));
  return 0;
}

int CISPVisionStatsDrvWexa::PreProcessingConfig(eVisionDrvPreInputPixType pixelType,
                                                eVisionDrvPreDownSize downSize, bool on) {
  blocks::RegModify(*regConfig_, At(vis::kPre),
                    ~(vis::kDownSize.Mask() | vis::kPixelType.Mask() | vis::kSubsample.Mask()),
                    vis::kDownSize(downSize) | vis::kPixelType(pixelType) | vis::kSubsample(on));
  return 0;
}

int CISPVisionStatsDrvWexa::PreProcessingOffsetSet(uint16_t a, uint16_t b) {
  blocks::RegModify(*regConfig_, At(vis::kPreOffset),
                    ~(vis::kOffsetA.Mask() | vis::kOffsetB.Mask()),
                    vis::kOffsetA(a) | vis::kOffsetB(b));
  return 0;
}

int CISPVisionStatsDrvWexa::PreProcessingLumaCoeffSet(uint8_t r, uint8_t g, uint8_t b) {
  // Packs the three weights as bytes with r lowest: r = 77, g = 150, b = 29 gives 0x1D964D.
  // Widening before the shifts keeps the arithmetic unsigned, and the 24-bit field leaves the
  // word's top byte alone.
  blocks::FieldWrite(*regConfig_, At(vis::kLuma), kLuma24,
                     uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16);
  return 0;
}

int CISPVisionStatsDrvWexa::GlobalLutMemAccess(uint8_t* values, uint8_t, uint8_t count,
                                               bool write) {
  // Goes through the config's table access instead of a register write. The count has eight bits,
  // so one call covers at most 255 entries.
  regConfig_->AccessTable(regmap::table::kVision0GlobalLut, values, count, 0, 0, write ? 1 : 0);
  return 0;
}

// ---- A resizer ----

CISPVisionResDrvWexa::CISPVisionResDrvWexa(const char* name, vrm::CObject* parent,
                                           CIspHWRegConfigWexa* config, uint32_t block)
    : CISPVisionResDrv(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(block)),
      block_(block) {}

CISPVisionResDrvWexa::~CISPVisionResDrvWexa() = default;

int CISPVisionResDrvWexa::Enable(bool on) {
  blocks::BypassWrite(*regConfig_, In(block_, res::kControl), !on);
  return 0;
}

int CISPVisionResDrvWexa::SetResMode(_eVisionResMode first, _eVisionResMode second) {
  // The modes share the control word with the bypass bit, so the other bits are kept. Only bit 0
  // of each mode is used: a mode of 2 is stored as 0 and 3 as 1.
  blocks::RegModify(*regConfig_, In(block_, res::kControl),
                    ~(res::kFirstMode.Mask() | res::kSecondMode.Mask()),
                    res::kFirstMode(first & 1) | res::kSecondMode(second & 1));
  return 0;
}

int CISPVisionResDrvWexa::SetSrcSize(uint32_t width, uint16_t height) {
  blocks::RegModify(*regConfig_, In(block_, res::kSourceSize), blocks::kRectKeep,
                    blocks::RectBits(width, height));
  return 0;
}

// Derives the register values from a crop window and an output size, then passes them to the
// integer overload. The start is in eighths of a pixel, the step is crop over output in 16.16, and
// the inverse is its reciprocal. For x = 10.25, a crop width of 1920 and an output width of 1280,
// the start is 82, the step 98304 (1.5) and the inverse 43691.
int CISPVisionResDrvWexa::SetupRes(float x, float y, float cropWidth, float cropHeight,
                                   uint32_t outWidth, uint32_t outHeight) {
  // With a zero size there is no ratio: the steps and their inverses are 0, not infinite.
  const float sx = outWidth != 0 ? cropWidth / static_cast<float>(outWidth) : 0.0f;
  const float sy = outHeight != 0 ? cropHeight / static_cast<float>(outHeight) : 0.0f;
  const uint32_t startX8 = base::SaturatingCast<uint32_t>(std::round(x * 8.0f));
  const uint32_t startY8 = base::SaturatingCast<uint32_t>(std::round(y * 8.0f));
  // The inverse comes from the unrounded float ratio, not from the 16.16 step, so the step's
  // rounding error does not carry over. The test avoids a division by zero.
  const uint32_t invX = sx > 0.0f ? Fixed16(1.0f / sx) : 0;
  const uint32_t invY = sy > 0.0f ? Fixed16(1.0f / sy) : 0;
  return SetupRes(startX8, startY8, Fixed16(sx), Fixed16(sy), invX, invY, outWidth, outHeight);
}

// Writes the seven words as given. Nothing checks that a step and its inverse agree, so a caller
// using this overload directly must keep them consistent. Source size, modes and enable have their
// own setters and are not touched here.
int CISPVisionResDrvWexa::SetupRes(uint32_t startX8, uint32_t startY8, uint32_t stepX,
                                   uint32_t stepY, uint32_t invStepX, uint32_t invStepY,
                                   uint32_t outWidth, uint32_t outHeight) {
  blocks::RegWrite(*regConfig_, In(block_, res::kOutputSize),
                   blocks::RectBits(outWidth, outHeight));
  blocks::RegWrite(*regConfig_, In(block_, res::kStartX), res::kStart(startX8));
  blocks::RegWrite(*regConfig_, In(block_, res::kStartY), res::kStart(startY8));
  blocks::RegWrite(*regConfig_, In(block_, res::kScaleX), res::kScale(stepX));
  blocks::RegWrite(*regConfig_, In(block_, res::kScaleY), res::kScale(stepY));
  blocks::RegWrite(*regConfig_, In(block_, res::kInverseX), res::kScale(invStepX));
  blocks::RegWrite(*regConfig_, In(block_, res::kInverseY), res::kScale(invStepY));
  return 0;
}

// ---- The key-point detector ----

CISPVisionDetKeyDrvWexa::CISPVisionDetKeyDrvWexa(const char* name, vrm::CObject* parent,
                                                 CIspHWRegConfigWexa* config, uint32_t block)
    : CISPVisionDetKeyDrv(name, parent),
      regConfig_(config),
      sectionId_(config->GetSectionIdFromOffset(block)),
      block_(block) {}

CISPVisionDetKeyDrvWexa::~CISPVisionDetKeyDrvWexa() = default;

int CISPVisionDetKeyDrvWexa::Enable(bool on) {
  blocks::BypassWrite(*regConfig_, block_ + key::kControl, !on);
  return 0;
}

// The polarity is opposite to the statistics driver's GlobalLutConfig: true here skips the table,
// while true there uses it.
int CISPVisionDetKeyDrvWexa::BypassGlobalLut(bool bypass) {
  blocks::FieldWrite(*regConfig_, block_ + key::kControl, key::kLutBypass, bypass);
  return 0;
}

// Builds one keep mask and one value so that up to three fields change in a single write. Mode 2,
// suppress 1 and value 5 give a keep mask of 0xFFFFF08F and bits of 0x560.
int CISPVisionDetKeyDrvWexa::KeyDetectionConfig(eDetKeyDrvKeyMode mode,
                                                eDetKeyDrvKeyNonMaxSuppressMode suppress,
                                                int8_t value) {
  uint32_t keep = ~key::kValue.Mask();
  // Going through uint8_t prevents sign extension to 32 bits: -1 becomes 0xFF, not 0xFFFFFFFF.
  uint32_t bits = key::kValue(static_cast<uint8_t>(value));
  // An out-of-range mode leaves its bits in the keep mask, so the previous mode stays in force
  // while the value is still written. The suppress test below works the same way, and the return
  // value is 0 in either case.
  if (mode <= 3) {
    keep &= ~key::kMode.Mask();
    bits |= key::kMode(mode);
  }
  if (suppress <= 1) {
    keep &= ~key::kSuppress.Mask();
    bits |= key::kSuppress(suppress);
  }
  blocks::RegModify(*regConfig_, block_ + key::kControl, keep, bits);
  return 0;
}

int CISPVisionDetKeyDrvWexa::SetSubSample(eDetKeyDrvDecSubSampFactor factor) {
  // The same factor goes into both two-bit fields: 2 gives 0x140000. A factor above 3 writes
  // nothing, yet the call still returns 0.
  if (factor <= 3) {
    blocks::RegModify(*regConfig_, block_ + key::kControl,
                      ~(key::kSubSample1.Mask() | key::kSubSample2.Mask()),
                      key::kSubSample1(factor) | key::kSubSample2(factor));
  }
  return 0;
}

int CISPVisionDetKeyDrvWexa::GlobalLutMemAccess(uint8_t* values, uint8_t, uint8_t count,
                                                bool write) {
  regConfig_->AccessTable(regmap::table::kKeyPointGlobalLut, values, count, 0, 0, write ? 1 : 0);
  return 0;
}

int CISPVisionDetKeyDrvWexa::SrcFrameSet(uint32_t width, uint32_t height) {
  // The source size exists twice and both words must agree, so they are written together. Only the
  // first follows block_; the copy is at a fixed address. A 1920 by 1080 frame gives 0x04380780 in
  // each.
  for (const uint32_t offset : {block_ + key::kSourceSize, key::kSourceSizeCopy}) {
    blocks::RegModify(*regConfig_, offset, ~(key::kWidth14.Mask() | key::kHeight13.Mask()),
                      key::kWidth14(width) | key::kHeight13(height));
  }
  return 0;
}

int CISPVisionDetKeyDrvWexa::DetectRegionSet(uint16_t startX, uint16_t startY, uint16_t sizeX,
                                             uint16_t sizeY) {
  // The region is given as a start and a size, not as two corners. The size fields are narrower
  // than the start fields: 9 bits for x (up to 511) and 10 for y (up to 1023).
  blocks::RegModify(*regConfig_, block_ + key::kRegionStart,
                    ~(key::kStartX11.Mask() | key::kStartY12.Mask()),
                    key::kStartX11(startX) | key::kStartY12(startY));
  blocks::RegModify(*regConfig_, block_ + key::kRegionSize,
                    ~(key::kSizeX9.Mask() | key::kSizeY10.Mask()),
                    key::kSizeX9(sizeX) | key::kSizeY10(sizeY));
  return 0;
}

// The argument points to rows of kThresholdRows entries, and the loops read as many rows as
// columns, so the caller must supply the full square.
int CISPVisionDetKeyDrvWexa::DetectThresholdSet(const uint16_t (*thresholds)[kThresholdRows]) {
  for (uint32_t r = 0; r < kThresholdRows; ++r) {
    for (uint32_t c = 0; c < kThresholdRows; ++c) {
      // The registers run down the columns while the array is stored by rows, so the indices swap
      // roles. Row 1, column 2 goes to offset 0x1C + 0x28 + 4 = 0x48. Each threshold fills the low
      // 16 bits of its own word.
      blocks::FieldWrite(*regConfig_, block_ + key::kThresholds + 0x14 * c + 4 * r, key::kThreshold,
                         thresholds[r][c]);
    }
  }
  return 0;
}

int CISPVisionDetKeyDrvWexa::KeyOutShiftSet(uint8_t shift) {
  blocks::FieldWrite(*regConfig_, block_ + key::kOutShift, key::kShift, shift);
  return 0;
}
int CISPVisionDetKeyDrvWexa::KeyOutMaxSet(uint32_t maximum) {
  // The field has 20 bits, so the largest maximum it can hold is 1048575; the line maximum below
  // has 11 bits, up to 2047.
  blocks::FieldWrite(*regConfig_, block_ + key::kOutMax, key::kMax20, maximum);
  return 0;
}
int CISPVisionDetKeyDrvWexa::KeyLineMaxSet(uint32_t maximum) {
  blocks::FieldWrite(*regConfig_, block_ + key::kLineMax, key::kLine11, maximum);
  return 0;
}
int CISPVisionDetKeyDrvWexa::KeyOutDMAEnable(bool on) {
  blocks::BypassWrite(*regConfig_, block_ + key::kOutDmaEnable, on);
  return 0;
}

int CISPVisionDetKeyDrvWexa::KeyOutDMAConfig(void* address) {
  // The register takes the low 32 bits of the pointer, less the six kept bits: 0x12345678 is
  // written as 0x12345640. A buffer should therefore start on a 64-byte boundary.
  const auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  blocks::RegModify(*regConfig_, block_ + key::kOutDmaAddress, key::kAddressKeep,
                    low & ~key::kAddressKeep);
  return 0;
}

int CISPVisionDetKeyDrvWexa::ParedGridEnable(bool on) {
  blocks::FieldWrite(*regConfig_, block_ + key::kControl, key::kParedGrid, on);
  return 0;
}

// Sets the grid's start, size and cell counts but does not switch it on; ParedGridEnable does that
// through the control word. The counts have seven bits each, so 16 columns and 12 rows give
// 0x0C10.
int CISPVisionDetKeyDrvWexa::ParedGridRegionSet(uint16_t startX, uint16_t startY, uint16_t width,
                                                uint16_t height, uint16_t columns, uint16_t rows) {
  blocks::RegModify(*regConfig_, block_ + key::kGridStart,
                    ~(key::kStartX11.Mask() | key::kStartY12.Mask()),
                    key::kStartX11(startX) | key::kStartY12(startY));
  blocks::RegModify(*regConfig_, block_ + key::kGridSize,
                    ~(key::kGridWidth12.Mask() | key::kGridHeight13.Mask()),
                    key::kGridWidth12(width) | key::kGridHeight13(height));
  blocks::RegModify(*regConfig_, block_ + key::kGridCells,
                    ~(key::kColumns7.Mask() | key::kRows7.Mask()),
                    key::kColumns7(columns) | key::kRows7(rows));
  return 0;
}

}  // namespace irisk
