#include "tensa/drivers/CPemvoTDDrvVorn.h"

#include <algorithm>
#include <cstring>

#include "tensa/debug/CTraceBuffer.h"
#include "ulmex/kernel/cache.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace tensa {
namespace {

/// The 13 blocks that every generated TD carries: register byte offset and number of values.
struct sBlock {
  uint32_t offset;
  uint32_t values;
};
constexpr sBlock kGeneratedBlocks[] = {
    {0x0000, 11}, {0x4800, 9},  {0x8800, 5},  {0xC800, 9},  {0x10800, 5},
    {0x18800, 3}, {0x18880, 3}, {0x18900, 3}, {0x18980, 3}, {0x18A00, 3},
    {0x18A80, 3}, {0x18B00, 3}, {0x18B80, 3},
};

uint32_t HeaderBytes(uint32_t hdr4) {
  return td::kExtended.Get(hdr4) ? td::kExtendedHeaderBytes : td::kHeaderBytes;
}

}  // namespace

CPemvoTDDrvVorn::CPemvoTDDrvVorn(const char* name, vrm::CObject* parent, uint64_t base)
    : CPemvoTDDrv(name, parent, base) {}

void CPemvoTDDrvVorn::PrintTD(const tensa_TD_HEADER_t*, const TENSARegs_t* image,
                              const char*) const {
  VRM_ASSERT_TEXT(image != nullptr, "__null != pOutTd");
}

int CPemvoTDDrvVorn::ParseTD(const void* td, uint32_t size, TENSARegs_t* image,
                             tensa_TD_HEADER_t* header, bool verbose) const {
  return Parse(DbgLevel(), td, size, image, header, true, verbose);
}

int CPemvoTDDrvVorn::GenerateTD(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                                const tensa_TD_HEADER_t* header) const {
  return Generate(buffer, capacity, image, header);
}

int CPemvoTDDrvVorn::Parse(int level, const void* td, uint32_t size, TENSARegs_t* image,
                           tensa_TD_HEADER_t* header, bool countLog, bool verbose) {
  VRM_ASSERT_TEXT(header != nullptr, "__null != pOutTd");
  VRM_ASSERT_TEXT(image != nullptr, "__null != pOutTensa");
  if (td == nullptr || size < td::kHeaderBytes) {
    VRM_ERROR_AT(level, "__null != pTD && tdSize >= (sizeof(tensa_TD_HEADER_t) - 4)");
    return 0;
  }
  const auto* words = static_cast<const uint32_t*>(td);
  *header = {};
  std::memcpy(header, words, td::kHeaderBytes);
  if (td::kExtended.Get(header->Hdr4) != 0) {
    if (size < td::kExtendedHeaderBytes) {
      VRM_ERROR_AT(level, "tdSize >= (sizeof(tensa_TD_HEADER_t))");
      return 0;
    }
    header->Hdr7 = words[7];
  }
  const uint32_t count = size / 4;
  for (uint32_t at = HeaderBytes(header->Hdr4) / 4; at < count;) {
    if (verbose) {
      vrm::CLogger::Print("td size %zu while usedSize %d\n", static_cast<size_t>(size), at * 4);
    }
    const uint32_t command = words[at];
    const uint32_t first = td::kCommandOffset.Get(command) / 4;
    const uint32_t values = td::kCommandCountLess1.Get(command) + 1;
    if (countLog) {
      vrm::CLogger::Print("regCount %d\n", values);
    }
    // A command's values must lie within the TD and its registers within the image.
    if (at + 1 + values > count || first + values > engine::kImageWords) {
      VRM_ERROR_AT(level, "a register command at %u runs past the TD or the register image",
                   at * 4);
      return 0;
    }
    for (uint32_t i = 0; i < values; ++i) {
      image->words[first + i] = words[at + 1 + i];
      if (verbose) {
        vrm::CLogger::Print("reg addr 0x%x with value 0x%x\n", (first + i) * 4, words[at + 1 + i]);
      }
    }
    at += 1 + values;
  }
  return 1;
}

int CPemvoTDDrvVorn::Generate(void* buffer, uint32_t* capacity, const TENSARegs_t* image,
                              const tensa_TD_HEADER_t* header) {
  VRM_ASSERT_TEXT(header != nullptr && image != nullptr, "__null != pInTd && __null != pInTensa");
  auto* words = static_cast<uint32_t*>(buffer);
  const uint32_t room = *capacity / 4;
  uint32_t at = 0;
  const auto put = [&](uint32_t word) {
    if (at >= room) {
      return false;
    }
    words[at++] = word;
    return true;
  };
  const uint32_t headerWords = HeaderBytes(header->Hdr4) / 4;
  for (uint32_t i = 0; i < headerWords; ++i) {
    if (!put((&header->Hdr0)[i])) {
      return 0;
    }
  }
  for (const sBlock& block : kGeneratedBlocks) {
    if (!put(td::Command(block.offset, block.values))) {
      return 0;
    }
    for (uint32_t i = 0; i < block.values; ++i) {
      if (!put(image->words[block.offset / 4 + i])) {
        return 0;
      }
    }
  }
  *capacity = at * 4;
  return 1;
}

int CPemvoTDDrvVorn::UpdateTDHdr(void* td, uint32_t size, const tensa_TD_HEADER_t* header,
                                 bool) const {
  auto* current = static_cast<tensa_TD_HEADER_t*>(td);
  if (size < td::kHeaderBytes ||
      td::kExtended.Get(current->Hdr4) != td::kExtended.Get(header->Hdr4)) {
    VRM_ERROR("pCurTd->r.Hdr4.f.TDE == pInTd->r.Hdr4.f.TDE");
    return 0;
  }
  const uint32_t bytes = header->Bytes();
  if (size < bytes) {
    return 0;
  }
  std::memcpy(td, header, bytes);
  ULX_cache_clean(td, bytes);
  return 1;
}

int CPemvoTDDrvVorn::AssignNID(void* td, uint32_t size, uint32_t nid) const {
  if (td == nullptr || size < td::kHeaderBytes || nid == 0 || nid > engine::kMaxNetId) {
    VRM_ERROR("nid && nid < 0x100");
    return 0;
  }
  auto& hdr0 = static_cast<tensa_TD_HEADER_t*>(td)->Hdr0;
  hdr0 = td::kNetId.Set(hdr0, nid);
  ULX_cache_clean(td, size);
  return 1;
}

uint32_t CPemvoTDDrvVorn::GetNID(const void* td, uint32_t size) const {
  if (td == nullptr || size < td::kHeaderBytes) {
    return 0;
  }
  const uint32_t nid = td::kNetId.Get(static_cast<const tensa_TD_HEADER_t*>(td)->Hdr0);
  if (nid == 0) {
    VRM_ERROR("ptd->r.Hdr0.f.NetID");
  }
  return nid;
}

void CPemvoTDDrvVorn::Get_TD_Next_address_size(const void* td, uint32_t, uint32_t* next,
                                               uint32_t* size, uint32_t* field) const {
  const auto& header = *static_cast<const tensa_TD_HEADER_t*>(td);
  *next = header.Hdr5;
  *size = td::kNextSizeField.Get(header.Hdr1);
  *field = td::kNextAddressSize.Get(header.Hdr4);
}

}  // namespace tensa
