// The square assignment problem by the Hungarian method: for an n x n cost matrix, the row of
// each column such that every row and column is used once and the total cost is least. The
// tracker associates tracks with detections through it. Stateless; all working state lives in the
// caller's workspace, so it allocates nothing and any task may call it.
#pragma once

#include <cstdint>

namespace irisk {

/// Bytes of workspace that bmMunkres needs for order n, whatever the workspace's alignment.
constexpr uint64_t bmMunkresWorkspaceBytes(uint64_t n) { return 5 * n * n + 26 * n + 9; }

/// Fills assignment[c] with the row given to column c (n entries). `cost` is row-major, entry
/// (r, c) at r x n + c, and is rewritten with the reduced and shifted costs; entries at or below
/// 1e-6 count as zeros. `workspace` holds bmMunkresWorkspaceBytes(n); its size and `reserved` are
/// not read. `examined`, when given, receives the number of candidate entries that the ordered
/// completion search looked at, and is written only when that search ran. n = 1 gives row 0
/// without touching the matrix; without a workspace only assignment[0] is written, with 0.
void bmMunkres(float* cost, uint32_t n, uint8_t* workspace, uint32_t workspaceSize,
               uint32_t* assignment, uint32_t reserved, uint32_t* examined);

}  // namespace irisk
