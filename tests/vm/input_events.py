#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads an input device as any program does, with python3-evdev: waits for the device named
# NAME, writes its identity, its ranges and its state at open to OUT as the first line (JSON),
# then every frame of events (up to its SYN_REPORT) a line, with the kernel's time of its
# SYN_REPORT ("t", seconds), until the device goes away.
#   input_events.py NAME OUT [READY]   READY: a file made once it is looking
import json
import sys
import time

import evdev

name, out = sys.argv[1], sys.argv[2]
if len(sys.argv) > 3:
    open(sys.argv[3], "w").close()
dev = None
end = time.time() + 60
while dev is None and time.time() < end:
    for path in evdev.list_devices():
        try:
            d = evdev.InputDevice(path)
        except OSError:
            continue
        if d.name == name:
            dev = d
            break
    else:
        time.sleep(0.02)
with open(out, "w") as f:
    if dev is None:
        f.write(json.dumps({"error": "no device named " + name}) + "\n")
        sys.exit(1)
    caps = dev.capabilities(absinfo=True)
    head = {
        "path": dev.path,
        "name": dev.name,
        "id": [dev.info.bustype, dev.info.vendor, dev.info.product, dev.info.version],
        "abs": {str(code): [i.value, i.min, i.max, i.fuzz, i.flat] for code, i in caps.get(evdev.ecodes.EV_ABS, [])},
        "keys": sorted(caps.get(evdev.ecodes.EV_KEY, [])),
        "pressed": sorted(dev.active_keys()),
    }
    f.write(json.dumps(head) + "\n")
    f.flush()
    frame = []
    try:
        for e in dev.read_loop():
            if e.type == evdev.ecodes.EV_SYN:
                f.write(json.dumps({"syn": e.code, "events": frame, "t": e.timestamp()}) + "\n")
                f.flush()
                frame = []
            else:
                frame.append([e.type, e.code, e.value])
    except OSError as x:
        f.write(json.dumps({"gone": x.errno, "left": frame}) + "\n")
