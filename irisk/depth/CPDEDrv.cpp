// The depth engine's driver: configurations carried into the engine by one PIO DMA transfer,
// the per-frame DMA channels programmed directly, and the read-backs of status and geometry.
//
// Every write channel is compared with the buffer it writes before it is enabled: the sizes that
// the engine writes come from the register image, which the host's calibration and output sizes
// shape, while the buffers are fixed. A channel that would write past its buffer stays off.

#include "irisk/depth/CPDEDrv.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "base/arithmetic.h"
#include "base/registers.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/engine/CIspHwResourceService.h"
#include "irisk/engine/CPIODMA.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using drusa::kOutputControl1;
using drusa::kReadChannel0Size;
using drusa::kReadDescriptor0Size;
using drusa::kRgRoi0X;
using drusa::kRgRoi0Y;

constexpr uint32_t kSharedTag = 0x4D495343;      // "CSIM"
constexpr uint32_t kHwResourceTag = 0x50444546;  // "FEDP" in memory order
constexpr int kPioWaitTicks = 100;               // a copy of 25,852 bytes takes far less
constexpr uint32_t kPacketWords = 4;

// Read channels: address and stride registers, 0 where the channel has none.
struct sRmaRegisters {
  uint32_t address;
  uint32_t stride;
};
constexpr sRmaRegisters kRma[] = {
    {0x1E050, 0x1E054}, {0x1E078, 0x1E07C}, {0x1E0C8, 0}, {0x1E0F0, 0}, {0x1E118, 0}};

constexpr uint32_t kGoRead0 = 0x3C;
constexpr uint32_t kGoRead1 = 0x40;
constexpr uint32_t kGoRead2To4[] = {0x48, 0x4C, 0x50};
constexpr uint32_t kGoGdr = 0x22CA8;

constexpr uint32_t kWmaEnable0 = 0x1A000;
constexpr uint32_t kWmaEnable1 = 0x1A080;
constexpr uint32_t kWmaEnableClear[] = {0x1A000, 0x1A080, 0x1A084, 0x1A088};
constexpr uint32_t kWma3Tiled = 0x1A030;
constexpr uint32_t kWmaCounter0 = 0x1A0D4;
constexpr uint32_t kSizeA = 0x19008;
constexpr uint32_t kSizeB = 0x90B8;

constexpr uint32_t kRmaDone[] = {0x2C, 0x22C3C, 0x22C44};
// The last three are the done registers of kRmaDone, so DMAResetStatus also wipes what
// StoreRMADoneStatus reads: the status must be stored before it is reset.
constexpr uint32_t kStatusCleared[] = {0x1A0AC, 0x1A0B4, 0x23038, 0x2C, 0x22C3C, 0x22C44};

constexpr uint32_t kPsbDepthBin0 = 0x8050;
constexpr uint32_t kSplitPdOffset = 0x90CC;
constexpr uint32_t kInputControl = 0x1000;
constexpr uint32_t kReadSize1 = 0xC4;
constexpr uint32_t kInputFormat = 0x74;

// Write channels' register blocks; 0 for a channel that cannot be programmed.
constexpr uint32_t kWmaBlock[kWmaChannels] = {0x1F074, 0x1F040, 0,       0x1F0D8, 0,
                                              0x1F140, 0,       0,       0x1F1D0, 0x1F200,
                                              0x1F230, 0,       0x1F290, 0x1F2C0, 0x1F2F0};
// Channel 4 has a block here but none in kWmaBlock: its buffer can be exchanged by
// setMemForOutputTileWma, while its stride and size come from the register image.
constexpr uint32_t kTileBlock[] = {0x1F074, 0x1F040, 0, 0x1F0D8, 0x1F10C};
// Every write channel's block, the ones that cannot be programmed too: a register image may
// enable them.
constexpr uint32_t kWmaDescriptor[kWmaChannels] = {0x1F074, 0x1F040, 0x1F0A8, 0x1F0D8, 0x1F10C,
                                                   0x1F140, 0x1F170, 0x1F1A0, 0x1F1D0, 0x1F200,
                                                   0x1F230, 0x1F260, 0x1F290, 0x1F2C0, 0x1F2F0};
constexpr uint32_t kBlockEnable = 0x00;
constexpr uint32_t kBlockAddress = 0x14;
constexpr uint32_t kBlockStride = 0x18;
constexpr uint32_t kBlockSize = 0x20;

constexpr base::Field kLinearWidth{.shift = 0, .width = 14};
constexpr base::Field kLinearHeight{.shift = 16, .width = 11};
constexpr base::Field kTiledHeight{.shift = 16, .width = 12};
// The width field has 14 bits, so one list holds at most 16383 points.
constexpr uint32_t kWma5MaxPoints = (1u << 14) - 1;
constexpr uint32_t kWma5HeaderBytes = 64;

constexpr uint32_t kGdrRma[] = {0x220A0, 0x22118, 0x22140, 0x22050, 0x220C8, 0x22078, 0x220F0,
                                0x22168, 0x22190, 0x221B8, 0x221E0, 0x22208, 0x22230, 0x22258};
constexpr uint32_t kGdrWma[] = {0x22484, 0x224B4, 0x224E4, 0x22514,
                                0x22544, 0x22574, 0x225A4, 0x22454};

// A channel descriptor: its first word (enable in bit 0) and where its stride and its line count
// (bits 29..16) lie from there. A read descriptor begins 0x10 before its address word, a write
// one (a write channel's block) 0x14 before it.
constexpr base::Field kDescriptorLines{.shift = 16, .width = 14};
// A write channel's line, the size word's bits 13..0, counts 16-bit values; on channel 5 it
// counts 8-byte points.
constexpr base::Field kDescriptorWidth{.shift = 0, .width = 14};
constexpr uint32_t kValueBytes = 2;
constexpr uint32_t kPointBytes = 8;

// Address word 0x1E050 gives a descriptor that starts at 0x1E040, with its stride at 0x1E054 and
// its size at 0x1E05C.
constexpr CPDEDrv::sDescriptor ReadDescriptor(uint32_t addressWord) {
  return {addressWord - 0x10, 0x14, 0x1C};
}
constexpr CPDEDrv::sDescriptor WriteDescriptor(uint32_t block) { return {block, 0x18, 0x20}; }

// The live words that a PIO copy keeps: words 1 and 2 of every DMA channel block.
constexpr uint32_t kPreservedBlocks[] = {0x1E040, 0x1E068, 0x1E0B8, 0x1E0E0, 0x1E108, 0x1F040,
                                         0x1F074, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x1F140, 0x1F170,
                                         0x1F1A0, 0x1F1D0, 0x1F200, 0x1F230, 0x1F260, 0x1F290,
                                         0x1F2C0, 0x1F2F0, 0x22090, 0x22500};

// Buffers are addressed in units of 64 bytes: the low six bits of an address are cut off, so a
// start that is not aligned would silently move down.
constexpr uint32_t kAddressBits = ~uint32_t{0x3F};
constexpr uint32_t kStrideBits = 0x3FFFFFC0;

struct sSize {
  uint32_t width;
  uint32_t height;
};
// The fields hold the size less one, in ten bits each: 0x027F01DF is 480 wide and 640 high.
constexpr sSize SizeOf(uint32_t word) { return {(word & 0x3FF) + 1, ((word >> 16) & 0x3FF) + 1}; }

// The (type, preset) table of the engine configurations.
enum class eCrop : uint8_t { kNone, kDefaultOrScaled, kGivenSize };
// kBuilt makes the image anew and copies it to the engine, kCached may copy one kept from before,
// and kNotCopied makes the image but leaves the engine as it is.
enum class eImage : uint8_t { kBuilt, kCached, kNotCopied };
constexpr uint8_t kKeepScale = 0xFF;
constexpr uint8_t kNoPreset = 0xFF;
struct sTypeRow {
  uint8_t preset;  // kNoPreset: the configuration stays as it is
  uint8_t variantPreset;
  uint8_t cropScale;
  eCrop crop;
  eImage image;
};
// Rows are found by position, so a row must stay at its type's number. Type 0 takes preset 1, or
// 17 for variants 1 and 2; types 7 to 11 have no preset and build from whatever configuration
// stands.
constexpr sTypeRow kTypes[kRegsNone] = {
    /* 0 */ {1, 17, 1, eCrop::kNone, eImage::kBuilt},
    /* 1 */ {10, 10, 0, eCrop::kNone, eImage::kBuilt},
    /* 2 */ {2, 2, 1, eCrop::kNone, eImage::kBuilt},
    /* 3 */ {8, 8, 0, eCrop::kDefaultOrScaled, eImage::kBuilt},
    /* 4 */ {0, 16, 1, eCrop::kNone, eImage::kBuilt},
    /* 5 */ {9, 9, 0, eCrop::kNone, eImage::kBuilt},
    /* 6 */ {7, 7, 0, eCrop::kDefaultOrScaled, eImage::kBuilt},
    /* 7 */ {kNoPreset, kNoPreset, kKeepScale, eCrop::kNone, eImage::kBuilt},
    /* 8 */ {kNoPreset, kNoPreset, kKeepScale, eCrop::kNone, eImage::kBuilt},
    /* 9 */ {kNoPreset, kNoPreset, kKeepScale, eCrop::kNone, eImage::kBuilt},
    /* 10 */ {kNoPreset, kNoPreset, kKeepScale, eCrop::kNone, eImage::kBuilt},
    /* 11 */ {kNoPreset, kNoPreset, kKeepScale, eCrop::kNone, eImage::kBuilt},
    /* 12 */ {14, 14, kKeepScale, eCrop::kGivenSize, eImage::kBuilt},
    /* 13 */ {11, 11, kKeepScale, eCrop::kDefaultOrScaled, eImage::kCached},
    /* 14 */ {12, 12, 0, eCrop::kDefaultOrScaled, eImage::kBuilt},
    /* 15 */ {13, 13, 0, eCrop::kDefaultOrScaled, eImage::kBuilt},
    /* 16 */ {20, 20, kKeepScale, eCrop::kNone, eImage::kNotCopied},
    /* 17 */ {27, 27, 0, eCrop::kNone, eImage::kBuilt},
    /* 18 */ {28, 28, 0, eCrop::kNone, eImage::kBuilt},
    /* 19 */ {21, 21, 0, eCrop::kNone, eImage::kCached},
    /* 20 */ {22, 22, 0, eCrop::kNone, eImage::kBuilt},
    /* 21 */ {23, 23, 0, eCrop::kNone, eImage::kCached},
    /* 22 */ {24, 24, 0, eCrop::kNone, eImage::kCached},
    /* 23 */ {25, 25, 0, eCrop::kNone, eImage::kBuilt},
    /* 24 */ {26, 26, 0, eCrop::kNone, eImage::kCached},
    /* 25 */ {29, 29, 0, eCrop::kNone, eImage::kBuilt},
    /* 26 */ {30, 30, 0, eCrop::kNone, eImage::kBuilt},
    /* 27 */ {31, 31, 0, eCrop::kNone, eImage::kBuilt},
};
constexpr uint8_t kPresetWideRearPortrait = 15;

// The result can be passed in as the start of the next call, which chains several pieces of data
// into one key.
uint64_t Fnv1a(const void* data, size_t bytes, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    hash = (hash ^ p[i]) * 0x100000001B3ull;
  }
  return hash;
}

}  // namespace

CPDEDrv::CPDEDrv(const char* name, vrm::CObject* parent, uint64_t registerWindow)
    : CDeviceDriver(name, parent, registerWindow), regBase(registerWindow) {
  regsUpdate = new RegsUpdate();
  // A first configuration is loaded here because the types without a preset build from depthCfg as
  // it stands.
  std::memcpy(&depthCfg, RegsUpdate::GetDepthConfigPreset(kDepthPresetProjectorScaled),
              sizeof depthCfg);
  // One 16-byte packet per sent range. If the allocation fails the pointer is null, and
  // CopyToRegsPIODMA refuses to copy.
  pioPackets = static_cast<uint8_t*>(allocateAligneddMem(kDrusaSentRangeCount * 16, 64));
  // The completion gets this token and not the driver itself, so that a late one can find out that
  // the driver is gone.
  pioToken = new sPioToken{this};
  Reset();
  if (CIspHwResourceService::instance != nullptr) {
    hwResourceService = static_cast<CIspHwResourceServiceWexa*>(CIspHwResourceService::instance);
    hwUserIndex = hwResourceService->RegisterOneUser(
        {.tag = kHwResourceTag, .notification = 0, .signal = 0, .interruptBuffer = nullptr});
  }
}

CPDEDrv::~CPDEDrv() {
  // A copy given up on may still end. Its completion must not reach a driver that is gone, and
  // the PIO DMA may still be reading its packets and the register image: those stay, with the
  // token, for good.
  if (pioOutstanding && !pioDoneSem.Wait(kPioWaitTicks)) {
    VRM_ERROR("driver removed with a register image copy outstanding: its memory is kept\n");
    // Clearing the driver comes first: from here on a late completion finds null and signals
    // nobody. The image and the packets then change owner, and the token joins a list that keeps
    // them reachable.
    pioToken->driver.store(nullptr);
    pioToken->image = std::exchange(regsUpdate, nullptr);
    pioToken->packets = std::exchange(pioPackets, nullptr);
    pioToken->next = keptTokens;
    keptTokens = std::exchange(pioToken, nullptr);
  }
  // After the branch above these pointers are null, and deleting or freeing them does nothing;
  // otherwise the driver still owns them and they go here.
  delete std::exchange(pioToken, nullptr);
  delete std::exchange(regsUpdate, nullptr);
  if (hwResourceService != nullptr) {
    hwResourceService->UnRegisterOneUser(hwUserIndex);
  }
  aligned_free(std::exchange(pioPackets, nullptr));
}

int CPDEDrv::Reset() { return 0; }

int CPDEDrv::Standby(bool /*enter*/) { return 0; }

uint32_t CPDEDrv::Read(uint32_t offset) const {
  return base::RegisterBlock(regBase).Read(base::Register32{offset});
}

void CPDEDrv::Write(uint32_t offset, uint32_t value) const {
  base::RegisterBlock(regBase).Write(base::Register32{offset}, value);
}

// Over-allocates, aligns, and stores the block's own address in the 8 bytes before the returned
// pointer. With alignment 64 and a block at 0x1000 the result is 0x1040 and the address lies at
// 0x1038. The alignment must be a power of two for the mask to work; otherwise, or without memory,
// the result is null. The result must go back through aligned_free, not the allocator's Free.
void* CPDEDrv::allocateAligneddMem(unsigned long size, unsigned long alignment) {
  vrm::CSharedMemory* memory = vrm::CSharedMemory::instance;
  if (memory == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) {
    return nullptr;
  }
  void* block = memory->Malloc(size + alignment + 8, kSharedTag, nullptr, nullptr,
                               vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__);
  if (block == nullptr) {
    return nullptr;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t aligned = (start + 8 + alignment) & ~(uintptr_t{alignment} - 1);
  std::memcpy(reinterpret_cast<void*>(aligned - 8), &block, sizeof block);
  return reinterpret_cast<void*>(aligned);
}

void CPDEDrv::aligned_free(void* block) {
  if (block == nullptr || vrm::CSharedMemory::instance == nullptr) {
    return;
  }
  void* start = nullptr;
  std::memcpy(&start, static_cast<uint8_t*>(block) - 8, sizeof start);
  vrm::CSharedMemory::instance->Free(start);
}

void CPDEDrv::KeepCachesFor(const sCIspCmdChDrusaCalibration& calibration, unsigned variant,
                            unsigned width, unsigned height, bool defaultCrop, short cropSrcWidth,
                            short cropSrcHeight) {
  // Everything that shapes a cached image: the calibration's bytes, the request and the modes.
  uint64_t key = Fnv1a(&calibration, sizeof calibration, 0xCBF29CE484222325ull);
  const uint32_t request[] = {variant,
                              width,
                              height,
                              defaultCrop ? 1u : 0u,
                              static_cast<uint16_t>(cropSrcWidth),
                              static_cast<uint16_t>(cropSrcHeight)};
  key = Fnv1a(request, sizeof request, key);
  key = Fnv1a(&modes, sizeof modes, key);
  // The cached images share one key, so a change in any ingredient empties them all, not just the
  // preset asked for. Returning to an earlier request therefore builds again.
  if (key != cacheKey) {
    regsUpdate->InvalidateCaches();
    cacheKey = key;
  }
}

void CPDEDrv::ApplyCropRule(unsigned width, unsigned height, bool useSource, short sourceWidth,
                            short sourceHeight) {
  depthCfg.scaledCamWidth = width;
  depthCfg.scaledCamHeight = height;
  if (useSource) {
    // The source sizes are 16-bit cuts of the metadata's words and may come out negative.
    depthCfg.cropWidth = base::SaturatingCast<uint16_t>(static_cast<float>(sourceWidth) / 2.1f);
    depthCfg.cropHeight = base::SaturatingCast<uint16_t>(static_cast<float>(sourceHeight) / 2.1f);
    return;
  }
  depthCfg.cropWidth = 1920;
  // This ratio is height over width: 480 by 640 gives 1.33 and a crop height of 1440, 360 by 640
  // gives 1.78 and 1080. A width of 0 counts as ratio 0 and takes 1440.
  const float aspect = width == 0 ? 0.0f : static_cast<float>(height) / static_cast<float>(width);
  depthCfg.cropHeight = aspect < 1.5f ? 1440 : 1080;
}

// Chooses a preset by type, fits crop and output sizes to the request, then builds the register
// image or takes it from the cache, and copies it to the engine. Returns 0, the builder's error,
// or kCopyFailed. The steps share depthCfg, which keeps its last contents for the next call.
unsigned CPDEDrv::PrepareCfgWexa(const sCIspCmdChDrusaCalibration& calibration, eCPDERegsType type,
                                 unsigned variant, unsigned width, unsigned height,
                                 bool defaultCrop, short /*s1*/, short /*s2*/, short cropSrcWidth,
                                 short cropSrcHeight, bool buildAndCache) {
  // A type outside the table has no row: it is treated like a row without a preset and builds from
  // the current configuration.
  const sTypeRow* row = type < kRegsNone ? &kTypes[type] : nullptr;
  bool fromCache = false;
  eImage image = eImage::kBuilt;
  if (row != nullptr && row->preset != kNoPreset) {
    uint8_t preset = variant == 1 || variant == 2 ? row->variantPreset : row->preset;
    if (row->crop == eCrop::kGivenSize) {
      const float aspect =
          height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
      // Here the ratio is width over height: 640 by 360 gives 1.78 and takes the wide preset, 640
      // by 480 gives 1.33 and keeps the row's own.
      preset = aspect > 1.5f ? kPresetWideRearPortrait : preset;
    }
    // This replaces the whole configuration, so the adjustments to scale, crop, output size and
    // variant have to follow it.
    std::memcpy(&depthCfg, RegsUpdate::GetDepthConfigPreset(static_cast<DepthCfgPreset>(preset)),
                sizeof depthCfg);
    if (row->cropScale != kKeepScale) {
      depthCfg.outputCropScale = row->cropScale;
    }
    image = row->image;
    if (row->crop == eCrop::kDefaultOrScaled) {
      ApplyCropRule(width, height, cropSrcWidth != 0 && cropSrcHeight != 0 && !defaultCrop,
                    cropSrcWidth, cropSrcHeight);
    } else if (row->crop == eCrop::kGivenSize) {
      depthCfg.cropWidth = static_cast<uint16_t>(width);
      depthCfg.cropHeight = static_cast<uint16_t>(height);
      depthCfg.scaledCamWidth = width;
      depthCfg.scaledCamHeight = height;
    }
  }
  // Read back from the configuration and not from the row, because types without a preset need the
  // key of the image they build too.
  const auto preset = static_cast<DepthCfgPreset>(depthCfg.preset);
  unsigned outWidth = width;
  unsigned outHeight = height;
  // A preset with a crop mode overrides the requested output: a wide request such as 640 by 360
  // becomes 360 by 640, and others 480 by 640. The request's own size survives as the scaled
  // camera size.
  if (depthCfg.cropMode != 0) {
    depthCfg.cropWidth = 1471;
    depthCfg.cropHeight = 1103;
    depthCfg.scaledCamWidth = width;
    depthCfg.scaledCamHeight = height;
    const float aspect =
        height == 0 ? 0.0f : static_cast<float>(width) / static_cast<float>(height);
    outWidth = aspect > 1.5f ? 360 : 480;
    outHeight = 640;
  }
  depthCfg.outWidth = static_cast<uint16_t>(outWidth);
  depthCfg.outHeight = static_cast<uint16_t>(outHeight);
  if (variant == 1 || variant == 2) {
    depthCfg.rgAltRamp = 1;
    depthCfg.inputOffset = variant == 1 ? -0.25 : 0.25;
  }

  if (image == eImage::kCached) {
    KeepCachesFor(calibration, variant, width, height, defaultCrop, cropSrcWidth, cropSrcHeight);
    // A cache that holds no image of this preset (or one built from something else, which the
    // key has emptied) is a miss: the image is built and kept after all.
    fromCache = !buildAndCache && regsUpdate->GetRegisters(preset, true) != nullptr;
    buildAndCache = !fromCache;
  }
  unsigned result = 0;
  // A failed build returns before the cache and the copy, so neither the cache nor the engine
  // receives a bad image.
  if (!fromCache) {
    result = static_cast<unsigned>(regsUpdate->CreateRegistersList(calibration, depthCfg));
    if (result != 0) {
      VRM_ERROR("register build of type %u (preset %u) failed: %d\n", static_cast<unsigned>(type),
                static_cast<unsigned>(preset), static_cast<int>(result));
      return result;
    }
    if (buildAndCache) {
      regsUpdate->CopyToCache(preset);
    }
  }
  if (image != eImage::kNotCopied && CopyToRegsPIODMA(regBase, preset, fromCache) != 0) {
    return static_cast<unsigned>(kCopyFailed);
  }
  return result;
}

// Passes false for buildAndCache, so a cached image is used whenever the key still matches;
// PrepareCfgWexa with true forces a rebuild.
unsigned CPDEDrv::PrepareCfg(const sCIspCmdChDrusaCalibration& calibration, eCPDERegsType type,
                             unsigned variant, unsigned width, unsigned height, bool defaultCrop,
                             short /*s1*/, short /*s2*/, short cropSrcWidth, short cropSrcHeight) {
  return PrepareCfgWexa(calibration, type, variant, width, height, defaultCrop, 0, 0, cropSrcWidth,
                        cropSrcHeight, false);
}

// Re-targets the image that is already in use to another output size and crop, writing just the
// partial ranges instead of a whole image. Two projector types return 0 with nothing changed;
// types up to kRegsPortrait reload their preset first, and later ones keep the current
// configuration.
unsigned CPDEDrv::SetDepthScaleCrop(const sCIspCmdChDrusaCalibration& calibration,
                                    eCPDERegsType type, unsigned width, unsigned height,
                                    bool cropValid, short cropStartX, short cropStartY,
                                    short cropEndX, short cropEndY) {
  if (type == kRegsProjectorSwappedScaled || type == kRegsProjectorSwapped) {
    return 0;
  }
  if (type <= kRegsPortrait) {
    static constexpr uint8_t kPreset[] = {1, 0, 2, 8, 0, 0, 7};
    std::memcpy(&depthCfg,
                RegsUpdate::GetDepthConfigPreset(static_cast<DepthCfgPreset>(kPreset[type])),
                sizeof depthCfg);
    const bool scaled = type == kRegsPortraitScaled || type == kRegsPortrait;
    depthCfg.outputCropScale = scaled ? 0 : 1;
    depthCfg.outWidth = static_cast<uint16_t>(width);
    depthCfg.outHeight = static_cast<uint16_t>(height);
    if (scaled) {
      // Without a valid crop the end coordinates serve as the source size for the crop rule; with
      // a valid crop, or with either at 0, the default crop of width 1920 applies.
      ApplyCropRule(width, height, cropEndX != 0 && cropEndY != 0 && !cropValid, cropEndX,
                    cropEndY);
    }
  } else {
    depthCfg.outWidth = static_cast<uint16_t>(width);
    depthCfg.outHeight = static_cast<uint16_t>(height);
  }
  depthCfg.cropStartX = cropStartX;
  depthCfg.cropEndX = static_cast<uint16_t>(cropEndX);
  depthCfg.cropStartY = cropStartY;
  depthCfg.cropEndY = static_cast<uint16_t>(cropEndY);
  depthCfg.cropValid = cropValid ? 1 : 0;
  // Only the image in the engine is re-targeted: a cached image keeps the output size and crop
  // it was built and keyed for.
  const int result = regsUpdate->UpdateRegistersForTargetCamera(calibration, depthCfg);
  if (result == 0) {
    // Word by word through the register window, as every other write to the engine.
    const drusaRegs_t& image = regsUpdate->Impl().Working();
    // Reached after a successful update only, so a failure leaves the engine's registers alone.
    for (const sDrusaRange& range : kDrusaPartialRanges) {
      for (uint32_t o = range.offset; o < range.offset + range.bytes; o += 4) {
        Write(o, image.At(o));
      }
    }
  }
  return static_cast<unsigned>(result);
}

bool CPDEDrv::SetSplitPDMode(unsigned width, unsigned height, unsigned stride64, bool /*ignored*/,
                             unsigned drTop0, unsigned drTop1, bool everySecondLine) {
  const auto mode = everySecondLine ? RegsUpdate::kEverySecondLine : RegsUpdate::kEveryFourthLine;
  regsUpdate->SetSplitPDMode(width, height, stride64, mode, drTop0, drTop1);
  // The modes are recorded because they are part of the cache key: an image built under another
  // split setting is then not reused. They stay recorded even if the copy below fails.
  modes.splitWidth = width;
  modes.splitHeight = height;
  modes.splitStride64 = stride64;
  modes.splitMode = static_cast<uint32_t>(mode);
  modes.splitDrTop0 = drTop0;
  modes.splitDrTop1 = drTop1;
  return CopyToRegsPIODMA(regBase, kDepthPresetSplitPd, false) == 0;
}

// Looks the pair of format and packing up in a table. Format 1 appears twice, packed and unpacked,
// with the same mode 10 but a different flag. An unknown pair returns false and changes neither
// the builder nor the recorded modes.
bool CPDEDrv::SetInputFormat(unsigned pixelFormat, unsigned packing, unsigned stride) {
  struct sFormat {
    unsigned pixelFormat, packing;
    int mode;
    bool flag;
  };
  static constexpr sFormat kFormats[] = {
      {3, 1, 14, false}, {1, 1, 10, false}, {15, 1, 12, false}, {1, 0, 10, true}};
  for (const sFormat& format : kFormats) {
    if (format.pixelFormat == pixelFormat && format.packing == packing) {
      regsUpdate->SetPackMode(format.mode, format.flag, false, static_cast<int>(stride));
      modes.packMode = format.mode;
      modes.unpacked = format.flag ? 1 : 0;
      modes.stride = stride;
      return true;
    }
  }
  return false;
}

// Writes no register itself. The recorded mode changes the cache key, so the next cached type
// drops images built under the other setting; SetBitExact works the same way.
void CPDEDrv::SetOutputFormatFP16(bool on) {
  regsUpdate->SetFp16(on);
  modes.fp16 = on ? 1 : 0;
}

void CPDEDrv::SetBitExact(bool on) {
  regsUpdate->SetPCEBitExactMode(on);
  modes.bitExact = on ? 1 : 0;
}

void CPDEDrv::PrepareToDMACopy(uint64_t registerWindow, drusaRegs_t& image) {
  const base::RegisterBlock live(registerWindow);
  for (uint32_t block : kPreservedBlocks) {
    image.At(block + 4) = live.Read(base::Register32{block + 4});
    image.At(block + 8) = live.Read(base::Register32{block + 8});
  }
}

// Sends one image to the engine as a list of packets, one per sent range, and waits for the end. A
// nonzero result means that the new image is not known to be in the engine, and the channels'
// buffers may already be forgotten.
int CPDEDrv::CopyToRegsPIODMA(uint64_t registerWindow, DepthCfgPreset preset, bool fromCache) {
  drusaRegs_t* image = regsUpdate->GetRegisters(preset, fromCache);
  if (image == nullptr) {
    VRM_ERROR("no good register image of preset %u to copy\n", static_cast<unsigned>(preset));
    return kCopyFailed;
  }
  CPIODMA* pio = CPIODMA::pInstance2;
  if (pio == nullptr || pioPackets == nullptr) {
    VRM_ERROR("no PIO DMA to copy the register image\n");
    return kCopyFailed;
  }
  // A copy that did not end in its time may still end, and the PIO DMA would hold the next one
  // behind it for as long as it takes: the engine takes no new image until it has ended.
  if (pioOutstanding) {
    if (!pioDoneSem.Wait(kPioWaitTicks)) {
      VRM_ERROR("the register image copy before has not ended: preset %u not copied\n",
                static_cast<unsigned>(preset));
      return kCopyFailed;
    }
    pioOutstanding = false;
  }
  // The image carries its own channel addresses: no buffer given before stands behind them.
  ForgetBuffers();
  // The order matters: the live words go into the image first and the ranges are cleaned from the
  // cache after, or the DMA could read memory that lacks those words.
  PrepareToDMACopy(registerWindow, *image);
  DrusaCleanSentRanges(*image);
  auto* packets = reinterpret_cast<PIODMA_Generic_PacketHeader_u*>(pioPackets);
  for (size_t i = 0; i < kDrusaSentRangeCount; ++i) {
    const sDrusaRange& range = kDrusaSentRanges[i];
    // The destination is counted from the start of the ISP's register space, so the window's place
    // in it is added to the range's own offset.
    CPIODMA::GeneratebackGenericPIO(
        &packets[i], true, true, false, true, CPIODMA::BusAddress(&image->At(range.offset)),
        registerWindow - kIspRegisterSpace + range.offset, range.bytes, CPIODMA::kBase1);
  }
  // The DMA reads the packets from memory, so they must leave the data cache before the transfer
  // is started.
  vrm::WriteBackDataCacheRange(pioPackets, kDrusaSentRangeCount * 16);
  // Cleared before the start, not after: an old signal would end the wait below at once, and a
  // clear after the start could erase the signal of a quick transfer.
  pioDoneSem.Clear();
  if (pio->UpdatePIO(CPIODMA::BusAddress(pioPackets),
                     static_cast<uint32_t>(kDrusaSentRangeCount * kPacketWords), pioToken,
                     &CPDEDrv::PCEPIOCompleteCmd, true) != 0) {
    VRM_ERROR("the PIO DMA refused the register image\n");
    return kCopyFailed;
  }
  if (!pioDoneSem.Wait(kPioWaitTicks)) {
    VRM_ERROR("the register image copy did not end within %d ms\n", kPioWaitTicks);
    // The memory may still be read by the DMA, so this flag makes the next copy, and the
    // destructor, wait for the late completion before they touch it.
    pioOutstanding = true;
    return kCopyFailed;
  }
  return 0;
}

void CPDEDrv::PCEPIOCompleteCmd(void* token) {
  if (CPDEDrv* driver = static_cast<sPioToken*>(token)->driver.load(); driver != nullptr) {
    driver->pioDoneSem.Signal();
  }
}

void CPDEDrv::SetShiftParams() { shiftParams = regsUpdate->getShiftParams(); }

void CPDEDrv::GetNormalizedDxToCanoncialDisparity(double* offset, double* gain) {
  regsUpdate->GetNormalizedDxToCanoncialDisparity(offset, gain);
}

void CPDEDrv::InvalidateCaches() { regsUpdate->InvalidateCaches(); }

// Read channels.

void CPDEDrv::SetRMAChannel(ePDERMACh channel, uint64_t address, unsigned length,
                            unsigned lineBytes) {
  if (channel < std::size(kRma)) {
    Write(kRma[channel].address, static_cast<uint32_t>(address) & kAddressBits);
    // The length and line size are not programmed; they are kept for PassChannelsHold. A line size
    // of 0 makes the last line count as a whole stride.
    rmaLength[channel] = length;
    rmaLineBytes[channel] = lineBytes;
  }
}

// A length of 0 makes the checks fail for an enabled channel that covers any bytes, so after a new
// image the buffers must be given again before a pass.
void CPDEDrv::ForgetBuffers() {
  std::fill(std::begin(rmaLength), std::end(rmaLength), 0);
  std::fill(std::begin(rmaLineBytes), std::end(rmaLineBytes), 0);
  std::fill(std::begin(wmaLength), std::end(wmaLength), 0);
  std::fill(std::begin(gdrRmaLength), std::end(gdrRmaLength), 0);
  std::fill(std::begin(gdrWmaLength), std::end(gdrWmaLength), 0);
}

// The last line need not fill its stride: 480 lines, 1024 apart, with a last line of 640 bytes
// reach 479 * 1024 + 640 = 491136 bytes, not 491520. No lines reach 0 bytes. The offset is
// compared with the length first, so the subtraction cannot wrap, and an offset past the end fails
// even with no lines.
bool CPDEDrv::Holds(const char* kind, unsigned channel, uint64_t lines, uint64_t stride,
                    uint64_t lastLine, uint64_t length, unsigned offset) const {
  const uint64_t reach = lines == 0      ? 0
                         : lastLine == 0 ? lines * stride
                                         : (lines - 1) * stride + lastLine;
  if (length >= offset && reach <= length - offset) {
    return true;
  }
  if (lastLine > stride) {
    VRM_ERROR("%s channel %u: %llu lines of %llu bytes, %llu apart, pass its %llu-byte buffer\n",
              kind, channel, static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(lastLine), static_cast<unsigned long long>(stride),
              static_cast<unsigned long long>(length));
  } else if (offset == 0) {
    VRM_ERROR("%s channel %u: %llu lines of %llu bytes pass its %llu-byte buffer\n", kind, channel,
              static_cast<unsigned long long>(lines), static_cast<unsigned long long>(stride),
              static_cast<unsigned long long>(length));
  } else {
    VRM_ERROR("%s channel %u: %llu lines of %llu bytes pass its %llu-byte buffer at +%u\n", kind,
              channel, static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(stride), static_cast<unsigned long long>(length),
              offset);
  }
  return false;
}

bool CPDEDrv::DescriptorHolds(const char* kind, unsigned channel, const sDescriptor& d,
                              uint64_t lastLine, uint64_t length, uint32_t valueBytes) const {
  // A disabled channel moves no data, so whatever its size and stride words say does not matter.
  if ((Read(d.first) & 1) == 0) {
    return true;
  }
  const uint32_t size = Read(d.first + d.lines);
  const uint64_t stride = Read(d.first + d.stride) & kStrideBits;
  // A write channel writes each line whole, whatever its stride: a line longer than the stride
  // takes the last one past the end of the lines.
  if (valueBytes != 0) {
    // A line of 700 values is 1400 bytes; with a stride of 1024 the last line ends 376 bytes past
    // the plain product of lines and stride, so 1400 is passed on as its size. A line within the
    // stride is counted as a full stride.
    const uint64_t line = uint64_t{kDescriptorWidth.Get(size)} * valueBytes;
    lastLine = line > stride ? line : 0;
  }
  return Holds(kind, channel, kDescriptorLines.Get(size), stride, lastLine, length, 0);
}

// Checks the live registers against the lengths remembered by the setters, which also catches
// channels that the register image itself enabled. DMATrigger does not ask this, so a caller has
// to do so before it starts a pass.
bool CPDEDrv::PassChannelsHold(ePDERMACh trigger) const {
  // The results are gathered with &= instead of returning early, so one call logs every channel
  // that does not fit.
  bool holds = true;
  if (trigger == kRmaGdr) {
    for (unsigned n = 0; n < std::size(kGdrRma); ++n) {
      holds &= DescriptorHolds("GDR read", n, ReadDescriptor(kGdrRma[n]), 0, gdrRmaLength[n]);
    }
    for (unsigned n = 0; n < std::size(kGdrWma); ++n) {
      holds &= DescriptorHolds("GDR write", n, WriteDescriptor(kGdrWma[n] - kBlockAddress), 0,
                               gdrWmaLength[n], kValueBytes);
    }
    return holds;
  }
  // The main engine runs every enabled read channel once each has had its go, and writes every
  // enabled channel whose bit is set in the enable mask.
  for (unsigned n = 0; n < std::size(kRma); ++n) {
    holds &=
        DescriptorHolds("read", n, ReadDescriptor(kRma[n].address), rmaLineBytes[n], rmaLength[n]);
  }
  // Channels outside the mask are skipped even if their own block is enabled.
  const uint32_t mask = Read(kWmaEnable0);
  for (unsigned n = 0; n < kWmaChannels; ++n) {
    if ((mask >> n & 1) != 0) {
      holds &= DescriptorHolds("write", n, WriteDescriptor(kWmaDescriptor[n]), 0, wmaLength[n],
                               n == kWma5 ? kPointBytes : kValueBytes);
    }
  }
  return holds;
}

void CPDEDrv::SetRMAStride(ePDERMACh channel, unsigned stride) {
  // Channels without a stride register are passed over silently; writing to their 0 entry would
  // hit the window's first register.
  if (channel < std::size(kRma) && kRma[channel].stride != 0) {
    Write(kRma[channel].stride, stride & kStrideBits);
  }
}

// Derives the read size from size register B, with twice the lines and half the width: 480 by 640
// gives 1280 lines of 240, and the channel's own size word holds 240 * 4 = 960. The buffer is
// checked before any register is written, so a refusal changes nothing.
bool CPDEDrv::SetRMAChannelDR(ePDERMACh channel, uint64_t address, unsigned length,
                              unsigned stride) {
  const sSize b = SizeOf(Read(kSizeB));
  const uint32_t halfWidth = b.width >> 1;
  const uint32_t doubleHeight = 2 * b.height;
  if (!Holds("read", channel, doubleHeight, stride, 0, length, 0)) {
    return false;
  }
  if (channel == kRma0) {
    Write(kRma[0].address, static_cast<uint32_t>(address) & kAddressBits);
    rmaLength[0] = length;
    rmaLineBytes[0] = 0;
  }
  Write(kReadDescriptor0Size, (doubleHeight << 16) | halfWidth);
  Write(kReadChannel0Size, (doubleHeight << 16) | (halfWidth << 2));
  Write(kRma[0].stride, stride);
  Write(kOutputControl1, 0);
  // Replaces the low four bits and keeps the rest of the format word.
  Write(kInputFormat, (Read(kInputFormat) & ~0xFu) | 13);
  Write(kInputControl, 0x40000001);
  return true;
}

// The main engine's pass begins once its enabled read channels have all had their go, so buffers
// and sizes must be in place before the last of these writes. An unknown channel is ignored.
void CPDEDrv::DMATrigger(ePDERMACh channel) {
  switch (channel) {
    case kRma0:
      Write(kGoRead0, 1);
      break;
    case kRma1:
      Write(kGoRead1, 1);
      break;
    case kRmaGdr:
      Write(kGoGdr, 1);
      break;
    case kRma0And1:
      Write(kGoRead0, 1);
      Write(kGoRead1, 1);
      break;
    case kRma2To4:
      for (uint32_t go : kGoRead2To4) {
        Write(go, 1);
      }
      break;
    default:
      break;
  }
}

void CPDEDrv::DMAResetStatus() {
  for (uint32_t status : kStatusCleared) {
    // Status bits are cleared by writing ones to them, hence the full mask.
    Write(status, 0xFFFFFFFF);
  }
}

void CPDEDrv::StoreRMADoneStatus() {
  for (size_t i = 0; i < std::size(kRmaDone); ++i) {
    rmaDoneStatus[i] = Read(kRmaDone[i]);
  }
}

// Write channels.

void CPDEDrv::ResetWMAChannels() {
  for (uint32_t enable : kWmaEnableClear) {
    Write(enable, 0);
  }
}

// The bit is added to both masks by reading them first, so channels that were set up earlier stay
// on.
void CPDEDrv::EnableWma(ePDEWMACh channel) {
  Write(kWmaEnable0, Read(kWmaEnable0) | (1u << channel));
  Write(kWmaEnable1, Read(kWmaEnable1) | (1u << channel));
}

bool CPDEDrv::Fits(ePDEWMACh channel, uint64_t lines, uint64_t stride, uint64_t length,
                   unsigned offset) const {
  return Holds("write", channel, lines, stride, 0, length, offset);
}

bool CPDEDrv::SetWMAChannel(ePDEWMACh channel, vrm::CBuffer* buffer, unsigned offset) {
  if (buffer == nullptr) {
    return false;
  }
  if (buffer->PlaneCount() == 0) {
    return false;
  }
  const uint64_t address = base::ToAddress(buffer->Data(0));
  const uint32_t stride = buffer->Stride(0);
  const uint32_t length = buffer->Size(0);
  // Channel 3 is tiled as well but goes on to the linear setter, which refuses it; it is set up by
  // calling SetWMAChannelBufferTiled directly.
  if (channel == kWma0 || channel == kWma1) {
    return SetWMAChannelBufferTiled(channel, address, stride, length, offset);
  }
  return SetWMAChannelBuffer(channel, address, stride, length, offset);
}

bool CPDEDrv::SetWMAChannelBufferTiled(ePDEWMACh channel, uint64_t address, unsigned stride,
                                       unsigned length, unsigned offset) {
  if (address == 0 || (channel != kWma0 && channel != kWma1 && channel != kWma3)) {
    return false;
  }
  const uint32_t block = kWmaBlock[channel];
  uint32_t size = 0;
  if (channel == kWma3) {
    const uint32_t b = Read(kSizeB);
    // Channel 3 works out its own geometry from size register B and overrides the caller's stride.
    // For 480 by 640 that is 2 * 640 = 1280 lines, a stride of (479 + 33) & 0x7C0 = 512 and a
    // width of 240, so the buffer needs 655360 bytes.
    const uint32_t lines = ((b >> 15) & 0x7FE) + 2;
    stride = ((b & 0x3FF) + 33) & 0x7C0;
    size = ((SizeOf(b).width / 2) & 0x3FFF) | (lines << 16);
    if (!Fits(channel, lines, stride, length, offset)) {
      return false;
    }
  } else {
    const sSize a = SizeOf(Read(kSizeA));
    size = a.width | kTiledHeight(a.height);
    if (!Fits(channel, a.height, stride, length, offset)) {
      return false;
    }
  }
  // Reached after the size check has passed, so a refused channel is neither enabled nor changed.
  EnableWma(channel);
  if (channel == kWma3) {
    Write(kWma3Tiled, Read(kWma3Tiled) | 1);
  }
  Write(block + kBlockEnable, 1);
  Write(block + kBlockStride, stride);
  Write(block + kBlockSize, size);
  // The offset is added before the low six bits are cut, so it should keep the sum on a multiple
  // of 64 for the data to start where the caller expects.
  Write(block + kBlockAddress, static_cast<uint32_t>(address + offset) & kAddressBits);
  // What remains behind the offset is stored, because the later check measures from the programmed
  // address.
  wmaLength[channel] = length - offset;
  return true;
}

bool CPDEDrv::SetWMAChannelBuffer(ePDEWMACh channel, uint64_t address, unsigned stride,
                                  unsigned length, unsigned offset) {
  if (address == 0 || channel >= kWmaChannels || kWmaBlock[channel] == 0 || channel == kWma0 ||
      channel == kWma1 || channel == kWma3) {
    return false;
  }
  const uint32_t block = kWmaBlock[channel];
  uint32_t width = 0;
  uint32_t height = 0;
  if (channel == kWma5) {
    // A list of 8-byte points behind a 64-byte header, which the callers skip with the offset:
    // the points fill the buffer after it. A buffer too small for one point gets nothing, and
    // the count is what the field can hold.
    const uint32_t header = offset > kWma5HeaderBytes ? offset : kWma5HeaderBytes;
    if (length < header || length - header < 8) {
      VRM_ERROR("write channel 5: a %u-byte buffer at +%u holds no point\n", length, offset);
      return false;
    }
    // A 4160-byte buffer at offset 64 gives 512 points and a stride of 4096. One of 200000 bytes
    // would hold 24992, which the field cannot express, so it is cut to 16383 points and a stride
    // of 131064.
    width = (length - header) / 8;
    stride = length - kWma5HeaderBytes;
    if (width > kWma5MaxPoints || header != kWma5HeaderBytes) {
      width = width > kWma5MaxPoints ? kWma5MaxPoints : width;
      stride = width * 8;
    }
    height = 1;
  } else {
    // Channels from 12 up take their size from register A, the others from B. Channel 10 halves
    // the width inside the field: a stored 479 becomes 239 + 1 = 240.
    const uint32_t sizeWord = Read(channel >= kWma12 ? kSizeA : kSizeB);
    const sSize s = SizeOf(sizeWord);
    height = s.height;
    width = channel == kWma10   ? ((sizeWord >> 1) & 0x1FF) + 1
            : channel == kWma14 ? s.width / 2
                                : s.width;
    if (!Fits(channel, height, stride, length, offset)) {
      return false;
    }
  }
  EnableWma(channel);
  Write(block + kBlockEnable, 1);
  Write(block + kBlockStride, stride);
  Write(block + kBlockSize, kLinearWidth(width) | kLinearHeight(height));
  Write(block + kBlockAddress, static_cast<uint32_t>(address + offset) & kAddressBits);
  wmaLength[channel] = length - offset;
  return true;
}

// Swaps the buffer of a channel that already has its geometry, from the register image or an
// earlier setup. A channel without a block here, or a buffer too small for the present lines and
// stride, is refused before anything is written.
bool CPDEDrv::setMemForOutputTileWma(ePDEWMACh channel, uint64_t address, unsigned length) {
  if (channel >= std::size(kTileBlock) || kTileBlock[channel] == 0) {
    return false;
  }
  const uint32_t block = kTileBlock[channel];
  // The channel keeps its stride and size: the new buffer must hold what they describe.
  const uint32_t lines = kTiledHeight.Get(Read(block + kBlockSize));
  if (!Fits(channel, lines, Read(block + kBlockStride), length, 0)) {
    return false;
  }
  EnableWma(channel);
  Write(block + kBlockEnable, 1);
  // The enable is read back, and the address changes only if the block took it. The old address's
  // low six bits are kept, as they are not part of the 64-byte unit address.
  if ((Read(block + kBlockEnable) & 1) != 0) {
    const uint32_t old = Read(block + kBlockAddress);
    Write(block + kBlockAddress, (old & 0x3F) | (static_cast<uint32_t>(address) & kAddressBits));
    wmaLength[channel] = length;
  }
  return true;
}

// The length serves PassChannelsHold for the GDR trigger; without it an enabled channel that
// covers any bytes fails that check. A channel out of range is ignored.
void CPDEDrv::GDRSetRMAChannel(eGDRRMACh channel, uint64_t address, unsigned length) {
  if (channel < std::size(kGdrRma)) {
    Write(kGdrRma[channel], static_cast<uint32_t>(address) & kAddressBits);
    gdrRmaLength[channel] = length;
  }
}

void CPDEDrv::GDRSetWMAChannel(eGDRWMACh channel, uint64_t address, unsigned length) {
  if (channel < std::size(kGdrWma)) {
    Write(kGdrWma[channel], static_cast<uint32_t>(address) & kAddressBits);
    gdrWmaLength[channel] = length;
  }
}

// Read-back.

unsigned CPDEDrv::GetWMADataCounter(ePDEWMACh channel) const {
  if (channel >= kWmaChannels) {
    return 0;
  }
  // A channel that is off reports 0 instead of a stale count; channel 5 is read whatever its
  // enable bit says.
  if (channel != kWma5 && (Read(kWmaEnable0) & (1u << channel)) == 0) {
    return 0;
  }
  // The counters lie 8 bytes apart, so channel 5 is read at 0x1A0FC; the count is the low 22 bits.
  return Read(kWmaCounter0 + 8 * channel) & 0x3FFFFF;
}

void CPDEDrv::GetRgROI0(unsigned* x, unsigned* y) const {
  *x = Read(kRgRoi0X);
  *y = Read(kRgRoi0Y);
}

unsigned CPDEDrv::GetPSBDepthBin0() const { return Read(kPsbDepthBin0); }

void CPDEDrv::GetRGSize(unsigned short* width, unsigned short* height) const {
  const sSize b = SizeOf(Read(kSizeB));
  *width = static_cast<unsigned short>(b.width);
  *height = static_cast<unsigned short>(b.height);
}

// These words hold plain sizes, not sizes less one as in SizeOf, so nothing is added. Channels
// other than 0 and 1 report 0 by 0.
void CPDEDrv::GetRMASize(ePDERMACh channel, unsigned short* width, unsigned short* height) const {
  uint32_t word = 0;
  if (channel == kRma0) {
    word = Read(kReadChannel0Size);
  } else if (channel == kRma1) {
    word = Read(kReadSize1);
  }
  *width = static_cast<unsigned short>(word & 0xFFFF);
  *height = static_cast<unsigned short>(word >> 16);
}

// Describes the split output's grid in sensor coordinates from the live registers, so channels 8
// and 10 must be programmed before. A grid step is 16 or 32 with a margin of 60 or 120: for step
// 16, a = 0 and 100 columns, x runs from 60 to 1660. Results are cut to 16 bits.
void CPDEDrv::GetSplitPdMetaData(unsigned a, unsigned b, uint16_t* startX, uint16_t* startY,
                                 uint16_t* endX, uint16_t* endY, uint16_t* sizeX, uint16_t* sizeY,
                                 uint16_t* byteStrideDX, uint16_t* byteStrideScore,
                                 uint16_t* offset, uint16_t* scale) const {
  const uint32_t s = ((Read(kInputControl) >> 8) & 7) == 7 ? 32 : 16;
  const uint32_t margin = s * 60 / 16;
  const uint32_t size = Read(kWmaBlock[kWma8] + kBlockSize);
  const uint32_t x = size & 0x3FFF;
  const uint32_t y = (size >> 16) & 0x3FFF;
  *startX = static_cast<uint16_t>(a + margin);
  *startY = static_cast<uint16_t>(b + margin);
  *sizeX = static_cast<uint16_t>(x);
  *sizeY = static_cast<uint16_t>(y);
  *endX = static_cast<uint16_t>(x * s + a + margin);
  *endY = static_cast<uint16_t>(y * s + b + margin);
  *byteStrideDX = static_cast<uint16_t>(Read(kWmaBlock[kWma8] + kBlockStride));
  *byteStrideScore = static_cast<uint16_t>(Read(kWmaBlock[kWma10] + kBlockStride));
  *offset = static_cast<uint16_t>(16 - 32 * Read(kSplitPdOffset));
  *scale = static_cast<uint16_t>(s * 512);
}

}  // namespace irisk
