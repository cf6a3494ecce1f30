// The IMX590's configuration banks: the register caches, the cached bank write, spot validation,
// bank load, copy and XY shift, and the VBD monitor's timing that a bank's period sets.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/tof_records.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Loads, copies and shifts all bracket their work with a begin and a commit command to the same
// register and poll the busy flag before moving on. What ties them together is the static driver
// state: the per-bank byte copy decides which bytes a load sends, and the per-bank set flag tells
// whether that copy can be compared against at all. Copies and XY shifts happen inside the sensor,
// so those methods repeat the same change on the cached bytes afterwards. A load for a revision
// after ES1 also hands the bank's period to the VBD timing, which combines it with the smallest
// modulation multiplier remembered from another call.
constexpr uint16_t kRegBankCommand = 0x01FC;  // {command, bank, 0, operand}, 32 bits
constexpr uint16_t kRegTbcBusy = 0x01E4;      // non-zero while a bank command runs
constexpr uint16_t kRegTbcError = 0x01E6;     // a commit's checksum failed; cleared by 0
constexpr uint16_t kRegBankWindow = 0x0300;
constexpr uint16_t kRegOffsetWordA = 0x0938;
constexpr uint16_t kRegOffsetWordB = 0x093C;
constexpr uint16_t kRegRefSpotX0 = 0x04B2;
constexpr uint16_t kRegRefSpotX1 = 0x04B3;
constexpr uint16_t kRegVbdA = 0x011C;
constexpr uint16_t kRegVbdB = 0x0038;
constexpr uint16_t kRegVbdC = 0x0030;
constexpr uint16_t kRegVbdRecharge = 0x4408;  // VBDRCHG_PRI

constexpr uint8_t kCommandBegin = 0x01;    // {begin, destination, 0, source}
constexpr uint8_t kCommandCommit = 0x02;   // {commit, skip, CRC high, CRC low}
constexpr uint8_t kCommandXyShift = 0x03;  // {shift, X, 0, Y}
constexpr uint8_t kCommitVerify = 0x00;
constexpr uint8_t kCommitSkip = 0x01;
constexpr uint8_t kSourceSelf = 4;  // a load's source 4: the bank itself

// Where things lie in a bank image (byte k is register 0x0300 + k).
constexpr uint32_t kSpotsAt = 2;
constexpr uint32_t kSpxAt = 2;
constexpr uint32_t kSpyAt = 146;
constexpr uint32_t kRefSpotsAt = 434;
// Register 0x0300 + 1592 is 0x0938, word A. Word B at 1596 is the same four bytes that a load
// reads as the bank's period, so an offset frame replaces the cached period too.
constexpr uint32_t kOffsetWordsAt = 1592;  // word A, then word B
constexpr uint32_t kPeriodAt = 1596;
constexpr uint32_t kSpots = 144;
constexpr uint32_t kGridColumns = 12;
constexpr uint8_t kRefSpotXLimit = 140;  // reference spots lie below it

// Spot address ranges: X by column, Y by row, both inclusive.
constexpr uint8_t kSpxRange[kGridColumns][2] = {{0, 69},   {0, 69},   {14, 83},  {14, 83},
                                                {28, 97},  {28, 97},  {42, 111}, {42, 111},
                                                {56, 125}, {56, 125}, {70, 139}, {70, 139}};
constexpr uint8_t kSpyRange[kGridColumns][2] = {{1, 81},   {10, 90},  {19, 99},  {28, 108},
                                                {37, 117}, {46, 126}, {55, 135}, {64, 144},
                                                {73, 153}, {82, 162}, {91, 171}, {100, 180}};
constexpr int kHorizontalSpacing = 14;  // between a spot and the one two columns on
constexpr int kVerticalSpacing = 9;     // between a spot and the one a row down

// The VBD monitor's timing, in the sensor's clock periods at the modulation's frequency.
constexpr float kVbdModulationUnit = 48.0f;
constexpr float kVbdSettle = 29000.0f;
constexpr float kVbdGuard = 3000.0f;
constexpr double kVbdRechargeLimit = 1200000.0;
constexpr int64_t kVbdRechargeMax = 15000;
constexpr double kVbdClockRatio = 9.6;

// The command goes in the top byte, so it is the first on the wire: begin of bank 2 from bank 3 is
// 0x01020003.
uint32_t Command(uint8_t command, uint8_t a, uint8_t b, uint8_t c) {
  return uint32_t{command} << 24 | uint32_t{a} << 16 | uint32_t{b} << 8 | c;
}

}  // namespace

// Each byte is folded into the low end and shifted out bit by bit. The single byte 0x01 gives
// 0xB400 after the first bit and 0x0168 after the remaining seven shifts. An empty buffer gives 0,
// and leading zero bytes leave the value at 0.
uint16_t CImageSensorIMX590::BankCrc(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xB400) : crc >> 1;
    }
  }
  return crc;
}

// Gives up all knowledge of the banks, then reads back the 21 single registers that fill positions
// 132 to 152 of the global cache. Positions below 132 stay at 0xFF. The sensor must answer on the
// bus by then, because the reload reads from it.
void CImageSensorIMX590::InitCache() {
  // The single registers' places in the global record's layout, in the order they are read.
  struct sCached {
    uint16_t reg;
    uint8_t position;
  };
  constexpr sCached kReloaded[] = {
      {0x01F6, 134}, {0x01F4, 133}, {0x01F5, 132}, {0x0177, 135}, {0x0176, 136}, {0x01E0, 137},
      {0x0079, 138}, {0x0078, 139}, {0x01F1, 140}, {0x007F, 141}, {0x0068, 142}, {0x0069, 143},
      {0x006A, 144}, {0x006B, 145}, {0x006C, 146}, {0x006D, 147}, {0x485F, 148}, {0x0128, 149},
      {0x0129, 150}, {0x0064, 151}, {0x0065, 152},
  };
  // The zeros are not a claim about the sensor's content. The cleared set flags are what make the
  // next load of a bank send the whole image.
  std::memset(state.bankCache, 0, sizeof state.bankCache);
  std::memset(state._bankConfigSet, 0, sizeof state._bankConfigSet);
  std::memset(state.globalRegisterCache, 0xFF, sizeof state.globalRegisterCache);
  for (const sCached& cached : kReloaded) {
    state.globalRegisterCache[cached.position] = ReadOneByte(cached.reg);
  }
}

// A timeout also returns 0, so a caller has to look at `stuck` as well as the status. The poll has
// no wait of its own between reads; its length is set by the bus transfers.
uint32_t CImageSensorIMX590::BusyWait(bool* stuck) {
  *stuck = false;
  for (int poll = 0; poll < kBusyPolls; ++poll) {
    uint8_t busy = 0;
    if (const uint32_t status = ReadBytes(kRegTbcBusy, &busy, 1); status != 0) {
      VRM_ERROR("Error reading from TBCBSY (0x%x)\n", unsigned{kRegTbcBusy});
      return status;
    }
    if (busy == 0) {
      return 0;
    }
  }
  VRM_ERROR("TBCBSY still set after %d reads\n", kBusyPolls);
  *stuck = true;
  return 0;
}

// Walks the image in 32-bit words and sends neighbouring differing words as one burst of at most
// 14 words, 56 bytes. If words 0 to 19 differ, 14 go to 0x0300 and 6 to 0x0338. One differing byte
// sends its whole word. `changed` becomes true once something is sent and stays false for an
// identical image.
int CImageSensorIMX590::WriteBankCached(const uint8_t* image, uint32_t size, uint8_t bank,
                                        bool* changed) {
  constexpr uint32_t kRunWords = 14;
  *changed = false;
  uint8_t* cache = state.bankCache[bank];
  const uint32_t words = size / 4;
  const auto differs = [&](uint32_t w) {
    return std::memcmp(image + 4 * w, cache + 4 * w, 4) != 0;
  };
  for (uint32_t w = 0; w < words;) {
    if (!differs(w)) {
      ++w;
      continue;
    }
    uint32_t run = 1;
    while (run < kRunWords && w + run < words && differs(w + run)) {
      ++run;
    }
    std::memcpy(cache + 4 * w, image + 4 * w, 4 * run);
    WriteBytes(static_cast<uint16_t>(kRegBankWindow + 4 * w), image + 4 * w, 4 * run);
    *changed = true;
    w += run;
  }
  // Bytes behind the last whole word go one at a time. The 1636-byte image has none; the 1618-byte
  // ES1 image has two, at 0x0950 and 0x0951.
  for (uint32_t at = 4 * words; at < size; ++at) {
    if (image[at] == cache[at]) {
      continue;
    }
    cache[at] = image[at];
    const uint16_t reg = static_cast<uint16_t>(kRegBankWindow + at);
    if (const uint32_t status = Write8(reg, image[at]); status != 0) {
      VRM_ERROR("Error writing to 0x%x\n", unsigned{reg});
      return static_cast<int>(status);
    }
    *changed = true;
  }
  return 0;
}

// Checks the 12 by 12 spot grid, stored row by row, and stops at the first violation. It touches
// neither the bus nor the caches, so it can run before a bank is opened.
int CImageSensorIMX590::TofValidateBankConfig(const sCIspTofBankSpCfg* spots) {
  const uint8_t* spx = spots->spx;
  const uint8_t* spy = spots->spy;
  for (uint32_t a = 0; a < kSpots; ++a) {
    const uint32_t row = a / kGridColumns;
    const uint32_t column = a % kGridColumns;
    if (spx[a] < kSpxRange[column][0] || spx[a] > kSpxRange[column][1]) {
      VRM_ERROR("Error in SPX address range for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spx:%u, spXAddressRanges[%u]={%u, %u}\n", unsigned{spx[a]}, column,
                unsigned{kSpxRange[column][0]}, unsigned{kSpxRange[column][1]});
      return 1;
    }
    if (spy[a] < kSpyRange[row][0] || spy[a] > kSpyRange[row][1]) {
      VRM_ERROR("Error in SPY address range for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spy:%u, spXAddressRanges[%u]={%u, %u}\n", unsigned{spy[a]}, row,
                unsigned{kSpyRange[row][0]}, unsigned{kSpyRange[row][1]});
      return 1;
    }
    // Neighbouring columns share an X range, so spacing is measured to the spot two columns on;
    // the last two columns have no such partner. With spx[0] at 10, spx[2] must be at least 24.
    // The subtraction is signed, so a partner lying to the left gives a negative distance and
    // fails too.
    if (column < kGridColumns - 2 && int{spx[a + 2]} - int{spx[a]} < kHorizontalSpacing) {
      VRM_ERROR("Error in horizontal spot spacing for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spCfg->spx[%u] = %u, spCfg->spx[%u] = %u\n", a, unsigned{spx[a]}, a + 2,
                unsigned{spx[a + 2]});
      return 1;
    }
    // The same check one row down, 12 entries further on; the last row is left out because it has
    // no row below it.
    if (a < kSpots - kGridColumns && int{spy[a + kGridColumns]} - int{spy[a]} < kVerticalSpacing) {
      VRM_ERROR("Error in vertical spot spacing for SP: %u (row: %u, col: %u)\n", a, row, column);
      VRM_ERROR("spCfg->spy[%u] = %u, spCfg->spy[%u] = %u\n", a, unsigned{spy[a]}, a + kGridColumns,
                unsigned{spy[a + kGridColumns]});
      return 1;
    }
  }
  // The two reference spots are held to the upper X limit alone; they take no part in the grid's
  // ranges or spacing.
  for (uint32_t r = 0; r < 2; ++r) {
    if (spots->bytePair[r] >= kRefSpotXLimit) {
      VRM_ERROR("Error in SPX address range for REF SP: %u, spx = %u\n", r,
                unsigned{spots->bytePair[r]});
      return 1;
    }
  }
  return 0;
}

// Both image layouts come through here. The arguments are checked before the begin command, so a
// rejected image leaves no bank open. After that the order is fixed: begin, window bytes, VBD
// timing, commit, checksum result.
int CImageSensorIMX590::BankLoad(const sCIspTofBankCommandParams* params, bool* changed,
                                 const uint8_t* image, uint32_t size, bool es1) {
  *changed = false;
  const uint8_t bank = params->bank;
  // Source 4 is replaced by the bank's own number, so the later check for a source above 4
  // concerns the other values.
  const uint8_t source = params->further[0] == kSourceSelf ? bank : params->further[0];
  const bool verify = params->further[1] != 0;
  const uint32_t begin = Command(kCommandBegin, bank, 0, source);
  uint32_t commit = Command(kCommandCommit, kCommitSkip, 0, 0);
  if (verify) {
    // The checksum covers the whole image, not just the bytes that will be sent. An image with CRC
    // 0x0168 is committed with 0x02000168.
    const uint16_t crc = BankCrc(image, size);
    commit = Command(kCommandCommit, kCommitVerify, static_cast<uint8_t>(crc >> 8),
                     static_cast<uint8_t>(crc));
  }
  if (TofValidateBankConfig(reinterpret_cast<const sCIspTofBankSpCfg*>(image + kSpotsAt)) != 0) {
    return 1;
  }
  // The host's bank and source index the caches and the sensor's 3-bit fields.
  if (bank >= kTofBanks || source > kSourceSelf) {
    VRM_ERROR("Bank %u from %u: no such bank\n", unsigned{bank}, unsigned{params->further[0]});
    return 1;
  }
  uint8_t* cache = state.bankCache[bank];
  // The bank's real content is unknown until a load or copy has completed. Storing the complement
  // of the image guarantees a difference in each byte, which a cache of zeros would not do where
  // the image itself holds zeros.
  if (state._bankConfigSet[bank] == 0) {
    // Every byte then differs, so the whole image goes to the sensor.
    for (uint32_t i = 0; i < size; ++i) {
      cache[i] = static_cast<uint8_t>(~image[i]);
    }
  }
  // A failed read of the busy flag ends its poll and the load goes on; a flag that never clears
  // fails the load.
  bool stuck = false;
  Write32(kRegBankCommand, begin);
  // ES1 goes straight from the begin command to the window writes; the other revisions must first
  // report that the bank is open.
  if (!es1 && (BusyWait(&stuck), stuck)) {
    return 1;
  }
  WriteBankCached(image, size, bank, changed);
  if (!es1) {
    // The period is stored most significant byte first: 00 01 86 A0 is 100000. Passing no
    // modulation keeps the multiplier remembered earlier.
    uint32_t period = 0;
    for (int i = 0; i < 4; ++i) {
      period = period << 8 | image[kPeriodAt + i];
    }
    TofVbdMonitorParamsSet(period, nullptr);
  }
  Write32(kRegBankCommand, commit);
  if (BusyWait(&stuck), stuck) {
    return 1;
  }
  if (verify) {
    uint8_t error = 0;
    if (const uint32_t status = ReadBytes(kRegTbcError, &error, 1); status != 0) {
      VRM_ERROR("Error reading from TBCERR (0x%x)\n", unsigned{kRegTbcError});
      VRM_ERROR("Checksum verification failed\n");
      return static_cast<int>(status);
    }
    if (error != 0) {
      // The flag stays set until 0 is written, so without this the next verified commit would read
      // the old error.
      Write8(kRegTbcError, 0);
      VRM_ERROR("Checksum verification failed\n");
      return 1;
    }
  }
  // Reached after the busy flag has cleared and any requested checksum has passed. If a bank's
  // first load fails earlier, the flag stays 0 and the next attempt sends the full image again.
  state._bankConfigSet[bank] = 1;
  return 0;
}

int CImageSensorIMX590::TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                                         const sCIspTofBankConfig* image) {
  return BankLoad(params, changed, reinterpret_cast<const uint8_t*>(image), kBankBytes, false);
}

int CImageSensorIMX590::TofBankConfigSet(const sCIspTofBankCommandParams* params, bool* changed,
                                         const sCIspTofBankConfigES1* image) {
  return BankLoad(params, changed, reinterpret_cast<const uint8_t*>(image), kBankBytesES1, true);
}

// The sensor does the copying: begin names the source, and the commit follows with no window
// writes between them. Unlike a load, a failed begin write or busy read ends the copy and its
// status is returned. Source 4 is accepted and sent as it is.
int CImageSensorIMX590::TofBankConfigCopy(uint8_t source, uint8_t destination) {
  if (destination >= kTofBanks || source > kSourceSelf) {
    VRM_ERROR("Bank copy %u to %u: no such bank\n", unsigned{source}, unsigned{destination});
    return 1;
  }
  if (const uint32_t status =
          Write32(kRegBankCommand, Command(kCommandBegin, destination, 0, source));
      status != 0) {
    return static_cast<int>(status);
  }
  bool stuck = false;
  if (const uint32_t status = BusyWait(&stuck); status != 0 || stuck) {
    return status != 0 ? static_cast<int>(status) : 1;
  }
  Write32(kRegBankCommand, Command(kCommandCommit, kCommitSkip, 0, 0));
  if (const uint32_t status = BusyWait(&stuck); status != 0 || stuck) {
    return status != 0 ? static_cast<int>(status) : 1;
  }
  // Mirrors the sensor's copy so that the next load of the destination is compared with the right
  // bytes. A bank copied onto itself, by number or as source 4, needs no change, and memcpy must
  // not be given overlapping buffers.
  if (source < kTofBanks && source != destination) {
    std::memcpy(state.bankCache[destination], state.bankCache[source], kBankBytes);
  }
  state._bankConfigSet[destination] = 1;
  return 0;
}

// Changes an existing bank without a full image: the sensor moves its spots itself, and the window
// word, offset words and reference spots are optional extras. The reference spots and the bank
// number are checked before the begin command. With the reference-spot flag set, `refSpots` must
// point to two bytes.
int CImageSensorIMX590::TofBankXyShiftSet(const sCIspTofBankCommandParams* params, bool* changed,
                                          const sCIspTofBankXyShiftParams* shift,
                                          const uint8_t* refSpots, uint32_t windowWord,
                                          uint32_t flags,
                                          sCIspTofOffsetFrameInternal* offsetFrame) {
  constexpr uint32_t kApplyShift = 1u << 0;
  constexpr uint32_t kSetRefSpots = 1u << 1;
  // One above the largest 16-bit value, so that any real window word, 0 included, can still be
  // written.
  constexpr uint32_t kNoWindowWord = 0x10000;
  *changed = false;
  const bool setRefSpots = (flags & kSetRefSpots) != 0;
  if (setRefSpots && (refSpots[0] >= kRefSpotXLimit || refSpots[1] >= kRefSpotXLimit)) {
    VRM_ERROR("Error in SPX address range for REF SP: (0: %u, 1: %u)\n", unsigned{refSpots[0]},
              unsigned{refSpots[1]});
    return 1;
  }
  const uint8_t bank = params->bank;
  if (bank >= kTofBanks) {
    VRM_ERROR("XY shift of bank %u: no such bank\n", unsigned{bank});
    return 1;
  }
  uint8_t* cache = state.bankCache[bank];
  bool stuck = false;
  Write32(kRegBankCommand, Command(kCommandBegin, bank, 0, params->further[0]));
  if (BusyWait(&stuck), stuck) {
    return 1;
  }
  const bool shifted =
      (flags & kApplyShift) != 0 && shift != nullptr && (shift->deltaX != 0 || shift->deltaY != 0);
  if (shifted) {
    // Negative deltas travel as two's complement bytes: X -3 with Y 2 is sent as 0x03FD0002.
    Write32(kRegBankCommand, Command(kCommandXyShift, static_cast<uint8_t>(shift->deltaX), 0,
                                     static_cast<uint8_t>(shift->deltaY)));
    if (BusyWait(&stuck), stuck) {
      return 1;
    }
    *changed = true;
  }
  if (windowWord != kNoWindowWord) {
    // The cache holds the register image, so the high byte comes first, as it does on the bus.
    cache[0] = static_cast<uint8_t>(windowWord >> 8);
    cache[1] = static_cast<uint8_t>(windowWord);
    Write16(kRegBankWindow, static_cast<uint16_t>(windowWord));
    *changed = true;
  }
  if (offsetFrame != nullptr && (offsetFrame->flags & 1) != 0) {
    // Word A, then word B, each in the record's byte order.
    uint8_t words[8];
    std::memcpy(words, &offsetFrame->periodCount, 4);
    std::memcpy(words + 4, &offsetFrame->exposureCount, 4);
    // The two words are compared as a pair, and a difference in either sends both.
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
  uint16_t crc = 0;
  // The checksum is the caller's and is not computed here. It starts at an odd place in the byte
  // array, so it is copied out rather than read through a 16-bit pointer. It is sent even when the
  // commit skips verification.
  std::memcpy(&crc, params->further + 3, sizeof crc);
  const bool verify = params->further[1] != 0;
  Write32(kRegBankCommand, Command(kCommandCommit, verify ? kCommitVerify : kCommitSkip,
                                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)));
  if (BusyWait(&stuck), stuck) {
    return 1;
  }
  uint8_t error = 0;
  // The error flag is read whether or not verification was requested, unlike in a load.
  uint32_t result = ReadBytes(kRegTbcError, &error, 1);
  if (result != 0) {
    VRM_ERROR("Error reading from TBCERR (0x%x)\n", unsigned{kRegTbcError});
  } else if (error != 0) {
    Write8(kRegTbcError, 0);
    result = 1;
  }
  if (result != 0) {
    VRM_ERROR("Invalid super pixel coordinates (rc=%u)\n", result);
    return static_cast<int>(result);
  }
  // The cached spots move only once the sensor has reported no error, so that they match what it
  // did itself. The sum is cut to a byte, which makes negative deltas work: 200 with -3 gives 197.
  if (shifted) {
    for (uint32_t a = 0; a < kSpots; ++a) {
      cache[kSpxAt + a] = static_cast<uint8_t>(cache[kSpxAt + a] + shift->deltaX);
      cache[kSpyAt + a] = static_cast<uint8_t>(cache[kSpyAt + a] + shift->deltaY);
    }
  }
  if (setRefSpots) {
    cache[kRefSpotsAt] = refSpots[0];
    cache[kRefSpotsAt + 1] = refSpots[1];
  }
  return 0;
}

// Period and modulation arrive from different calls, so each is remembered and the registers are
// written once both are known and one has changed. A period of 0 or a null modulation means that
// this part is not supplied; lacking both is an error. The writes stop at the first one that
// fails.
int CImageSensorIMX590::TofVbdMonitorParamsSet(uint32_t period,
                                               const sCIspTofPriModulation* modulation) {
  if (period == 0 && modulation == nullptr) {
    return 1;
  }
  bool noted = false;
  if (modulation != nullptr) {
    // The loop below includes the index `entriesMinusOne`, so that value itself must lie inside
    // the array.
    if (modulation->entriesMinusOne >= kTofModulationEntries) {
      VRM_ERROR("VBD monitor: %u modulation entries\n", modulation->entriesMinusOne + 1u);
      return 1;
    }
    uint8_t smallest = 0xFF;
    for (uint32_t i = 0; i <= modulation->entriesMinusOne; ++i) {
      // The lowest multiplier gives the longest settling and guard times, so the result covers the
      // other entries as well.
      smallest = std::min(smallest, modulation->entries[i].multiplier);
    }
    if (smallest != state.vbdMinModulation) {
      state.vbdMinModulation = smallest;
      noted = true;
    }
  }
  if (period != 0 && period != state.vbdPeriod) {
    state.vbdPeriod = period;
    noted = true;
  }
  // Besides skipping unchanged values, this keeps a zero multiplier out of the divisions below.
  if (!noted || state.vbdPeriod == 0 || state.vbdMinModulation == 0) {
    return 0;
  }
  const uint8_t m = state.vbdMinModulation;
  // With multiplier 24 the factor is 0.5, so settling takes 58000 and the guard 6000. A period of
  // 100000 then leaves a window of 35999.
  const float f = static_cast<float>(m) / kVbdModulationUnit;
  const int64_t a = base::SaturatingCast<int64_t>(std::ceil(kVbdSettle / f));
  const int64_t guard = base::SaturatingCast<int64_t>(std::ceil(kVbdGuard / f));
  // A period shorter than the settling and guard times leaves no monitor window: 0.
  const int64_t b = std::max<int64_t>(int64_t{state.vbdPeriod} - a - guard - 1, 0);
  // Equals the period minus one unless the window was clamped to 0; in the example above it is
  // 99999.
  const int64_t c = guard + b + a;
  uint32_t status = Write32(kRegVbdA, static_cast<uint32_t>(a));
  if (status != 0) {
    return static_cast<int>(status);
  }
  if (status = Write32(kRegVbdB, static_cast<uint32_t>(b)); status != 0) {
    return static_cast<int>(status);
  }
  if (status = Write32(kRegVbdC, static_cast<uint32_t>(c)); status != 0) {
    return static_cast<int>(status);
  }
  // The recharge time, signed throughout: a window below 15000 is no reason for the maximum.
  int64_t recharge = kVbdRechargeMax;
  // With multiplier 48 the window is scaled by 40. Windows of 45000 or more therefore keep the
  // maximum of 15000, and those below 30000 end in the branch that writes 0.
  if (static_cast<double>(b - kVbdRechargeMax) * m * 8 / kVbdClockRatio < kVbdRechargeLimit) {
    const double v = static_cast<double>(b) * m * 8 / kVbdClockRatio;
    if (v < kVbdRechargeLimit) {
      vrm::CLogger::Print("Out of bounds while calculating VBDRCHG_PRI: %f < %f\n", v,
                          kVbdRechargeLimit);
      recharge = 0;
    } else {
      recharge = base::SaturatingCast<int64_t>(
          std::round((v - kVbdRechargeLimit) / m * 8 / kVbdClockRatio));
    }
  }
  return static_cast<int>(Write32(kRegVbdRecharge, static_cast<uint32_t>(recharge)));
}

}  // namespace irisk
