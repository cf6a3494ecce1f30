#pragma once

namespace tensa_port {

void TaskManager();
void Descriptors();

}  // namespace tensa_port
