// The active list, which only the start pass writes.
#pragma once

#include <span>

#include "lumo/kalp/KalpService.h"

namespace lumo {

std::span<KalpServiceEntry* const> Kalp_active_list();

}  // namespace lumo
