/*
 * Feeds a measuring accessory through one FIFO channel, with single events and a periodic report.
 * Setup chooses the channel and fills the fixed slots; after that, values are put into the report
 * between sends, and a header precedes it at intervals. Nothing is sent twice: a lost event is
 * marked in the next one, and a lost report is counted.
 */
#include "enrik/report/accessory.h"

#include <algorithm>

#include "base/fourcc.h"
#include "enrik/hardware/fifo_registers.h"
#include "enrik/settings.h"
#include "enrik/soc.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using Report = abi::AccessoryReport;

constexpr uint32_t kReportingLevel = 3;
constexpr uint32_t kHighestLevel = 4;
constexpr uint32_t kLongType = 4;
constexpr uint64_t kHeaderIntervalTicks = 6'000'000;

Report report;
uint64_t header_ticks = 0;
uint64_t report_ticks = 0;
bool lost_an_event = false;
ULX_lock fifo_lock;  // the sampler and the telemetry thread both write

size_t ReportBytes() {
  // Only the long type gets the whole structure; the others get the slots alone.
  return settings.accessory_type == kLongType ? sizeof report : sizeof report.slots;
}

bool Send(void* record, size_t length) {
  const ULX_lock_guard guard(&fifo_lock);
  return ULX_dev_transfer(&soc::accessory, ULX_XFER_MEM_TO_DEV, record, &length) == ULX_ST_OK;
}

/// Rails have a pair of slots each, on both sides of the second mark. 0 for a channel without one.
size_t SlotOf(const PmuChannel& channel) {
  const size_t key = channel.key;
  switch (channel.kind) {
    case PmuChannel::kTemperature:
      return 3;
    case PmuChannel::kPower:
    case PmuChannel::kExtraPower:
    case PmuChannel::kCurrent:
      // Keys 0 to 4 go to slots 13 to 21 in steps of two, and key 5 goes on at 25. Voltages fill
      // the slots between: key 3 is at 20 and key 4 at 24, so 22 and 23 stay free of rails.
      return key <= 4 ? 13 + 2 * key : 25 + 2 * (key - 5);
    case PmuChannel::kVoltage:
      return key <= 3 ? 14 + 2 * key : 24 + 2 * (key - 4);
    case 1 ... PmuChannel::kPower - 1:
    case PmuChannel::kPlainLast:
      return channel.kind + 7;
    default:
      return 0;
  }
}

}  // namespace

void SetUpAccessory() {
  const uint32_t type = settings.accessory_type;
  if (settings.dock_level == 0 && type == 0) {
    return;
  }
  // An accessory with a type always gets level 3. Otherwise the dock level counts, up to 4, so 9
  // is taken as 4.
  const uint32_t level = type != 0 ? kReportingLevel : std::min(settings.dock_level, kHighestLevel);
  // The base is moved in place, so this may run only once.
  soc::accessory.base += level * fifo::channel::kStride;
  soc::accessory.index = level;
  OpenDevice(&soc::fifo_block);
  if (OpenDevice(&soc::accessory, reinterpret_cast<uintptr_t>(&soc::fifo_block)) == ULX_ST_OK) {
    ULX_dev_control(&soc::accessory, kFifoMaskNotification, 1);
  }

  report.slots[Report::kFirstMark] = 0xcdd1;
  // The type sits above a low byte of 1: type 2 gives 0x0201.
  report.slots[Report::kType] = type << 8 | 1;
  report.slots[Report::kSecondMark] = 0xabd2;
  report.slots[Report::kVersion] = type - 1;
  report.third_mark = 0xe8d3;
}

void SendAccessoryEvent(uint32_t code, const std::array<uint32_t, 4>& values) {
  abi::AccessoryEvent event{.time = ulx_timebase_get_ticks(),
                            .code = code,
                            .loss_mark = lost_an_event ? abi::AccessoryEvent::kPreviousLost : 0};
  std::ranges::copy(values, event.values);
  // The outcome is kept for the next event, which carries the loss mark if this one failed.
  lost_an_event = !Send(&event, sizeof event);
}

Report* AccessoryReport() { return settings.accessory_type != 0 ? &report : nullptr; }

void PutAccessoryValue(const PmuChannel& channel, uint32_t value) {
  // Slot 0 means that the channel has no place, and a key too large for the report is dropped as
  // well.
  if (const size_t slot = SlotOf(channel); slot != 0 && slot < std::size(report.slots)) {
    report.slots[slot] = value;
  }
}

void SendAccessoryReport() {
  if (AccessoryReport() == nullptr) {
    return;
  }
  const uint64_t now = ulx_timebase_get_ticks();
  if (now - header_ticks >= kHeaderIntervalTicks) {
    abi::AccessoryHeader header{base::FourCc("ENRK"),
                                static_cast<uint16_t>(settings.accessory_type),
                                static_cast<uint16_t>(ReportBytes()), now};
    Send(&header, sizeof header);
    // The time moves on even if the header was lost, so the next attempt waits a full interval.
    header_ticks = now;
  }
  // The first call only notes the time, as there is no earlier one to measure from.
  if (report_ticks != 0) {
    // The time since the last attempt, in 65536ths of a second: 500000 microseconds give 32768.
    report.slots[Report::kElapsed] =
        ulx_timebase_ticks_to_us(now - report_ticks) * 65536 / 1'000'000;
    // The count goes up after the send, so a report carries the totals from before itself.
    ++report.slots[Send(&report, ReportBytes()) ? Report::kSent : Report::kFailed];
  }
  report_ticks = now;
}

}  // namespace enrik
