// SPDX-License-Identifier: MIT
// One line a sample on standard output, for scripts (| grep, | head, | awk): the readout's
// fields ("156 100 236 0 ff ff": x, y and z as the readout shows them, then bytes 3 and 4 and
// the control code in hex), or the recording's line ("sample -100 100 -20 0 255 255").
#pragma once

enum class lines_form { readout, scenario };

void lines_start(lines_form form);  // listens to the samples from now on
void lines_flush();                 // from the long waits and at exit: what is queued, written
bool lines_reader_gone();           // the pipe's reader went away: no one is listening
