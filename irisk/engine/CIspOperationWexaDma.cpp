// The DMA set-up that the kinds of operation share.

#include "base/arithmetic.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspOperationIndexedWexa.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint64_t kLineAlignment = 64;
/// The DMA format codes of the callers' formats 0 to 7; any other is code 0.
constexpr uint32_t kIndexedFormats[8] = {20, 16, 21, 17, 4, 3, 2, 1};
/// The largest code that these DMAs take: code 0 has 1-byte pixels, codes 1 to 4 2-byte ones.
constexpr uint32_t kLargestFormat = 4;
constexpr uint32_t kDmaWidthLimit = 0xFFFF;

}  // namespace

// Each disable call stands before the `&&`, so it still runs after an earlier one has failed, and
// a failure is kept in the answer.
bool CIspOperationWexa::DmasDisable(CISPLogicalDMAManagerWexa& manager) const {
  bool made = true;
  if (dataSource_ < kDataSourceCount) {
    made = manager.DisableAllDMABySource(static_cast<eDataSource>(dataSource_));
  }
  for (uint32_t n = 0; n < sectionCount_; ++n) {
    made = manager.DisableAllDMABySection(sections_[n]) && made;
  }
  return made;
}

bool CIspOperationWexa::DmaProgram(CISPLogicalDMAManagerWexa& manager, uint32_t id,
                                   const _sBufferInfo* buffer, uint32_t format, uint32_t pack,
                                   uint64_t address, int32_t x) {
  CISPLogicalDMAWexa* dma = manager.GetDma(static_cast<_eISPHWWexaDMAId>(id), 0);
  if (dma == nullptr) {
    return false;
  }
  // An absent buffer is a normal request to switch the DMA off, so it succeeds; only a DMA that
  // could not be obtained gives false.
  if (buffer == nullptr || buffer->valid == 0) {
    dma->SetEnable(false);
    return true;
  }
  sCISPLogicalDMASettings& settings = dma->Settings();
  // The width is cut to 16 bits here, which is why DmaProgramIndexed refuses wider lines
  // beforehand.
  settings.width = static_cast<uint16_t>(buffer->width);
  settings.height = static_cast<uint16_t>(buffer->height);
  settings.stride = buffer->stride;
  settings.pixelFormat = format;
  settings.formatBit16 = pack;
  settings.address = address;
  settings.offset[0] = x;
  settings.offset[1] = 0;
  settings.misc4 = 0;
  settings.misc16 = 0;
  settings.repeatCount = 1;
  dma->SetEnable(true);
  return true;
}

// The callers' formats and starts come from host lists: one that the DMA cannot take is refused
// here, where the hardware would otherwise be programmed with it.
bool CIspOperationWexa::DmaProgramIndexed(CISPLogicalDMAManagerWexa& manager, uint32_t id,
                                          const _sBufferInfo* buffer, eLine line) const {
  if (buffer == nullptr || buffer->valid == 0) {
    return DmaProgram(manager, id, nullptr, 0, 0, 0, 0);
  }
  // Formats 0 to 3 map to codes above kLargestFormat and are refused below; 4 to 7 give the codes
  // 4 to 1, and 8 or more becomes code 0 with one-byte pixels.
  const uint32_t format = buffer->format < 8 ? kIndexedFormats[buffer->format] : 0;
  // The DMA starts on the boundary and skips the remainder as whole pixels. With two-byte pixels,
  // 0x1046 gives base 0x1040, a remainder of 6 and x = 3; 0x1045 leaves 5 and is refused.
  const uint64_t base = buffer->address & ~(kLineAlignment - 1);
  const uint32_t pixel = format == 0 ? 1 : 2;
  const uint64_t leftOver = buffer->address - base;
  // The product is taken in 64 bits so that a large width and height cannot wrap to a small value
  // and pass the limit.
  const uint64_t lineWidth = uint64_t{buffer->width} * buffer->height;
  const bool tooWide =
      line != eLine::kAsIs ? lineWidth > kDmaWidthLimit : buffer->width > kDmaWidthLimit;
  if (format > kLargestFormat || leftOver % pixel != 0 || tooWide) {
    VRM_ERROR("%s: DMA %u refused: format %u, start 0x%llx, %u x %u\n", Name(), id, buffer->format,
              static_cast<unsigned long long>(buffer->address), buffer->width, buffer->height);
    static_cast<void>(DmaProgram(manager, id, nullptr, 0, 0, 0, 0));
    return false;
  }
  if (line == eLine::kAsIs) {
    return DmaProgram(manager, id, buffer, format, 1, base, static_cast<int32_t>(leftOver / pixel));
  }
  // The change to one line is made on a copy, so the caller's buffer keeps its shape. A buffer of
  // 100 x 30 becomes 3000 x 1 with a stride of 3008; its length is then 3000, or 752 for the
  // quarter stride.
  _sBufferInfo single = *buffer;
  single.width = static_cast<uint32_t>(lineWidth);
  single.height = 1;
  single.stride = static_cast<uint32_t>(base::AlignUp(lineWidth, kLineAlignment));
  if (!DmaProgram(manager, id, &single, format, 1, base, static_cast<int32_t>(leftOver / pixel))) {
    return false;
  }
  // DmaProgram does not set the length, so it is added afterwards. The DMA is not tested for null
  // again because DmaProgram has just obtained the same one.
  manager.GetDma(static_cast<_eISPHWWexaDMAId>(id), 0)->Settings().length =
      line == eLine::kLengthIsProduct ? single.width : single.stride / 4;
  return true;
}

bool CIspOperationIndexedWexa::DmasProgramIndexed(CISPLogicalDMAManagerWexa& manager,
                                                  std::span<const uint32_t> dmas,
                                                  _sBufferInfo** buffers, uint32_t count,
                                                  uint32_t lineSlot, eLine line) const {
  // Disabling comes first, since afterwards it would switch off the DMAs that the loop programs.
  bool accepted = DmasDisable(manager);
  for (uint32_t n = 0; n < dmas.size(); ++n) {
    // A DMA without a buffer in the list gets null and is left disabled. A refusal does not end
    // the loop, so the remaining DMAs are still set up.
    const _sBufferInfo* buffer = n < count ? buffers[n] : nullptr;
    accepted = DmaProgramIndexed(manager, dmas[n], buffer, n == lineSlot ? line : eLine::kAsIs) &&
               accepted;
  }
  return accepted;
}

void CIspOperationIndexedWexa::Refused() const { VRM_ERROR("%s: the pass is not run\n", Name()); }

}  // namespace irisk
