// The generation-12 front-end DMA channels.

#include "irisk/drivers/frontend/CDMADrvWexa.h"

#include <cstring>

#include "base/address.h"
#include "irisk/drivers/frontend/pair_field.h"
#include "irisk/services/CHostMetaDataService.h"

namespace irisk {
namespace {

constexpr uint32_t kEnableBit = 1u << 0;
constexpr base::Field kEnableField{.shift = 0, .width = 1};
constexpr base::Field kBlockCount{.shift = 0, .width = 11};
constexpr base::Field kFormatField{.shift = 8, .width = 8};
constexpr uint32_t kUnpackedBit = 1u << 16;
constexpr uint32_t kCompandBit = 1u << 18;
constexpr uint32_t kExpandBit = 1u << 19;
constexpr uint32_t kAddressKept = 0x3F;
constexpr uint32_t kStrideBits = 0xFFC0;
constexpr uint32_t kStrideKept = 0xC000003F;
constexpr base::Field kScaleOffset{.shift = 0, .width = 16};
constexpr base::Field kScale{.shift = 16, .width = 4};
constexpr uint32_t kScaleOption = 1u << 20;

constexpr CDMADrvWexa::sLayout kWriteLayout{
    .enable{0x00},
    .blocks{0x04},
    .compand{0x0C},
    .format{0x10},
    .address{0x14},
    .stride{0x18},
    .offset{0x1C},
    .size{0x20},
    .scale{0x24},
};
constexpr CDMADrvWexa::sLayout kReadLayout{
    .enable{0x00},
    .blocks{0x04},
    .compand{0x0C},
    .format{0x0C},
    .address{0x10},
    .stride{0x14},
    .offset{0x18},
    .size{0x1C},
    .scale{0x20},
};

namespace write_channel {
constexpr base::Register32 kRegionOrigin{0x2C};
constexpr base::Register32 kRegionSize{0x30};
constexpr base::Register32 kCompression{0x34};
constexpr base::Register32 kCompressionValue{0x38};
constexpr uint32_t kCompressionValueBits = 0x3FFFFFFC;
constexpr base::Register32 kCompressionEnd[3] = {{0x3C}, {0x40}, {0x44}};
constexpr uint32_t kCompressionEndKept = 0x7F;
constexpr base::Register32 kCompressionClear{0x54};
constexpr base::Register32 kTileOffset{0x58};
constexpr uint32_t kTwentyEightBits = 0x0FFFFFFF;
}  // namespace write_channel

uint32_t DeviceAddress(const void* address) {
  return static_cast<uint32_t>(base::ToAddress(address));
}

/// Bits 18-19 for an expand mode: 2 is 01; 1 is 11 for RAW10 and 01 otherwise; 0 clears bit 18.
uint32_t WithExpandMode(uint32_t value, eDMAPixelFormat format, eDMACompandExpandType expand) {
  switch (static_cast<uint32_t>(expand)) {
    case 0:
      return value & ~kCompandBit;
    case 1:
      return (value & ~(kCompandBit | kExpandBit)) | kCompandBit |
             (format == kDMAPixelFormatRaw10 ? kExpandBit : 0);
    case 2:
      return (value & ~(kCompandBit | kExpandBit)) | kCompandBit;
    default:
      return value;
  }
}

}  // namespace

CDMADrvWexaDst::CDMADrvWexaDst(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                               uint64_t bank1Base)
    : CDMADrvWexa(name, parent, bank0Base, bank1Base, kWriteLayout) {}

CDMADrvWexaSrc::CDMADrvWexaSrc(const char* name, vrm::CObject* parent, uint64_t bank0Base,
                               uint64_t bank1Base)
    : CDMADrvWexa(name, parent, bank0Base, bank1Base, kReadLayout) {}

bool CDMADrvWexa::IsEnabled() const { return (Registers().Read(layout_.enable) & kEnableBit) != 0; }

int CDMADrvWexa::Config(uint16_t width, uint16_t height, eDMAPixelFormat format,
                        eFEPixelPackType pack, eDMACompandExpandType expand) {
  PairWrite(Registers(), layout_.size, width, height);
  return ConfigFormat(format, pack, expand);
}

int CDMADrvWexa::ConfigFormat(eDMAPixelFormat format, eFEPixelPackType pack,
                              eDMACompandExpandType expand) {
  uint32_t value = kFormatField.Set(Registers().Read(layout_.format), format);
  value = pack != 0 ? value | kUnpackedBit : value & ~kUnpackedBit;
  Registers().Write(layout_.format, WithExpandMode(value, format, expand));
  return 0;
}

int CDMADrvWexa::Enable(bool enable) {
  Registers().Update(layout_.enable, kEnableField, enable);
  return 0;
}

int CDMADrvWexa::DMAConfigBaseStride(void* address, uint16_t stride) {
  const base::RegisterBlock registers = Registers();
  registers.Write(layout_.address, (registers.Read(layout_.address) & kAddressKept) |
                                       (DeviceAddress(address) & ~kAddressKept));
  registers.Write(layout_.stride,
                  (registers.Read(layout_.stride) & kStrideKept) | (stride & kStrideBits));
  return 0;
}

int CDMADrvWexa::DMAConfig(void* address, uint16_t stride, uint16_t x, uint16_t y) {
  PairWrite(Registers(), layout_.offset, x, y, 13);
  return DMAConfigBaseStride(address, stride);
}

int CDMADrvWexa::PixelScaleOffsetConfig(uint16_t scale, uint16_t offset, bool option) {
  uint32_t value = kScale.Set(kScaleOffset.Set(Registers().Read(layout_.scale), offset), scale);
  value = option ? value | kScaleOption : value & ~kScaleOption;
  Registers().Write(layout_.scale, value);
  return 0;
}

void CDMADrvWexa::CompandSet(bool compand, bool expand) {
  uint32_t value = Registers().Read(layout_.compand) & ~(kCompandBit | kExpandBit);
  value |= (compand ? kCompandBit : 0) | (expand ? kExpandBit : 0);
  Registers().Write(layout_.compand, value);
}

void CDMADrvWexa::Info() const {
  CDMADrv::Info();
  if (!IsEnabled()) {
    return;
  }
  const base::RegisterBlock registers = Registers();
  const uint32_t size = registers.Read(layout_.size);
  const uint32_t width = size & 0x3FFF;
  const uint32_t height = size >> 16 & 0x3FFF;
  const uint32_t formatWord = registers.Read(layout_.format);
  const uint32_t value = kFormatField.Get(formatWord);
  const auto format = static_cast<eDMAPixelFormat>(value);
  const bool known = value <= kDMAPixelFormatLast;
  const uint32_t bits = known ? GetBitsPerPixel(format) : 0;
  InfoPrint(" %s: Width: (%04d), Height: (%04d), Size: (%d), Format: %s %s, Nblks (%d). \n", Name(),
            static_cast<int>(width), static_cast<int>(height),
            static_cast<int>(width * height * ((bits + 7) / 8)),
            known ? GetDMAPixelFormatString(format) : "UNKNOWN",
            (formatWord & kUnpackedBit) != 0 ? "UNPACKED" : "PACKED",
            static_cast<int>(registers.Read(layout_.blocks, kBlockCount)));
}

int CDMADrvWexa::DMAConfigInfoGet(uint32_t channel, sCIspMetaDataShared* metadata, size_t length) {
  // The host-metadata service hands out the section's entries while it exists.
  CHostMetaDataService* service = CHostMetaDataService::instance;
  if (!IsEnabled() || service == nullptr) {
    return 1;
  }
  sCIspMetaDataSharedDMAEntry* section = service->DMAConfigOneSectionGet(channel, metadata, length);
  if (section == nullptr) {
    return 1;
  }
  const base::RegisterBlock registers = Registers();
  const uint32_t size = registers.Read(layout_.size);
  const uint32_t formatWord = registers.Read(layout_.format);
  const uint32_t format = kFormatField.Get(formatWord);
  std::memset(section->channelConfig, 0, sizeof section->channelConfig);
  const char* name = Name();
  std::memcpy(section->channelConfig, name, strnlen(name, sizeof section->channelConfig - 1));
  section->valid = 1;
  section->unpacked = (formatWord & kUnpackedBit) != 0 ? 1 : 0;
  section->pixelFormat = static_cast<uint8_t>(format);
  section->bitsPerPixel = static_cast<uint8_t>(
      format <= kDMAPixelFormatLast ? GetBitsPerPixel(static_cast<eDMAPixelFormat>(format)) : 0);
  section->width = static_cast<uint16_t>(size & 0x3FFF);
  section->height = static_cast<uint16_t>(size >> 16 & 0x3FFF);
  return 0;
}

int CDMADrvWexaDst::CmpEnable(bool enable) {
  using namespace write_channel;
  Registers().Update(kCompression, kEnableField, enable);
  return Enable(enable);
}

void CDMADrvWexaDst::CmpEnableGet(uint8_t* enabled) {
  *enabled = static_cast<uint8_t>(Registers().Read(write_channel::kCompression) & kEnableBit);
}

int CDMADrvWexaDst::DMACmpConfig(void* address, uint32_t length, uint32_t extra, uint32_t value) {
  using namespace write_channel;
  const base::RegisterBlock registers = Registers();
  const uint32_t end = DeviceAddress(address) + length;
  const uint32_t ends[3] = {end, end + extra, end};
  for (int n = 0; n < 3; ++n) {
    registers.Write(kCompressionEnd[n], (registers.Read(kCompressionEnd[n]) & kCompressionEndKept) |
                                            (ends[n] & ~kCompressionEndKept));
  }
  registers.ClearBits(kCompressionClear, kTwentyEightBits);
  registers.Write(kCompressionValue, (registers.Read(kCompressionValue) & ~kCompressionValueBits) |
                                         (value & kCompressionValueBits));
  return 0;
}

int CDMADrvWexaDst::RegionSet(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  PairWrite(Registers(), write_channel::kRegionOrigin, x, y, 13);
  PairWrite(Registers(), write_channel::kRegionSize, width, height);
  return 0;
}

void CDMADrvWexaDst::RegionGet(uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) {
  const uint32_t origin = Registers().Read(write_channel::kRegionOrigin);
  const uint32_t size = Registers().Read(write_channel::kRegionSize);
  *x = origin & 0x1FFF;
  *y = origin >> 16 & 0x1FFF;
  *width = size & 0x3FFF;
  *height = size >> 16 & 0x3FFF;
}

uint32_t CDMADrvWexaDst::DMACmpTileOffsetGet() {
  return Registers().Read(write_channel::kTileOffset) & write_channel::kTwentyEightBits;
}

void CDMADrvWexaSrc::SrcSizeSet(uint16_t width, uint16_t height) {
  PairWrite(Registers(), layout_.size, width, height);
}

void CDMADrvWexaSrc::OffsetSet(uint16_t x, uint16_t y) {
  PairWrite(Registers(), layout_.offset, x, y, 13);
}

}  // namespace irisk
