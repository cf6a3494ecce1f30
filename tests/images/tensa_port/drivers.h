#pragma once

namespace tensa_port {

void TaskManager();
void Descriptors();
void Tunables();
void EngineLoop();
void HungRequest();

}  // namespace tensa_port
