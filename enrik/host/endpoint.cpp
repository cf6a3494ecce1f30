#include "enrik/host/endpoint.h"

#include "enrik/energy/hub.h"
#include "enrik/host/parameters.h"
#include "enrik/perf/requests.h"
#include "enrik/sampler/sampler.h"
#include "enrik/settings.h"
#include "enrik/telemetry/battery.h"
#include "enrik/telemetry/lists.h"
#include "enrik/threads.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/mbi/management.h"
#include "ulmex/ulmex.h"

namespace enrik {
namespace {

using namespace abi;

ULX_workitem host_work;
volatile bool is_set_up = false;

/// The latest request that could not be queued, for whoever reads a memory dump.
struct LostRequest {
  uint32_t id;
  ULX_status status;
  uint64_t ticks;
};
volatile LostRequest lost_request;

void Reply(uint64_t word, uint64_t payload) { SendToHost(kKind(kKind.Get(word) + 1) | payload); }

void HandleSetup(uint64_t word) {
  if (!is_set_up && !SetUp(kPayload.Get(word))) {
    return;
  }
  SendToHost(Kind::kSetupDone, setup_done::kEnergyPage(EnergyPageAddress() >> kPageShift));
  is_set_up = true;
  ulx_thread_wakeup(&is_set_up);
}

void HandleControl(uint64_t word) {
  using namespace parameter;
  word = kType.Set(word, Type::kControl);
  switch (static_cast<Kind>(kKind.Get(word))) {
    case Kind::kSetup:
      return HandleSetup(word);
    case Kind::kSetParameter:
      return Reply(
          word, (word & kIndex.Mask()) | kValue(SetParameter(kIndex.Get(word), kValue.Get(word))));
    case Kind::kPing:
      return Reply(word, 0);
    default:
      return;
  }
}

void HandleEnergy(uint64_t word) {
  using namespace buffer;
  const uint64_t payload = kPayload.Get(word);
  switch (const auto kind = static_cast<Kind>(kKind.Get(word))) {
    case Kind::kEnableCounters:
    case Kind::kDisableCounters:
      return Reply(word,
                   payload | enrik_energy_counter_enable(payload, kind == Kind::kEnableCounters));
    case Kind::kAttachBuffer:
      AttachEnergyBuffer(kCounter.Get(word), kPage.Get(word), kEntries.Get(word));
      return Reply(word, payload);
    case Kind::kDetachBuffer:
      return Reply(word,
                   payload | kEntries(DetachEnergyBuffer(kCounter.Get(word), kPage.Get(word))));
    default:
      return SendToHost(word);
  }
}

void HandlePmuList(uint64_t word) {
  using namespace pmu_list;
  if (!HasPmuLists()) {
    return;
  }
  const bool is_running =
      SwitchHostListener(kList.Get(word), kStart.Get(word) != 0, kChannels.Get(word));
  SendToHost(kType(Type::kPmuList) |
             (word & (kList.Mask() | kStart.Mask() | (is_running ? kChannels.Mask() : 0))));
}

void HandleSampler(uint64_t word) {
  using namespace abi::sampler;
  uint32_t period = HasSampler() ? 0 : kRefused;
  if (HasSampler() && kConfigure.Get(word) != 0) {
    period = StartSampler(kSlot.Get(word), kPeriod.Get(word), kMode.Get(word),
                          kMeasureLatency.Get(word) != 0);
  } else if (HasSampler()) {
    enrik_sampler_stop(kSlot.Get(word));
  }
  SendToHost(kType(Type::kSampler) | (word & (kSlot.Mask() | kConfigure.Mask())) | kPeriod(period));
}

void HandleBattery(uint64_t word) {
  using namespace battery;
  if (static_cast<Kind>(kKind.Get(word)) == Kind::kBatterySwitch) {
    SwitchBattery(kOn.Get(word) != 0, kInterval.Get(word));
    Reply(word, word & kOn.Mask());
  }
}

void enrik_setup() {
  for (uint64_t word; ulx_mbi_endpoint_poll_msg(kEndpoint, &word) == ULX_ST_OK;) {
    switch (static_cast<Type>(kType.Get(word))) {
      case Type::kEnergy:
        HandleEnergy(word);
        break;
      case Type::kPmuList:
        HandlePmuList(word);
        break;
      case Type::kSampler:
        HandleSampler(word);
        break;
      case Type::kBattery:
        HandleBattery(word);
        break;
      default:
        HandleControl(word);
    }
  }
}

void NoteLostRequest(uint64_t word, ULX_status status) {
  const ulx_mgmt_record* host = ulx_mgmt_host_record();
  if (settings.stop_on_lost_request && host->state >= ulx_mgmt_state::announcing &&
      host->ap_acknowledged) {
    ULX_abort("pm_enqueue_message failed status %u", status);
  }
  lost_request.id = request::kId.Get(word);
  lost_request.status = status;
  lost_request.ticks = ulx_timebase_get_ticks();
}

bool enrik_host_receive(void* work_item, uint64_t word) {
  if (static_cast<Type>(kType.Get(word)) != Type::kPerformance) {
    SignalWork(work_item);
    return false;
  }
  if (const ULX_status status = QueueRequest(kLongPayload.Get(word)); status != ULX_ST_OK) {
    NoteLostRequest(word, status);
  }
  return true;
}

}  // namespace

void AttachHostEndpoint() {
  AddWork<enrik_setup>(*ULX_platform_endpoint_workloop(), host_work);
  ULX_mbi_endpoint_attach(kEndpoint, enrik_host_receive, &host_work);
}

void SendToHost(uint64_t word) { ULX_mbi_endpoint_send_msg(kEndpoint, word, ULX_MBI_WAIT_FOREVER); }

void WaitForSetup() {
  ulx_thread_wait_until(&is_set_up, [] { return is_set_up; });
}

}  // namespace enrik
