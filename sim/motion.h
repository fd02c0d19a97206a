// SPDX-License-Identifier: MIT
// The glove's own hand: where it is at each report when no scenario plays, and the stream of
// reports it gives, one due every glove_report_period units.
#pragma once
#include <cstdint>

#include "platform/port/glove_model.h"

// The hand at report `index`: the same for a given index in every run.
glove_report motion_report(uint64_t index);

// Starts the glove's own reports; the first is due at `now`.
glove_source* motion_source(uint64_t now);
