#pragma once

/// The C entry of the IRQ vector: serves the interrupts and returns the frame to resume, which may
/// be another task's. Given no frame it only serves them.
extern "C" void* irqc(void* frame);
