#pragma once

namespace tensa_port {

void TaskManager();
void Descriptors();
void Tunables();

}  // namespace tensa_port
