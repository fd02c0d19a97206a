// SPDX-License-Identifier: MIT
// The command line chooses only how the platform is provided: which port, which screen, and
// the trace, recording and screenshot files.  Everything is checked before anything starts.
#pragma once

void setup(int argc, char** argv);
