#pragma once
// --fleet SOURCE [--html FILE]: every computer's tasks found at SOURCE, worst first.
#include "engine/command_line.h"
#include "engine/headless_host.h"
#include "shared/clock.h"

// 0 when every task found is ok, 1 when one is not or none is found, EXIT_CANNOT_RUN when the
// source cannot be read or the page cannot be written.
int ShowFleet(const CommandLine& cmd, const IClock& clock, const HeadlessOutput& output = HeadlessOutput::Standard());
