/*
 * Builds the black-level and white-balance payloads for a channel and sends them one after
 * another, stopping at the first status that is not done. Each builder packs one command's fields
 * in order into a byte buffer, from the tuning tables and a few constants. The white region is
 * used twice, as a mask of histogram bins and as a list of polygon points, and both come from the
 * same table. The IMX248 entry points fix the black level; the general ones take it from the
 * caller.
 */
#include "sim/host/irisk/imx248_tuning.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "irisk/abi/awb_channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "sim/host/irisk/imx248_white_balance_data.h"

namespace sim {
namespace {

namespace wb = imx248_white_balance;

constexpr uint32_t kBlackLevelProperty = 0x0C03;
constexpr uint8_t kAutomaticScheme = 1;
constexpr unsigned kZones = 6, kPointsPerZone = 5, kBins = 32;
// The statistics colour matrix of the conversion: red and blue as they come, luma by the
// controller's default weights.
constexpr int16_t kLumaWeights[3] = {989, 2994, 113};
// The histogram's luma thresholds and codes, as the controller's defaults have them.
constexpr uint16_t kHistogramThresholds[15] = {221, 223, 226, 228, 230, 232, 234, 237,
                                               239, 242, 244, 246, 248, 251, 253};
constexpr uint8_t kHistogramCodes[16] = {0, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 0};

// Collects a command's bytes in the order of the Put calls. Nothing is padded or converted, so the
// type of each argument sets the width of its field; that is why callers cast literals and
// constants. The span from Bytes is valid only while the object lives and is not added to.
class Payload {
 public:
  template <typename T>
  Payload& Put(T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
    return *this;
  }
  std::span<const uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

/// Whether the bin's centre lies inside the white region, a convex polygon listed clockwise.
bool InsideWhiteRegion(unsigned column, unsigned row) {
  // Each bin is 256 units wide and is tested at its centre: column 3 gives x = 896.
  const double x = 256.0 * (column + 0.5), y = 256.0 * (row + 0.5);
  for (unsigned k = 0; k < kPointsPerZone; ++k) {
    const auto& a = wb::kWhiteRegion[k];
    const auto& b = wb::kWhiteRegion[(k + 1) % kPointsPerZone];
    // The sign of the cross product tells the side of the edge from a to b. For an edge from (0,
    // 0) to (0, 10), the point (5, 5) gives -50 and passes, while (-5, 5) gives 50 and is outside.
    // A point on an edge gives 0 and counts as inside. Listing the polygon the other way round
    // would turn the test over.
    const double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    if (cross > 0) {
      return false;
    }
  }
  return true;
}

Payload ColourConversion() {
  Payload p;
  for (const int16_t v : {int16_t{4096}, int16_t{0}, int16_t{0}}) {
    p.Put(v);
  }
  // The weights add up to 4096, the factor that passes red and blue unchanged, so a grey keeps its
  // value as luma.
  for (const int16_t w : kLumaWeights) {
    p.Put(w);
  }
  for (const int16_t v : {int16_t{0}, int16_t{0}, int16_t{4096}}) {
    p.Put(v);
  }
  // The conversion: luma, then the two rotated chroma rows of (R' - Y', B' - Y').
  const int16_t c = wb::kRotationCos, s = wb::kRotationSin;
  // The input is (R', Y', B'). The second row is c(R' - Y') - s(B' - Y') multiplied out, which
  // gives Y' the factor s - c; the third is s(R' - Y') + c(B' - Y'). Both rows add up to 0, so a
  // grey lands exactly on the offsets that follow.
  for (const int16_t v : {int16_t{0}, int16_t{4096}, int16_t{0}, c, static_cast<int16_t>(s - c),
                          static_cast<int16_t>(-s), s, static_cast<int16_t>(-s - c), c}) {
    p.Put(v);
  }
  p.Put(int16_t{0}).Put(wb::kOffsetX).Put(wb::kOffsetY);
  // The six further values as the controller's defaults have them.
  for (const uint16_t v : {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF}) {
    p.Put(static_cast<uint16_t>(v));
  }
  return p;
}

Payload ColourHistogram() {
  Payload p;
  p.Put(wb::kScaleX).Put(wb::kScaleY).Put(uint16_t{0}).Put(uint16_t{0});
  // Fifteen thresholds separate sixteen luma ranges, hence one code more than there are
  // thresholds.
  for (const uint16_t t : kHistogramThresholds) {
    p.Put(t);
  }
  for (const uint8_t code : kHistogramCodes) {
    p.Put(code);
  }
  return p;
}

Payload HistogramWeights() {
  Payload p;
  p.Put(static_cast<uint8_t>(kZones)).Put(uint8_t{0}).Put(uint8_t{0}).Put(uint8_t{0});
  // Each of the six zones carries its own lux value and then the same 32 x 32 mask, 1024 bytes row
  // by row.
  for (unsigned zone = 0; zone < kZones; ++zone) {
    p.Put(wb::kZoneLux[zone]);
    for (unsigned row = 0; row < kBins; ++row) {
      for (unsigned column = 0; column < kBins; ++column) {
        p.Put(static_cast<uint8_t>(InsideWhiteRegion(column, row) ? 1 : 0));
      }
    }
  }
  return p;
}

Payload WhiteRegions() {
  Payload p;
  // The leading count covers all zones, 6 x 5 = 30 points, though the same five are repeated for
  // each zone.
  p.Put(uint32_t{kZones * kPointsPerZone});
  for (unsigned zone = 0; zone < kZones; ++zone) {
    for (const auto& point : wb::kWhiteRegion) {
      p.Put(point[0]).Put(point[1]);
    }
  }
  return p;
}

Payload ColourMatrixTerms() {
  // The base, x and y terms; the squares and the lux term stay 0.
  constexpr unsigned kTerms = 6;
  Payload p;
  for (unsigned term = 0; term < kTerms; ++term) {
    for (unsigned k = 0; k < 9; ++k) {
      // All 54 coefficients are sent, nine for each of six terms; the length check keeps the index
      // inside the table and fills the remaining terms with 0.
      p.Put(term < std::size(wb::kColourMatrixTerms) ? wb::kColourMatrixTerms[term][k]
                                                     : int16_t{0});
    }
  }
  return p;
}

Payload TemperatureTable() {
  Payload p;
  p.Put(uint32_t{std::size(wb::kXToCct)});
  for (const auto& entry : wb::kXToCct) {
    p.Put(entry[0]).Put(entry[1]).Put(entry[2]);
  }
  return p;
}

uint16_t SendBlackLevel(IriskCommands& commands, uint32_t channel, uint32_t black_level) {
  // The temporary Payload lives until the whole expression ends, so its span stays valid during
  // the send.
  return commands
      .SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, channel,
                   Payload().Put(kBlackLevelProperty).Put(black_level).Bytes())
      .status;
}

}  // namespace

uint16_t SendImx248BlackLevel(IriskCommands& commands, uint32_t channel) {
  return SendBlackLevel(commands, channel, kImx248BlackLevel);
}

uint16_t SendSensorBlackLevel(IriskCommands& commands, uint32_t channel, uint32_t black_level) {
  return SendBlackLevel(commands, channel, black_level);
}

uint16_t SendImx248Tuning(IriskCommands& commands, uint32_t channel) {
  return SendSensorTuning(commands, channel, kImx248BlackLevel);
}

uint16_t SendSensorTuning(IriskCommands& commands, uint32_t channel, uint32_t black_level) {
  struct Step {
    uint16_t id;
    Payload payload;
  };
  if (const uint16_t status = SendBlackLevel(commands, channel, black_level);
      status != irisk::kCIspCmdStatusDone) {
    return status;
  }
  // The steps own their payloads, which keeps the bytes alive through the loop. The automatic
  // scheme comes last, so it is selected only after every table has been accepted.
  const Step steps[] = {
      {irisk::CISP_CMD_ORVAK_CH_CSC_CONFIG_SET, ColourConversion()},
      {irisk::CISP_CMD_ORVAK_CH_COLOR_HIST_CONFIG_SET, ColourHistogram()},
      {irisk::CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_WEIGHT_SET, HistogramWeights()},
      {irisk::CISP_CMD_ORVAK_CH_AWB_PROJECTION_POINT_SET, WhiteRegions()},
      {irisk::CISP_CMD_ORVAK_CH_AWB_HISTOGRAM_X_TO_CCT_LUT_SET, TemperatureTable()},
      {irisk::CISP_CMD_ORVAK_CH_AWB_2D_CCM_SET, ColourMatrixTerms()},
      {irisk::CISP_CMD_ORVAK_CH_AWB_SCHEME_SET, Payload().Put(kAutomaticScheme)},
  };
  for (const Step& step : steps) {
    const uint16_t status = commands.SendChannel(step.id, channel, step.payload.Bytes()).status;
    if (status != irisk::kCIspCmdStatusDone) {
      return status;
    }
  }
  return irisk::kCIspCmdStatusDone;
}

}  // namespace sim
