// The reference frames of the projector pattern: the slots the host's data files fill, the choice
// of a slot by the projector's temperature, and the decode of the chosen one into the decode
// buffer, which the engine then reads.

#include <cmath>
#include <cstring>

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/reference_container.h"
#include "vrm/bsp/processor.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kTrailerBytes = 20;
constexpr int kDecodeBytes = 0xC2C00;

}  // namespace

int CPDEProc::DrusaSetRef(sCIspCmdChDataFileLoad* command) {
  const auto* data = base::ToPointer<const uint8_t>(command->address);
  const uint32_t length = command->size;
  if (data == nullptr || length < kTrailerBytes) {
    VRM_ERROR_AT(DbgLevel(), "reference file 0x%x of %u bytes has no trailer\n", command->type,
                 length);
    return 0;
  }
  const uint8_t* trailer = data + length - kTrailerBytes;
  uint32_t number = 0;
  uint32_t bank = 0;
  double temperature = 0;
  uint32_t kept = 0;
  std::memcpy(&number, trailer, 4);
  std::memcpy(&bank, trailer + 4, 4);
  std::memcpy(&temperature, trailer + 8, 8);
  std::memcpy(&kept, trailer + 16, 4);
  if (number >= kDrusaRefSlots || bank >= kDrusaRefBanks) {
    VRM_ERROR_AT(DbgLevel(), "reference file 0x%x: slot %u of bank %u is not one of ours\n",
                 command->type, number, bank);
    return 0;
  }
  // The frame path reads the slots under this lock.
  vrm::os::ResourceLock(calibLock);
  sCPDEProcDrusaSingleRef& slot = refBanks[bank][number];
  slot.dataFileType = command->type;
  slot.data = data;
  slot.size = length - kTrailerBytes;
  slot.keptWord = kept;
  slot.referenceNumber = static_cast<uint8_t>(number);
  slot.temperature = static_cast<float>(temperature);
  slot.loaded = 1;
  ++refLoadCount[bank];
  ++refLoads;
  // A reload of the slot whose image the decode buffer holds makes that image stale.
  if (decodedType == command->type) {
    decodedType = 0;
  }
  vrm::os::ResourceUnlock(calibLock);
  return 0;
}

void CPDEProc::DrusaSelectRefIndex(uint32_t subMode, float temperature) {
  if (referenceLock == 1 && selectedReference != 0xFF) {
    return;
  }
  if (subMode >= kDrusaRefBanks) {
    return;
  }
  const sCPDEProcDrusaSingleRef* bank = refBanks[subMode];
  const double t0 = bank[0].temperature;
  // The temperatures are the host's: a rung spacing that is not a number or beyond 32 bits
  // saturates.
  const auto step =
      base::SaturatingCast<int32_t>(std::round(static_cast<double>(bank[1].temperature) - t0));
  const int count = refLoadCount[subMode];
  int index = 0;
  if (step != 0) {
    const float sum = (temperature - bank[0].temperature) + 0.5f * static_cast<float>(step);
    // A temperature that is not a number, or one far off the ladder, saturates.
    const int64_t whole = base::SaturatingCast<int32_t>(sum);
    index = static_cast<int16_t>(whole / step);
  }
  if (count <= index) {
    index = count - 1;
  }
  // The count goes up with every reload, past the bank's last slot.
  if (index >= static_cast<int>(kDrusaRefSlots)) {
    index = kDrusaRefSlots - 1;
  }
  if (index < 0) {
    index = 0;
  }
  selectedReference = static_cast<uint8_t>(index);
  selectedSubMode = subMode;
}

bool CPDEProc::DrusaSetSmartRef(ePDERMACh channel, sCPDEProcDrusaSingleRef* slot) {
  uint8_t* buffer = workMaps[2];
  if (slot == nullptr || buffer == nullptr) {
    return false;
  }
  vrm::os::ResourceLock(calibLock);
  const sCPDEProcDrusaSingleRef ref = *slot;
  const uint32_t loads = refLoads;
  const bool cached = ref.dataFileType != 0 && ref.dataFileType == decodedType;
  vrm::os::ResourceUnlock(calibLock);
  if (cached) {
    pdeDrv->SetRMAChannel(channel, base::ToAddress(buffer), static_cast<unsigned>(decodedLength));
    return true;
  }
  const int r = ref.data != nullptr ? DecodeLZ4(ref.data, ref.size, buffer, kDecodeBytes) : -1;
  decodedLength = r;
  if (r >= 1) {
    vrm::WriteBackDataCacheRange(buffer, static_cast<size_t>(r));
    // A file stored while this one was decoded may have replaced it under the same type: the
    // image then serves this frame, and the next one decodes again.
    vrm::os::ResourceLock(calibLock);
    decodedType = refLoads == loads ? ref.dataFileType : 0;
    vrm::os::ResourceUnlock(calibLock);
    pdeDrv->SetRMAChannel(channel, base::ToAddress(buffer), static_cast<unsigned>(r));
    return true;
  }
  decodedType = 0;
  if (r == -4) {
    // A raw reference, read by the engine where the host left it.
    uint32_t skip = 0;
    if (ref.size < kRefSeparatorBytes) {
      VRM_ERROR_AT(DbgLevel(), "DrusaSetSmartRef size too small (%d %lu)!\n",
                   static_cast<int>(ref.size), static_cast<unsigned long>(kRefSeparatorBytes));
    } else {
      uint64_t word = 0;
      std::memcpy(&word, ref.data, sizeof word);
      if (word == kRefSeparatorText) {
        skip = kRefSeparatorBytes;
        uint64_t second = 0;
        std::memcpy(&second, ref.data + 8, sizeof second);
        if (second != 0) {
          VRM_ERROR_AT(DbgLevel(), "DrusaSetSmartRef unknown secure header! (%llu)!\n",
                       static_cast<unsigned long long>(second));
        }
      }
    }
    // The engine reads its channels from 64-byte boundaries: an image anywhere else would be
    // read from the wrong place.
    if ((base::ToAddress(ref.data + skip) & 0x3F) != 0) {
      VRM_ERROR_AT(DbgLevel(), "DrusaSetSmartRef raw reference 0x%x not 64-byte aligned\n",
                   ref.dataFileType);
      return false;
    }
    pdeDrv->SetRMAChannel(channel, base::ToAddress(ref.data + skip), ref.size - skip);
    return true;
  }
  VRM_ERROR_AT(DbgLevel(), "DrusaSetSmartRef LZ4 Error=%d! (DT=%d IDX=%d %f Size=%d)\n", r,
               static_cast<int>(ref.dataFileType), static_cast<int>(ref.referenceNumber),
               static_cast<double>(ref.temperature), static_cast<int>(ref.size));
  return false;
}

}  // namespace irisk
