// What the management endpoint's two units share: the record's bookkeeping and the message
// handlers. Internal.
#pragma once

#include <cstdint>

#include "ulmex/abi/management.h"
#include "ulmex/mbi/endpoint.h"
#include "ulmex/mbi/management.h"
#include "ulmex/mbi/route.h"

/// Sends a message of the type, trying again while the outbox is full.
ULX_status ulx_mgmt_send(const ulx_mgmt_record* record, ulmex::management::Type type,
                         uint64_t fields, uint32_t timeout = ULX_MBI_WAIT_FOREVER);

/// Sets the protocol state, and wakes whoever waits for a change of it.
void ulx_mgmt_set_state(ulx_mgmt_record* record, ulx_mgmt_state state);

ulx_mbi_route* ulx_mgmt_route(const ulx_mgmt_record* record);

/// In interrupt context: takes the messages that need no answer, and leaves the others queued for
/// the work item.
bool ulx_mgmt_receive_hook(void* record, uint64_t message);

/// The work item's routine: answers every queued message.
int ulx_mgmt_serve_messages(void* record);
