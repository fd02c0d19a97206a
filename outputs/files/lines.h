// SPDX-License-Identifier: MIT
// One line a sample on standard output, for scripts (| grep, | head, | awk, | jq):
//   readout   the readout's fields ("156 100 236 0 ff ff": x, y and z as the readout shows
//             them, then bytes 3 and 4 and the control code in hex), as they always were;
//   scenario  the recording's lines (waits, "sample -100 100 -20 0 255 255", the closing key),
//             which --scenario replays at the pace it was read;
//   json      an object a sample: {"n":1,"time":0.500518,"bytes":[156,100,236,0,255,255],
//             "x":-100,"y":100,"z":-20,"shown":[-98,98],"code":255};
//   csv       a header, then n,time,x,y,z,byte3,byte4,code,shown_x,shown_y.
// json and csv are the forms made for scripts: their fields keep their names and meaning.
#pragma once

enum class lines_form { readout, scenario, json, csv };

void lines_start(lines_form form);  // listens to the samples from now on
void lines_end(bool keep);          // as the run ends; keep: it went well (the closing key)
void lines_flush();                 // from the long waits and at exit: what is queued, written
bool lines_reader_gone();           // the pipe's reader went away: no one is listening
