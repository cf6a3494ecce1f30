// The usual way to serve an endpoint: every message is queued, and a work item reads the queue.
#pragma once

#include <cstdint>

#include "ulmex/kernel/workloop.h"
#include "ulmex/mbi/endpoint.h"

/// Prepares the item, adds it to the loop, and has each message on the endpoint signal it.
inline ULX_status ulx_mbi_serve_endpoint(uint32_t handle, ULX_workloop* loop, ULX_workitem* item,
                                         ULX_work_callback callback, void* user) {
  if (loop == nullptr) {
    return ULX_ST_NO_THREAD;
  }
  ULX_workloop_item_init(item, callback, user);
  if (const ULX_status status = ulx_workloop_add_item(loop, item); ULX_ST_IS_ERROR(status)) {
    return status;
  }
  const auto signal_item = [](void* signalled, uint64_t) {
    ulx_workitem_signal(static_cast<ULX_workitem*>(signalled));
    return false;
  };
  return ULX_mbi_endpoint_attach(handle, signal_item, item);
}
