#include "sim/host/ulmex/loader.h"

#include <algorithm>
#include <cstring>

#include "base/fourcc.h"

namespace sim {
namespace {

constexpr uint64_t kPageSizes[] = {4 * base::kKiB, 16 * base::kKiB};
constexpr uint32_t kChipId = 0x8020;
constexpr uint32_t kChipRevision = 0x11;

/// Memory is not clean when a host hands it over.
constexpr uint8_t kStaleByte = 0xA5;

/// The descriptor lies in the second page, which is how the page size shows.
uint64_t FindPageSize(const Firmware& firmware) {
  const std::span<const uint8_t> binary = firmware.binary();
  for (const uint64_t size : kPageSizes) {
    const uint64_t offset = size + ULX_IMAGE_DESCRIPTOR_OFFSET;
    if (base::FitsWithin(offset, sizeof(ULX_image_descriptor), binary.size()) &&
        std::memcmp(&binary[offset], "uuid", sizeof ULX_image_descriptor::magic) == 0) {
      return size;
    }
  }
  Fail("{} has no image descriptor", firmware.name());
}

}  // namespace

ImageLoader::ImageLoader(UlmexBoard& board)
    : board_(board), page_size_(FindPageSize(board.core.firmware())) {
  Load();
}

void ImageLoader::Load() {
  const std::span<const uint8_t> binary = board_.core.firmware().binary();
  board_.ram.CopyIn(load_address(), binary);
  board_.core.load_address = load_address();
  if (descriptor().version != ULX_IMAGE_DESCRIPTOR_VERSION) {
    Fail("{} has a descriptor of version {}", board_.core.name(), uint32_t{descriptor().version});
  }
  runtime_size_ = std::max<uint64_t>(Parameter(ULX_TAG_RUNTIME_SIZE), binary.size());
  board_.ram.Fill(load_address() + binary.size(), runtime_size_ - binary.size(), kStaleByte);

  SetParameter(ULX_TAG_STACK_GUARD, random_.Next());
  SetParameter(ULX_TAG_TIMER_FREQUENCY, kSecond / kTick);
  SetParameter(ULX_TAG_SOC, kChipId);
  SetParameter(ULX_TAG_SOC_REVISION, kChipRevision);
  SetParameter(ULX_TAG_CPU_ADDRESS, board_.wrapper.corvo_base());
  SetParameter(ULX_TAG_WRAPPER_ADDRESS, board_.wrapper.base());
}

ULX_image_descriptor ImageLoader::descriptor() const {
  return board_.ram.Load<ULX_image_descriptor>(load_address() + page_size_ +
                                               ULX_IMAGE_DESCRIPTOR_OFFSET);
}

uint64_t ImageLoader::OffsetToAddress(uint64_t offset) const {
  const ULX_image_descriptor image = descriptor();
  return image.data_load_address != 0 && offset >= image.data_link_address
             ? image.data_load_address + offset - image.data_link_address
             : load_address() + offset;
}

uint64_t ImageLoader::PhysicalAddress(uint64_t link_address) const {
  return OffsetToAddress(link_address - board_.core.firmware().link_base());
}

void ImageLoader::PlaceDataAt(uint64_t address) {
  const uint64_t offset = descriptor().data_link_address;
  const std::span<uint8_t> old_place =
      board_.ram.Bytes(OffsetToAddress(offset), runtime_size_ - offset);
  const std::vector<uint8_t> data(old_place.begin(), old_place.end());
  std::ranges::fill(old_place, kStaleByte);
  board_.ram.CopyIn(address, data);
  board_.ram.Store(load_address() + page_size_ + ULX_IMAGE_DESCRIPTOR_OFFSET +
                       offsetof(ULX_image_descriptor, data_load_address),
                   address);
}

std::span<uint8_t> ImageLoader::FindParameter(uint32_t tag) const {
  uint64_t address = OffsetToAddress(descriptor().parameter_block_address);
  const uint64_t end = address + descriptor().parameter_block_size;
  while (address + sizeof(ULX_parameter_header) <= end) {
    const auto header = board_.ram.Load<ULX_parameter_header>(address);
    address += sizeof header;
    if (header.tag == tag && header.length <= end - address) {
      return board_.ram.Bytes(address, header.length);
    }
    address += header.length;
  }
  Fail("{} has no parameter {}", board_.core.name(), base::FourCcText(tag).text);
}

void ImageLoader::SetParameter(uint32_t tag, std::span<const uint8_t> value) {
  const std::span<uint8_t> field = FindParameter(tag);
  if (value.size() != field.size()) {
    Fail("parameter {} takes {} bytes", base::FourCcText(tag).text, field.size());
  }
  std::ranges::copy(value, field.begin());
}

void ImageLoader::SetParameter(uint32_t tag, uint64_t value) {
  const std::span<uint8_t> field = FindParameter(tag);
  if (field.size() > sizeof value || value > base::LowBits(8 * field.size())) {
    Fail("{:#x} does not fit parameter {}", value, base::FourCcText(tag).text);
  }
  std::memcpy(field.data(), &value, field.size());
}

uint64_t ImageLoader::Parameter(uint32_t tag) const {
  const std::span<uint8_t> field = FindParameter(tag);
  uint64_t value = 0;
  std::memcpy(&value, field.data(), std::min(field.size(), sizeof value));
  return value;
}

std::string ImageLoader::TextAt(uint64_t offset) const {
  std::string text;
  for (uint64_t address = OffsetToAddress(offset); board_.ram.Load<char>(address) != 0; ++address) {
    text += board_.ram.Load<char>(address);
  }
  return text;
}

}  // namespace sim
