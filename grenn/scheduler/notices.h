// Completion notices: a channel's completed commands gather in notices, kept in a list ordered by
// key; a notice that is due has its entries' stamps written, the GPU's write-back asked for and
// an event record posted. Runs on the thread of the completion pass.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

/// Puts `notice` into the list under `key`, after the last notice with a smaller key; nothing
/// when it is listed already.
void ColthNoticeInsert(unsigned dm, abi::NoticeList& list, abi::CompletionNotice& notice,
                       uint32_t key);
/// Adds one completed command: its completion entry in slot `index` of the DM's four.
void colth_notice_record(abi::CompletionNotice& notice, unsigned dm, uint32_t index,
                         uint64_t completion_entry, uint32_t last_command, uint32_t mask);
/// Flushes the due notices of a channel; `last_key` is only traced.
void ColthNoticeWalk(abi::NoticeList& list, uint32_t last_key);

}  // namespace grenn
