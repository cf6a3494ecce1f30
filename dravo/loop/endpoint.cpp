#include "dravo/loop/endpoint.h"

#include <bit>
#include <cstdio>
#include <utility>

#include "base/bits.h"
#include "dravo/control/text_log.h"
#include "ulmex/ambrel/ambrel.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/mbi/endpoint.h"

namespace dravo {
namespace {

constinit EndpointList active_endpoints;
constinit EndpointList inactive_endpoints;
constinit DravoEndpoint default_endpoint;
constinit DravoEndpoint* endpoint_table[kEndpointCount] = {};

struct NamedRange {
  uint32_t first;
  uint32_t last;
  const char* device;
  uint32_t first_channel = 0;
  bool tx_only = false;
};

constexpr NamedRange kNamedRanges[] = {
    {6, 13, "LUMO_MCA"},   {20, 31, "SPI"},         {40, 59, "MCA"},
    {60, 77, "UART"},      {91, 91, "PDM"},         {100, 108, "DPA", 0, true},
    {120, 123, "MCA", 10}, {140, 165, "LUMO_VOMB"}, {211, 211, "LUMO_PDM"},
};

const char* PlainName(uint32_t number) {
  switch (number) {
    case kControlEndpoint:
      return "Control";
    case kPerfEndpoint:
      return "Perf";
    default:
      return number < kEndpointCount ? "Unknown" : "Out Of Range";
  }
}

void DumpList(const EndpointList& list, bool with_state) {
  for (const DravoEndpoint* endpoint : list) {
    dravo_log_printf("Endpoint(%d) : %s\n", endpoint->number(),
                     EndpointName(endpoint->number()).text);
    endpoint->dumpMessageLog();
    if (with_state) {
      endpoint->dump();
    }
    dravo_log_printf("\n");
  }
}

}  // namespace

DravoEndpoint::DravoEndpoint(uint32_t number) : number_(number) { inactive_endpoints.append(this); }

void DravoEndpoint::dravo_endpoint_activate() {
  if (!std::exchange(active_, true)) {
    inactive_endpoints.remove(this);
    active_endpoints.append(this);
    _ulx_ambrel_record(kTraceEndpointActive, 1, number_);
  }
}

void DravoEndpoint::dravo_endpoint_deactivate() {
  if (std::exchange(active_, false)) {
    active_endpoints.remove(this);
    inactive_endpoints.append(this);
    _ulx_ambrel_record(kTraceEndpointInactive, 1, number_);
  }
}

void DravoEndpoint::dravo_log_message(Word word) {
  message_log_[log_index_] = word;
  log_index_ = (log_index_ + 1) % message_log_.size();
}

void DravoEndpoint::dumpMessageLog() const {
  dravo_log_printf("EP Message Log\n");
  for (uint32_t age = 0; age < message_log_.size(); ++age) {
    const Word& word = message_log_[(log_index_ + age) % message_log_.size()];
    dravo_log_printf("T:%d O: %d P: %d D: 0x%08X\n", word.tag, base::ToUnderlying(word.type),
                     word.detail, word.value);
  }
}

void DravoEndpoint::dravo_send_word(Word word) {
  dravo_log_message(word);
  ULX_mbi_endpoint_send_msg(kMailboxEndpoint, std::bit_cast<uint64_t>(word), ULX_MBI_WAIT_FOREVER);
}

void DravoEndpoint::dravo_reply(Word request, Type reply, uint32_t value) {
  if (reply == Type::kAcknowledge) {
    dravo_send_word({request.endpoint, request.tag, reply, 0, base::ToUnderlying(request.type)});
  } else if (reply == Type::kValue) {
    dravo_send_word({request.endpoint, request.tag, reply, request.detail, value});
  } else {
    ULX_abort("attempted to send unsupported reply %d", base::ToUnderlying(reply));
  }
}

void DravoEndpoint::dravo_reply_error(Word request, Error error, uint32_t value) {
  const uint8_t code = base::ToUnderlying(error);
  if (code == 0 || error > Error::kOverflow) {
    ULX_abort("attempt to send unsupported error %d", code);
  }
  dravo_send_word({request.endpoint, request.tag, Type::kError, code, value});
}

const EndpointList& dravo_active_endpoints() { return active_endpoints; }

void dravo_endpoint_enter(DravoEndpoint& endpoint) {
  endpoint_table[endpoint.number()] = &endpoint;
}

void dravo_endpoints_enter_all() {
  for (DravoEndpoint* endpoint : inactive_endpoints) {
    dravo_endpoint_enter(*endpoint);
  }
}

DravoEndpoint& dravo_endpoint_find(uint32_t number) {
  DravoEndpoint* endpoint = number < kEndpointCount ? endpoint_table[number] : nullptr;
  return endpoint != nullptr ? *endpoint : default_endpoint;
}

EndpointName::EndpointName(uint32_t number) {
  const bool transmits = number % 2 == 0;
  for (const NamedRange& range : kNamedRanges) {
    if (number >= range.first && number <= range.last && (transmits || !range.tx_only)) {
      const uint8_t channel = range.first_channel + (number - range.first) / 2;
      std::snprintf(text, sizeof text, "%.9s%u_%s", range.device, channel, transmits ? "TX" : "RX");
      return;
    }
  }
  std::snprintf(text, sizeof text, "%s", PlainName(number));
}

void dravo_endpoints_dump() {
  dravo_log_printf("---Active Endpoints---\n");
  DumpList(active_endpoints, /*with_state=*/true);
  dravo_log_printf("---Inactive Endpoints---\n");
  DumpList(inactive_endpoints, /*with_state=*/false);
}

}  // namespace dravo
