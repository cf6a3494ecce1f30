// Between the C library's formatter and the console. Others print with BSP_vprintf().
#pragma once

namespace vrm {

/// Hands one character to wherever BSP_print_route() has pointed the console.
void BSP_console_put(char ch);

}  // namespace vrm
