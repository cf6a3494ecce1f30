// What the GPU loses at power-off and the host's capture set-up restores: the CPMS unit's
// buffer, results and limits, and the host's list of register writes. Both run on the thread that
// powers the GPU up or serves the control ring.
#pragma once

namespace grenn {

void grenn_cpms_arm();
void grenn_apply_register_list();
/// The pixel DM's stop and the bank flush behind it: false when the GPU refused the stop.
bool grenn_bank_flush();

}  // namespace grenn
