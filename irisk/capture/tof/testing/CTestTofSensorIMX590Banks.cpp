// The test driver's four banks: the cached write of a bank image, the spot checks, and the load,
// copy and XY-shift commands that select a bank, fill its window and commit it.

#include <cstring>

#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/tof/testing/CTestTofSensorIMX590.h"
#include "irisk/capture/tof/testing/imx590_registers.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace imx590;

constexpr uint8_t kSourceSelf = 4;  // a load's source naming the bank itself

// Places in a bank image.
constexpr uint32_t kSpotsAt = 2;
constexpr uint32_t kSpxAt = 2;
constexpr uint32_t kSpyAt = 146;
constexpr uint32_t kRefSpotsAt = 434;
constexpr uint32_t kOffsetWordsAt = 1592;
// The second of the two offset words: 1592 + 4.
constexpr uint32_t kBankPeriodAt = 1596;
constexpr uint32_t kBurstWords = 14;
constexpr uint32_t kSpots = 144;
constexpr uint32_t kSpotColumns = 12;
constexpr uint8_t kRefSpotLimit = 140;  // reference spot X values stay below it
// One more than a 16-bit word can hold, so no real window word is mistaken for it.
constexpr uint32_t kWindowWordNone = 0x10000;

// The spot address ranges, inclusive: X by column, Y by row.
struct sRange {
  uint8_t low;
  uint8_t high;
};
// Each pair of columns moves 14 on from the last, the same step as kMinSpacingX, and each range
// holds 70 addresses.
constexpr sRange kSpotX[kSpotColumns] = {{0, 69},   {0, 69},   {14, 83},  {14, 83},
                                         {28, 97},  {28, 97},  {42, 111}, {42, 111},
                                         {56, 125}, {56, 125}, {70, 139}, {70, 139}};
constexpr sRange kSpotY[kSpotColumns] = {{1, 81},   {10, 90},  {19, 99},  {28, 108},
                                         {37, 117}, {46, 126}, {55, 135}, {64, 144},
                                         {73, 153}, {82, 162}, {91, 171}, {100, 180}};
constexpr int kMinSpacingX = 14;  // between spot a and spot a + 2
constexpr int kMinSpacingY = 9;   // between spot a and the spot below it

// Bytes 0x00, 0x02, 0xDC, 0x6C give 187500.
uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The first argument lands in the top byte: 1, 2, 0, 4 give 0x01020004.
uint32_t Command(uint8_t command, uint8_t first, uint8_t second, uint8_t third) {
  return uint32_t{command} << 24 | uint32_t{first} << 16 | uint32_t{second} << 8 | third;
}

}  // namespace

// Each byte enters at the low end and is shifted out bit by bit, with 0xB400 folded in whenever a
// 1 leaves. The single byte 0x01 gives 0xB400 after the first bit and 0x0168 after the eighth.
// Because the start is 0, leading zero bytes do not change the result.
uint16_t CTestTofSensorIMX590::BankCrc(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xB400) : crc >> 1;
    }
  }
  return crc;
}

// Sends only what differs from the bank's cache: first whole words in bursts, then the bytes left
// over. 1636 bytes are 409 words with no rest; the first revision's 1618 are 404 words and 2
// bytes. The window must already belong to this bank, which is why BankLoad sends its begin
// command first.
int CTestTofSensorIMX590::WriteBankCached(const uint8_t* image, uint32_t size, uint8_t bank,
                                          bool* changed) {
  *changed = false;
  uint8_t* cache = bankCache_[bank];
  const uint32_t words = size / 4;
  for (uint32_t w = 0; w < words;) {
    if (std::memcmp(image + 4 * w, cache + 4 * w, 4) == 0) {
      ++w;
      continue;
    }
    uint32_t run = 1;
    // An equal word or the burst limit ends the run, so 20 changed words in a row go out as 14 and
    // 6.
    while (run < kBurstWords && w + run < words &&
           std::memcmp(image + 4 * (w + run), cache + 4 * (w + run), 4) != 0) {
      ++run;
    }
    std::memcpy(cache + 4 * w, image + 4 * w, 4 * run);
    // A burst that fails is the bus's to report; the cache already holds it.
    WriteBytes(static_cast<uint16_t>(kRegBankWindow + 4 * w), image + 4 * w, 4 * run);
    *changed = true;
    w += run;
  }
  for (uint32_t offset = 4 * words; offset < size; ++offset) {
    if (image[offset] == cache[offset]) {
      continue;
    }
    cache[offset] = image[offset];
    const auto reg = static_cast<uint16_t>(kRegBankWindow + offset);
    if (const uint32_t result = Write8(reg, image[offset]); result != 0) {
      VRM_ERROR("Error writing to 0x%x\n", unsigned{reg});
      return static_cast<int>(result);
    }
    *changed = true;
  }
  return 0;
}

// Spots are stored row by row, so spot 14 is row 1, column 2. The first rule broken ends the check
// with 1, and nothing is sent to the sensor.
int CTestTofSensorIMX590::TofValidateBankConfig(const sCIspTofBankSpCfg* spots) {
  const uint8_t* spx = spots->spx;
  const uint8_t* spy = spots->spy;
  for (uint32_t a = 0; a < kSpots; ++a) {
    const uint32_t row = a / kSpotColumns;
    const uint32_t column = a % kSpotColumns;
    if (spx[a] < kSpotX[column].low || spx[a] > kSpotX[column].high) {
      VRM_ERROR("Error in SPX address range for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spx:%u, spXAddressRanges[%u]={%u, %u}\n", unsigned{spx[a]}, column,
                unsigned{kSpotX[column].low}, unsigned{kSpotX[column].high});
      return 1;
    }
    if (spy[a] < kSpotY[row].low || spy[a] > kSpotY[row].high) {
      VRM_ERROR("Error in SPY address range for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spy:%u, spXAddressRanges[%u]={%u, %u}\n", unsigned{spy[a]}, row,
                unsigned{kSpotY[row].low}, unsigned{kSpotY[row].high});
      return 1;
    }
    // The last two columns have no spot a + 2. The difference is signed, so a pair in the wrong
    // order fails as well; X values 20 and 33 differ by 13 and are refused.
    if (column < kSpotColumns - 2 && int{spx[a + 2]} - int{spx[a]} < kMinSpacingX) {
      VRM_ERROR("Error in horizontal spot spacing for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spCfg->spx[%u] = %u, spCfg->spx[%u] = %u\n", a, unsigned{spx[a]}, a + 2,
                unsigned{spx[a + 2]});
      return 1;
    }
    if (a < kSpots - kSpotColumns && int{spy[a + kSpotColumns]} - int{spy[a]} < kMinSpacingY) {
      VRM_ERROR("Error in vertical spot spacing for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spCfg->spy[%u] = %u, spCfg->spy[%u] = %u\n", a, unsigned{spy[a]}, a + kSpotColumns,
                unsigned{spy[a + kSpotColumns]});
      return 1;
    }
  }
  for (uint32_t ref = 0; ref < 2; ++ref) {
    if (spots->bytePair[ref] >= kRefSpotLimit) {
      VRM_ERROR("Error in SPX address range for REF SP: %u, spx = %u\n", ref,
                unsigned{spots->bytePair[ref]});
      return 1;
    }
  }
  return 0;
}

uint32_t CTestTofSensorIMX590::BusyWait(bool reportReadFailure) {
  for (int poll = 0; poll < kBusyPolls; ++poll) {
    uint8_t busy = 0;
    if (const uint32_t result = ReadBytes(kRegTbcBusy, &busy, 1); result != 0) {
      VRM_ERROR("Error reading from TBCBSY (0x%x)\n", unsigned{kRegTbcBusy});
      // With false, an unreadable flag counts as finished and the caller carries on;
      // TofBankConfigCopy passes true and gets the bus status.
      return reportReadFailure ? result : 0;
    }
    if (busy == 0) {
      return 0;
    }
  }
  // A bank command that never ends would hold the capture task for good.
  VRM_ERROR("TBCBSY still set after %d polls\n", kBusyPolls);
  return 1;
}

uint32_t CTestTofSensorIMX590::CommitCheck(bool afterShift) {
  uint8_t error = 0;
  uint32_t result = ReadBytes(kRegTbcError, &error, 1);
  if (result != 0) {
    VRM_ERROR("Error reading from TBCERR (0x%x)\n", unsigned{kRegTbcError});
  } else if (error != 0) {
    // Cleared so that the next commit's check does not see this error again.
    Write8(kRegTbcError, 0);
    result = 1;
  }
  if (result != 0) {
    if (afterShift) {
      VRM_ERROR("Invalid super pixel coordinates (rc=%u)\n", result);
    } else {
      VRM_ERROR("Checksum verification failed\n");
    }
  }
  return result;
}

// Loads one bank: begin command, changed parts of the image through the window, then commit. The
// image and bank number are checked before the first command, and the bank counts as set only once
// the commit has gone through.
int CTestTofSensorIMX590::BankLoad(const sCIspTofBankCommandParams* params, bool* changed,
                                   const uint8_t* image, uint32_t size, bool es1) {
  *changed = false;
  const uint8_t bank = params->bank;
  // Source 4 is replaced by the bank's own number: a load of bank 2 with source 4 begins from bank
  // 2.
  const uint8_t source = params->further[0] == kSourceSelf ? bank : params->further[0];
  const bool verify = params->further[1] != 0;
  const uint16_t crc = verify ? BankCrc(image, size) : 0;
  const uint32_t commit = Command(kCommandCommit, verify ? kCommitVerify : kCommitSkip,
                                  static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc));
  if (TofValidateBankConfig(reinterpret_cast<const sCIspTofBankSpCfg*>(image + kSpotsAt)) != 0) {
    return 1;
  }
  if (bank >= kTofBanks) {
    return 1;
  }
  if (bankSet_[bank] == 0) {
    for (uint32_t i = 0; i < size; ++i) {
      // The inverse differs from the image in each byte, so the comparison in WriteBankCached
      // finds nothing equal and the first load sends the bank whole. Without it, zero words would
      // match the zeroed cache and never be sent.
      bankCache_[bank][i] = static_cast<uint8_t>(~image[i]);
    }
  }
  Write32(kRegBankCommand, Command(kCommandBegin, bank, 0, source));
  if (!es1 && BusyWait(false) != 0) {
    return 1;
  }
  if (const int result = WriteBankCached(image, size, bank, changed); result != 0) {
    return result;
  }
  if (!es1) {
    TofVbdMonitorParamsSet(BigEndian32(image + kBankPeriodAt), nullptr);
  }
  Write32(kRegBankCommand, commit);
  if (BusyWait(false) != 0) {
    return 1;
  }
  if (verify) {
    if (const uint32_t result = CommitCheck(false); result != 0) {
      return static_cast<int>(result);
    }
  }
  // Left at 0 by the failures above, so after a failed first load the next one fills the cache
  // with inverses again and resends it all.
  bankSet_[bank] = 1;
  return 0;
}

int CTestTofSensorIMX590::TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                                           const sCIspTofBankConfig* image) {
  if (chipRevision_ == kES1) {
    return 1;  // the caller picks the first revision's form for it
  }
  return BankLoad(params, changed, reinterpret_cast<const uint8_t*>(image), kBankBytes, false);
}

int CTestTofSensorIMX590::TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                                           const sCIspTofBankConfigES1* image) {
  if (chipRevision_ != kES1) {
    return 1;
  }
  return BankLoad(params, changed, reinterpret_cast<const uint8_t*>(image), kBankBytesES1, true);
}

int CTestTofSensorIMX590::TofBankConfigCopy(uint8_t source, uint8_t destination) {
  // source may be one past the last bank, the number with which kDefaultBankList begins bank 0
  // from its defaults.
  if (destination >= kTofBanks || source > kTofBanks) {
    return 1;
  }
  if (const uint32_t result =
          Write32(kRegBankCommand, Command(kCommandBegin, destination, 0, source));
      result != 0) {
    return static_cast<int>(result);
  }
  if (const uint32_t result = BusyWait(true); result != 0) {
    return static_cast<int>(result);
  }
  Write32(kRegBankCommand, Command(kCommandCommit, kCommitSkip, 0, 0));
  if (const uint32_t result = BusyWait(true); result != 0) {
    return static_cast<int>(result);
  }
  // The defaults have no cache to copy; reading bankCache_ at that index would run past the array.
  if (source < kTofBanks) {
    std::memcpy(bankCache_[destination], bankCache_[source], kBankBytes);
  }
  bankSet_[destination] = 1;
  return 0;
}

// Changes a bank in place without a full image: begin, optional shift, window word, offset words
// and reference spots, then commit. The spot and reference entries of the cache are updated only
// after the commit has passed.
int CTestTofSensorIMX590::TofBankXyShiftSet(const sCIspTofBankCommandParams* params, bool* changed,
                                            const sCIspTofBankXyShiftParams* shift,
                                            const uint8_t* refSpots, uint32_t windowWord,
                                            uint32_t flags,
                                            sCIspTofOffsetFrameInternal* offsetFrame) {
  *changed = false;
  const uint8_t bank = params->bank;
  if (bank >= kTofBanks) {
    return 1;
  }
  const bool applyShift = (flags & 1) != 0;
  const bool setRefSpots = (flags & 2) != 0 && refSpots != nullptr;
  if (setRefSpots && (refSpots[0] >= kRefSpotLimit || refSpots[1] >= kRefSpotLimit)) {
    VRM_ERROR("Error in SPX address range for REF SP: (0: %u, 1: %u)\n", unsigned{refSpots[0]},
              unsigned{refSpots[1]});
    return 1;
  }
  uint8_t* cache = bankCache_[bank];
  Write32(kRegBankCommand, Command(kCommandBegin, bank, 0, params->further[0]));
  if (BusyWait(false) != 0) {
    return 1;
  }
  const bool shifted = applyShift && shift != nullptr && (shift->deltaX != 0 || shift->deltaY != 0);
  if (shifted) {
    // Deltas travel as two's complement bytes, so -3 goes out as 0xFD.
    Write32(kRegBankCommand, Command(kCommandXyShift, static_cast<uint8_t>(shift->deltaX), 0,
                                     static_cast<uint8_t>(shift->deltaY)));
    if (BusyWait(false) != 0) {
      return 1;
    }
    *changed = true;
  }
  if (windowWord != kWindowWordNone) {
    cache[0] = static_cast<uint8_t>(windowWord >> 8);
    cache[1] = static_cast<uint8_t>(windowWord);
    Write16(kRegBankWindow, static_cast<uint16_t>(windowWord));
    *changed = true;
  }
  if (offsetFrame != nullptr && (offsetFrame->flags & 1) != 0) {
    uint8_t words[8];
    // Copied as they lie in memory, so they compare directly with the image bytes at 1592 and
    // 1596.
    std::memcpy(words, &offsetFrame->periodCount, 4);        // word A
    std::memcpy(words + 4, &offsetFrame->exposureCount, 4);  // word B
    if (std::memcmp(words, cache + kOffsetWordsAt, sizeof words) != 0) {
      std::memcpy(cache + kOffsetWordsAt, words, sizeof words);
      WriteBytes(kRegOffsetWordA, words, 4);
      WriteBytes(kRegOffsetWordB, words + 4, 4);
    }
  }
  if (setRefSpots) {
    Write8(kRegRefSpotX0, refSpots[0]);
    Write8(kRegRefSpotX1, refSpots[1]);
    *changed = true;
  }
  // The command's checksum is the host's, as it gave it.
  uint16_t crc = 0;
  std::memcpy(&crc, params->further + 3, sizeof crc);
  const bool verify = params->further[1] != 0;
  Write32(kRegBankCommand, Command(kCommandCommit, verify ? kCommitVerify : kCommitSkip,
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)));
  if (BusyWait(false) != 0) {
    return 1;
  }
  // Read whether or not the checksum is verified, because after a shift the same flag reports spot
  // coordinates out of place.
  if (const uint32_t result = CommitCheck(true); result != 0) {
    return static_cast<int>(result);
  }
  if (shifted) {
    // The chip moved the spots itself, so the cache repeats the move: X 20 with a delta of -3
    // becomes 17. Otherwise the next BankLoad would compare with the old places and could skip
    // words the sensor needs.
    for (uint32_t a = 0; a < kSpots; ++a) {
      cache[kSpxAt + a] = static_cast<uint8_t>(cache[kSpxAt + a] + shift->deltaX);
      cache[kSpyAt + a] = static_cast<uint8_t>(cache[kSpyAt + a] + shift->deltaY);
    }
  }
  if (setRefSpots) {
    // Mirrors the two register writes above, so the next load compares with what the bank now
    // holds.
    cache[kRefSpotsAt] = refSpots[0];
    cache[kRefSpotsAt + 1] = refSpots[1];
  }
  return 0;
}

}  // namespace irisk
