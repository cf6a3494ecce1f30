// The IMX303 driver's constant tables.
//
// The register lists are this driver's own. Each list opens the manufacturer registers and sets
// what the driver relies on: the initial list the output format and the readout defaults, each
// mode's list its frame length, readout window, binning, output size and second-exposure readout
// offset, which the driver reads back after sending it. The sensor vendor's analogue and timing
// settings are not part of them.

#include <array>
#include <iterator>

#include "irisk/abi/sensor_imx303.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx303_tables.h"

namespace irisk::imx303 {
namespace {

constexpr uint32_t kClockFirst = 801600000;   // Hz
// Exactly twice the first revision's clock.
constexpr uint32_t kClockLater = 1603200000;  // Hz
// Mode 5 has its own clocks, which make 120 frames a second come out exact: 4416 * 1520 * 120 =
// 805478400, and for the later revisions 8376 * 1592 * 120 = 1600151040. Changing either length in
// those rows means recomputing the clock.
constexpr uint32_t kClockFirstMode5 = 805478400;
constexpr uint32_t kClockLaterMode5 = 1600151040;
constexpr uint16_t kBlackPedestal = 64;
// The flash clock: 1.056 GHz / 4 / 22 = 12 MHz (first divider 22, second 4, source 1).
constexpr uint32_t kFlashClockConfig = 1u << 24 | 4u << 8 | 22u;

// The varying part of a mode. Rates are frames a second times 256: 0x1DF8 is 7672, or 29.97. The
// clock divided by line length and frame length gives the rate the timing allows, for the first
// mode 0 801600000 / (4416 * 6048), about 30.01.
struct sModeRow {
  uint16_t width;
  uint16_t height;
  uint8_t binned;
  uint16_t maxRate;
  // The lowest rate follows from the longest frame length that fits 16 bits: 801600000 / (4416 *
  // 65535) is about 2.77, and times 256 that is 710, or 0x02C6.
  uint16_t minRate;
  uint16_t lineLength;
  uint32_t frameLength;
  uint32_t clock;
  // The offsets are in unbinned pixels and centre the picture in 4096 by 3072: (4096 - 4032) / 2 =
  // 32 and (3072 - 2304) / 2 = 384. They agree with the starts of the mode's readout window.
  uint16_t xOffset;
  uint16_t yOffset;
};

// Expands a row into a full record. One flag sets binning in both directions, and the index is
// stored as settingsIndex, so it must equal the row's place in its table.
constexpr sCImageSensorConfig Mode(uint32_t index, const sModeRow& row) {
  return {
      .sensorId = CImageSensorIMX303::kSensorId,
      .width = row.width,
      .height = row.height,
      .binH = row.binned,
      .binV = row.binned,
      .gain = 256,
      .maxFrameRate = row.maxRate,
      .minFrameRate = row.minRate,
      .lineLength = row.lineLength,
      .hdrInfo = 0,
      .frameLength = row.frameLength,
      .pixelRate = row.clock,
      .settingsIndex = index,
      .blackLevel = kBlackPedestal,
      .settleTime = 5,
      .reserved = 0,
      .lanes = 1,
      .xOffset = row.xOffset,
      .yOffset = row.yOffset,
      .clockConfig = kFlashClockConfig,
      .pixelFormat = 1,  // RAW10
  };
}

// Mode 7 has a record here but neither a readout window nor a register list for this revision;
// ReadoutWindow and ModeList answer it with null and an empty list.
constexpr sCImageSensorConfig kFirstRevisionModes[kModeCount] = {
    Mode(0, {4096, 3072, 0, 0x1DF8, 0x02C6, 4416, 6048, kClockFirst, 0, 0}),
    Mode(1, {4032, 3024, 0, 0x1DF8, 0x02C6, 4416, 6048, kClockFirst, 32, 24}),
    Mode(2, {4096, 2304, 0, 0x3BF0, 0x02C6, 4416, 3024, kClockFirst, 0, 384}),
    Mode(3, {2048, 1152, 1, 0xEFB3, 0x0546, 2320, 1440, kClockFirst, 0, 384}),
    Mode(4, {4032, 3024, 0, 0x1DF8, 0x01B9, 7104, 3760, kClockFirst, 32, 24}),
    Mode(5, {2048, 1152, 1, 0x77E1, 0x02C6, 4416, 1520, kClockFirstMode5, 0, 384}),
    Mode(6, {4032, 3024, 0, 0x3800, 0x02C6, 4416, 3248, kClockFirst, 32, 24}),
    Mode(7, {4032, 3024, 0, 0x1DF8, 0x02C6, 4416, 6048, kClockFirst, 32, 24}),
};

// The output sizes and offsets match the first revision's mode by mode; the clocks and most of the
// timing differ. A change of geometry therefore has to be made in both tables.
constexpr sCImageSensorConfig kLaterRevisionModes[kModeCount] = {
    Mode(0, {4096, 3072, 0, 0x1DF8, 0x02EC, 8376, 6384, kClockLater, 0, 0}),
    Mode(1, {4032, 3024, 0, 0x1DF8, 0x02EC, 8376, 6384, kClockLater, 32, 24}),
    Mode(2, {4096, 2304, 0, 0x3BF0, 0x02EC, 8376, 3192, kClockLater, 0, 384}),
    Mode(3, {2048, 1152, 1, 0xEFB3, 0x0586, 4432, 1504, kClockLater, 0, 384}),
    Mode(4, {4032, 3024, 0, 0x1DF8, 0x0372, 7104, 3760, kClockLater, 32, 24}),
    Mode(5, {2048, 1152, 1, 0x77E1, 0x02EC, 8376, 1592, kClockLaterMode5, 0, 384}),
    Mode(6, {4032, 3024, 0, 0x3B00, 0x02EC, 8376, 3248, kClockLater, 32, 24}),
    Mode(7, {4032, 3024, 0, 0x1DF8, 0x02EC, 8376, 3192, kClockLater, 32, 24}),
};

// The ends are inclusive: 0 to 4095 is 4096 columns. The last two values are the crop, taken off
// after binning when defects are mapped, and are 0 in each of these windows.
constexpr sReadoutWindow kFull = {0, 4095, 0, 3071, 0, 0};
// 4063 - 32 + 1 = 4032 columns and 3047 - 24 + 1 = 3024 rows.
constexpr sReadoutWindow kCropped = {32, 4063, 24, 3047, 0, 0};
// Starts at the same pixel as kCropped but ends at column 4095, so 4064 columns are read. Defect
// positions are unaffected, because their mapping uses only the starts.
constexpr sReadoutWindow kCroppedLater = {32, 4095, 24, 3047, 0, 0};
// 2687 - 384 + 1 = 2304 rows, which the binned modes halve to 1152.
constexpr sReadoutWindow kWide = {0, 4095, 384, 2687, 0, 0};

// Indexed by mode, so the order must follow the mode table. The mode lists below pair entry i of
// one with entry i of the other.
constexpr sReadoutWindow kFirstRevisionWindowTable[kFirstRevisionWindows] = {
    kFull, kCropped, kWide, kWide, kCropped, kWide, kCropped};
constexpr sReadoutWindow kLaterRevisionWindowTable[kLaterRevisionWindows] = {
    kFull, kCropped,      kWide,         kWide,        kCroppedLater,
    kWide, kCroppedLater, kCroppedLater, kCroppedLater};

using Pair = std::array<uint16_t, 2>;

// Appends the second list to the first at compile time and keeps the order of both, which matters
// because later writes can depend on earlier ones.
template <size_t kFirst, size_t kSecond>
constexpr std::array<Pair, kFirst + kSecond> Join(const std::array<Pair, kFirst>& first,
                                                  const std::array<Pair, kSecond>& second) {
  // The braces zero the array first; constant evaluation before C++20 does not accept an
  // uninitialised one.
  std::array<Pair, kFirst + kSecond> joined{};
  for (size_t i = 0; i < kFirst; ++i) {
    joined[i] = first[i];
  }
  for (size_t i = 0; i < kSecond; ++i) {
    joined[kFirst + i] = second[i];
  }
  return joined;
}

// The manufacturer-register access sequence and the settings that every initial list opens with.
constexpr std::array<Pair, 7> kInitialHead = {{{0x30EB, 0x05},
                                               {0x30EB, 0x0C},
                                               {0x300A, 0xFF},
                                               {0x300B, 0xFF},
                                               {0x0106, 0x01},
                                               {0x0149, 0x00},
                                               {0x014E, 0x00}}};
// 10-bit output, thumbnails off, the quiet time at its default.
constexpr std::array<Pair, 7> kInitialCommon = {{{0x0112, 0x0A},
                                                 {0x0113, 0x0A},
                                                 {0x01D0, 0x00},
                                                 {0x01DC, 0x00},
                                                 {0x0369, 0x00},
                                                 {0x036A, 0x00},
                                                 {0x036B, 0x61}}};
// The first link rate, which the later revisions set in their initial list and the first revision
// in its closing list.
constexpr std::array<Pair, 2> kFirstLinkRate = {{{0x0528, 0x64}, {0x0529, 0x96}}};

// The head has to stay in front, since it opens the access to the manufacturer registers. This
// list has 14 pairs and the later revisions' has 16.
constexpr auto kFirstRevisionInitial = Join(kInitialHead, kInitialCommon);
constexpr auto kLaterRevisionInitial = Join(kFirstRevisionInitial, kFirstLinkRate);

// Eleven two-byte registers and one three-byte register: 11 * 2 + 3 = 25. Adding a register to
// ModeListFor means raising this number.
constexpr uint32_t kModeListPairs = 25;
using ModeListPairs = std::array<Pair, kModeListPairs>;

/// A mode's list: frame length, readout window, binning, output size and the second exposure's
/// readout offset, in register order so that they go out as few bursts.
constexpr ModeListPairs ModeListFor(const sCImageSensorConfig& mode, const sReadoutWindow& window,
                                    uint32_t sifrOffset) {
  // A pair carries one byte, so values are split high byte first: frame length 6048 is 0x17A0 and
  // goes out as 0x17, 0xA0. Only the low 16 bits of the frame length are sent, so table values
  // must stay below 65536.
  const auto hi = [](uint32_t v) { return static_cast<uint16_t>(v >> 8 & 0xFF); };
  const auto lo = [](uint32_t v) { return static_cast<uint16_t>(v & 0xFF); };
  // The registers take a factor and not a flag: 1 means no binning, 2 halves the output.
  const uint16_t factorH = mode.binH != 0 ? 2 : 1;
  const uint16_t factorV = mode.binV != 0 ? 2 : 1;
  // The window's rows are written twice, to the array registers and to the first and last row
  // registers, and both must describe the same window. The readout offset takes three bytes, so 48
  // goes out as 0x00, 0x00, 0x30.
  return {{
      {kFrameLength, hi(mode.frameLength)},
      {kFrameLength + 1, lo(mode.frameLength)},
      {kStartColumn, hi(window.xStart)},
      {kStartColumn + 1, lo(window.xStart)},
      {kEndColumn, hi(window.xEnd)},
      {kEndColumn + 1, lo(window.xEnd)},
      {kArrayStartRow, hi(window.yStart)},
      {kArrayStartRow + 1, lo(window.yStart)},
      {kArrayEndRow, hi(window.yEnd)},
      {kArrayEndRow + 1, lo(window.yEnd)},
      {kFirstRow, hi(window.yStart)},
      {kFirstRow + 1, lo(window.yStart)},
      {kLastRow, hi(window.yEnd)},
      {kLastRow + 1, lo(window.yEnd)},
      {kBinningH, 0},
      {kBinningH + 1, factorH},
      {kBinningV, 0},
      {kBinningV + 1, factorV},
      {kOutputWidth, hi(mode.width)},
      {kOutputWidth + 1, lo(mode.width)},
      {kOutputHeight, hi(mode.height)},
      {kOutputHeight + 1, lo(mode.height)},
      {kSifrReadoutOffset, static_cast<uint16_t>(sifrOffset >> 16 & 0xFF)},
      {kSifrReadoutOffset + 1, hi(sifrOffset)},
      {kSifrReadoutOffset + 2, lo(sifrOffset)},
  }};
}

/// The second exposure's readout starts this many lines after the first's (ours).
constexpr uint32_t kSifrOffset = 48;

// Mode, window and position must carry the same index in each row. Only mode 4 has a
// second-exposure offset in this revision.
constexpr ModeListPairs kFirstRevisionModeLists[kFirstRevisionWindows] = {
    ModeListFor(kFirstRevisionModes[0], kFirstRevisionWindowTable[0], 0),
    ModeListFor(kFirstRevisionModes[1], kFirstRevisionWindowTable[1], 0),
    ModeListFor(kFirstRevisionModes[2], kFirstRevisionWindowTable[2], 0),
    ModeListFor(kFirstRevisionModes[3], kFirstRevisionWindowTable[3], 0),
    ModeListFor(kFirstRevisionModes[4], kFirstRevisionWindowTable[4], kSifrOffset),
    ModeListFor(kFirstRevisionModes[5], kFirstRevisionWindowTable[5], 0),
    ModeListFor(kFirstRevisionModes[6], kFirstRevisionWindowTable[6], 0),
};

// Modes 4 and 7 carry the second-exposure offset here. The frame length and size sent come from
// the same records the driver publishes, so the two cannot drift apart.
constexpr ModeListPairs kLaterRevisionModeLists[kModeCount] = {
    ModeListFor(kLaterRevisionModes[0], kLaterRevisionWindowTable[0], 0),
    ModeListFor(kLaterRevisionModes[1], kLaterRevisionWindowTable[1], 0),
    ModeListFor(kLaterRevisionModes[2], kLaterRevisionWindowTable[2], 0),
    ModeListFor(kLaterRevisionModes[3], kLaterRevisionWindowTable[3], 0),
    ModeListFor(kLaterRevisionModes[4], kLaterRevisionWindowTable[4], kSifrOffset),
    ModeListFor(kLaterRevisionModes[5], kLaterRevisionWindowTable[5], 0),
    ModeListFor(kLaterRevisionModes[6], kLaterRevisionWindowTable[6], 0),
    ModeListFor(kLaterRevisionModes[7], kLaterRevisionWindowTable[7], kSifrOffset),
};

// Register 0x30EB is written four times with changing values, so the pairs are a sequence: they
// must not be sorted or merged.
constexpr uint16_t kPatchAccess[][2] = {{0x30EB, 0x05}, {0x30EB, 0x0C}, {0x300A, 0xFF},
                                        {0x300B, 0xFF}, {0x30EB, 0x05}, {0x30EB, 0x09}};
// Begins by clearing 0xC000, which the closing list sets to 1 as its last write. The two lists
// belong together.
constexpr uint16_t kPatch[][2] = {{0xC000, 0x00}, {0xC243, 0x05}, {0xC243, 0x0C},
                                  {0xC201, 0x00}, {0xC202, 0x1C}, {0xC203, 0x1D},
                                  {0xC204, 0x1C}, {0xC205, 0x10}, {0xC206, 0x50}};
constexpr uint16_t kPatchClosing[][2] = {{0xC243, 0x05}, {0xC243, 0x09}, {0xC000, 0x01}};

// The count is in pairs, not in 16-bit words: nine pairs are 18 words and give 9. The result only
// points at the table, so the argument must have static storage.
template <size_t kCount>
constexpr sRegisterList ListOf(const uint16_t (&pairs)[kCount][2]) {
  return {&pairs[0][0], static_cast<uint32_t>(kCount)};
}

// The same for joined lists. Reading on from the first word relies on the pairs lying next to each
// other without padding, as the plain two-dimensional arrays do.
template <size_t kCount>
sRegisterList ListOf(const std::array<Pair, kCount>& pairs) {
  return {&pairs[0][0], static_cast<uint32_t>(pairs.size())};
}

}  // namespace

// The entries are not in rising order (26960 is followed by 26830), so a search that expects
// sorted values would not work on them.
const uint16_t IMX303_Narvo_Freq[8] = {25750, 25790, 26165, 26350, 26575, 26960, 26830, 25825};

// The second value numbers the entries 0 to 19 although the addresses do not rise throughout. Read
// as big-endian words, the third values repeat the full readout: 0x0FFF is 4095, 0x0BFF is 3071,
// and 0x1000 by 0x0C00 is 4096 by 3072.
const sRegSearchEntry kGeometrySearch[kGeometryRegisters] = {
    {0x0174, 0, 0x00},  {0x0175, 1, 0x01},  {0x0176, 2, 0x00},  {0x0177, 3, 0x00},
    {0x015C, 4, 0x00},  {0x015D, 5, 0x00},  {0x015E, 6, 0x0F},  {0x015F, 7, 0xFF},
    {0x0160, 8, 0x00},  {0x0161, 9, 0x00},  {0x0162, 10, 0x0B}, {0x0163, 11, 0xFF},
    {0x0178, 12, 0x10}, {0x0179, 13, 0x00}, {0x017A, 14, 0x0C}, {0x017B, 15, 0x00},
    {0x0164, 16, 0x00}, {0x0165, 17, 0x00}, {0x0166, 18, 0x0B}, {0x0167, 19, 0xFF},
};

// Returns the start of the table without a length, so the caller has to keep its index below
// kModeCount.
const sCImageSensorConfig* ModeTable(bool firstRevision) {
  return firstRevision ? kFirstRevisionModes : kLaterRevisionModes;
}

// Null marks a mode without a window, such as mode 7 of the first revision. StaticDefectTableGet
// tests for it before using the window.
const sReadoutWindow* ReadoutWindow(bool firstRevision, uint32_t mode) {
  if (firstRevision) {
    return mode < kFirstRevisionWindows ? &kFirstRevisionWindowTable[mode] : nullptr;
  }
  return mode < kLaterRevisionWindows ? &kLaterRevisionWindowTable[mode] : nullptr;
}

sRegisterList InitialList(bool firstRevision) {
  return firstRevision ? ListOf(kFirstRevisionInitial) : ListOf(kLaterRevisionInitial);
}

// The bound comes from the table's own size. A mode past it gives a null pointer with a count of
// 0, so a caller that loops over the count sends nothing.
sRegisterList ModeList(bool firstRevision, uint32_t mode) {
  if (firstRevision) {
    return mode < std::size(kFirstRevisionModeLists) ? ListOf(kFirstRevisionModeLists[mode])
                                                     : sRegisterList{nullptr, 0};
  }
  return mode < std::size(kLaterRevisionModeLists) ? ListOf(kLaterRevisionModeLists[mode])
                                                   : sRegisterList{nullptr, 0};
}

// Takes no revision: these are the same two pairs that already end the later revisions' initial
// list, so the choice of when to send them lies with the caller.
sRegisterList ClosingList() { return ListOf(kFirstLinkRate); }
sRegisterList PatchAccessList() { return ListOf(kPatchAccess); }
sRegisterList PatchList() { return ListOf(kPatch); }
sRegisterList PatchClosingList() { return ListOf(kPatchClosing); }

}  // namespace irisk::imx303
