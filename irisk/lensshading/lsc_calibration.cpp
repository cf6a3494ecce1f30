// Acceptance and copy of the host's lens-shading calibrations.

#include "irisk/lensshading/lsc_calibration.h"

#include <algorithm>
#include <cstring>

namespace irisk {

namespace {

// The largest grid among the four descriptors: the profile builder takes its geometry from
// channel 1, the block's table writer from channel 0, and both address every channel with it.
struct sGridExtent {
  uint32_t columns = 0;
  uint32_t rows = 0;
};

sGridExtent ExtentOf(const sCIspCmdOrvakChLSCConfigure& c, unsigned channels) {
  sGridExtent e;
  for (unsigned k = 0; k < channels; ++k) {
    // The two maxima are taken separately, so grids of 64 x 40 and 50 x 60 count as 64 x 60, which
    // may be larger than either.
    e.columns = std::max<uint32_t>(e.columns, c.channel[k].columns);
    e.rows = std::max<uint32_t>(e.rows, c.channel[k].rows);
  }
  return e;
}

eLSCCalibrationCheck GridCheck(const sCIspCmdOrvakChLSCConfigure& c, const sGridExtent& e) {
  if (c.calibWidth == 0 || c.calibHeight == 0 || e.columns == 0 || e.rows == 0) {
    return kLSCEmptyGrid;
  }
  // The extent is a maximum and would hide one empty channel, so each descriptor is tested by
  // itself. This holds for a flash message too, though only its channel 0 gives the grid.
  for (unsigned k = 0; k < kLSChannels; ++k) {
    if (c.channel[k].columns == 0 || c.channel[k].rows == 0) {
      return kLSCEmptyGrid;
    }
  }
  if (e.columns * e.rows > kLSGridPoints) {
    return kLSCTooManyPoints;
  }
  if (uint64_t{e.rows} * 2 * LSBlockTablePitch(e.columns) > kLSBlockTableBytes) {
    return kLSCTableTooLarge;
  }
  return kLSCAccepted;
}

/// Entries of the table that the message and the copy both hold.
uint64_t EntriesIn(std::span<const uint8_t> message) {
  // The message must reach the table's start or the subtraction wraps; both callers test that
  // first. An odd last byte is not counted.
  return std::min<uint64_t>((message.size() - kLSCTableOffset) / 2, kLSCCalibrationEntries);
}

}  // namespace

eLSCCalibrationCheck LSCCalibrationCheck(std::span<const uint8_t> message) {
  if (message.size() < kLSCTableOffset) {
    return kLSCShortMessage;
  }
  sCIspCmdOrvakChLSCConfigure c;
  // The header is copied out because the message's bytes need not be aligned for the record.
  std::memcpy(&c, message.data(), sizeof(c));
  const sGridExtent e = ExtentOf(c, kLSChannels);
  if (const eLSCCalibrationCheck grid = GridCheck(c, e); grid != kLSCAccepted) {
    return grid;
  }
  const uint64_t entries = EntriesIn(message);
  for (const sLSCChannelDescriptor& d : c.channel) {
    // Rows by the descriptor's pitch (profiles), and packed by columns (block table, crops).
    const uint64_t byPitch = d.tableOffset + uint64_t{e.rows - 1} * (d.rowPitch / 2) + e.columns;
    const uint64_t packed = d.tableOffset + uint64_t{e.rows} * e.columns;
    // Offsets count entries and the pitch counts bytes, hence its halving. With offset 0, 13 rows,
    // 17 columns and a pitch of 64 bytes, the pitched layout ends at 12 * 32 + 17 = 401 and the
    // packed one at 221; both must fit, as both kinds of reader exist.
    if (byPitch > entries || packed > entries) {
      return kLSCEntryOutside;
    }
  }
  return kLSCAccepted;
}

eLSCCalibrationCheck LSCFlashCalibrationCheck(std::span<const uint8_t> message) {
  if (message.size() < kLSCTableOffset) {
    return kLSCShortMessage;
  }
  sCIspCmdOrvakChLSCConfigure c;
  std::memcpy(&c, message.data(), sizeof(c));
  const sGridExtent e{c.channel[0].columns, c.channel[0].rows};
  if (const eLSCCalibrationCheck grid = GridCheck(c, e); grid != kLSCAccepted) {
    return grid;
  }
  // No offset is added, since the flash plane is read from entry 0. The limit is the smaller of
  // what the message holds and one plane.
  if (uint64_t{e.rows} * e.columns > std::min<uint64_t>(EntriesIn(message), kLSGridPoints)) {
    return kLSCEntryOutside;
  }
  return kLSCAccepted;
}

eLSCCalibrationCheck CLSCCalibration::Set(std::span<const uint8_t> message, bool flash) {
  // The check runs before anything is copied, so a refused message leaves both the bytes and
  // `valid_` as they were.
  const eLSCCalibrationCheck check =
      flash ? LSCFlashCalibrationCheck(message) : LSCCalibrationCheck(message);
  if (check != kLSCAccepted) {
    return check;
  }
  const size_t bytes = std::min(message.size(), sizeof(bytes_));
  std::memcpy(bytes_, message.data(), bytes);
  // Clearing the tail keeps gains of an earlier, longer message from remaining behind a shorter
  // one.
  std::memset(bytes_ + bytes, 0, sizeof(bytes_) - bytes);
  valid_ = true;
  return kLSCAccepted;
}

const sCIspCmdOrvakChLSCConfigure* CLSCCalibration::Config() const {
  // The pointer leads into this object, so a later accepted `Set` changes what it shows. After
  // `Clear` the result is null again.
  return valid_ ? reinterpret_cast<const sCIspCmdOrvakChLSCConfigure*>(bytes_) : nullptr;
}

const sCIspCmdOrvakChFlashLSCConfigure* CLSCCalibration::FlashConfig() const {
  // This views the same bytes as `Config`; the object does not record which kind of message it
  // holds.
  return valid_ ? reinterpret_cast<const sCIspCmdOrvakChFlashLSCConfigure*>(bytes_) : nullptr;
}

}  // namespace irisk
