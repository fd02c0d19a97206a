#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The house rules of the source tree, checked: no circle of includes among the product's files,
nor among its units (a .cpp with its .h); the interface in platform/ includes no backend and no
output; the core (glove/, filters/, display/, driver/main.cpp, loop.cpp and poll.cpp) reaches the
platform through its interface only; no room includes another room's files, but for the port
backends' use of the simulated glove and the bridge board's firmware's use of the link and the
polling cycle.
Usage: layout.py SOURCE_DIR"""
import os, re, sys

top = sys.argv[1]
product = ('driver', 'glove', 'filters', 'display', 'platform', 'sim', 'firmware')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

files = {}
for room in product:
    for dirpath, _, names in os.walk(os.path.join(top, room)):
        for n in names:
            if n.endswith(('.h', '.cpp')):
                rel = os.path.relpath(os.path.join(dirpath, n), top)
                text = open(os.path.join(top, rel), encoding='utf-8').read()
                files[rel] = [i for i in include.findall(text) if os.path.exists(os.path.join(top, i))]

faults = []

def room_of(path):
    parts = path.split('/')
    return '/'.join(parts[:2]) if parts[0] == 'platform' and len(parts) > 2 else parts[0]

# Which room may include which: the interface (platform) is open to all.
allowed = {
    'glove': {'glove', 'platform'},
    'filters': {'filters', 'glove', 'platform'},
    'display': {'display', 'glove', 'platform'},
    'platform': {'platform', 'platform/common'},
    'platform/common': {'platform', 'platform/common'},
    'platform/port': {'platform', 'platform/common', 'platform/port', 'sim'},
    'platform/video': {'platform', 'platform/common', 'platform/video'},
    'platform/taps': {'platform', 'platform/common', 'platform/taps'},
    'sim': {'sim', 'platform'},
    # The bridge board: the link and the polling cycle, on a platform of its own, speaking the
    # bridge's protocol.
    'firmware': {'firmware', 'glove', 'driver', 'platform', 'platform/port'},
}
for f, incs in files.items():
    r = room_of(f)
    if f in ('driver/main.cpp', 'driver/loop.h', 'driver/loop.cpp', 'driver/poll.h',
             'driver/poll.cpp'):
        ok = {'driver', 'glove', 'filters', 'display', 'platform'}
    elif r == 'driver':
        continue  # the wiring knows every room
    else:
        ok = allowed[r]
    for i in incs:
        if room_of(i) not in ok:
            faults.append(f'{f} includes {i}, outside what {r} may use')
        elif r == 'firmware' and room_of(i) == 'driver' and i != 'driver/poll.h':
            faults.append(f'{f} includes {i}: of the driver the board runs the polling cycle only')

# Circles: depth-first search over the include graph.
state = {}
def visit(f, path):
    state[f] = 1
    for i in files.get(f, []):
        if state.get(i) == 1:
            faults.append('include circle: ' + ' -> '.join(path[path.index(i):] + [i]) if i in path else f'include circle through {i}')
        elif i not in state:
            visit(i, path + [i])
    state[f] = 2
for f in sorted(files):
    if f not in state:
        visit(f, [f])

# Circles of units: a unit is a .cpp with its .h (the same name in the same directory), and uses
# another when either of its files includes one of the other's.  A circle here (the clock using
# the keyboard while the keyboard uses the clock) passes the file check, since each .cpp
# includes only headers.
def unit_of(path):
    return os.path.splitext(path)[0]
uses = {}
for f, incs in files.items():
    u = unit_of(f)
    uses.setdefault(u, set()).update(unit_of(i) for i in incs if unit_of(i) != u)
ustate = {}
def visit_unit(u, path):
    ustate[u] = 1
    for v in sorted(uses.get(u, ())):
        if ustate.get(v) == 1:
            faults.append('unit circle: ' + ' -> '.join(path[path.index(v):] + [v]))
        elif v not in ustate:
            visit_unit(v, path + [v])
    ustate[u] = 2
for u in sorted(uses):
    if u not in ustate:
        visit_unit(u, [u])

for line in faults:
    print('FAIL:', line)
print(f'layout: {len(files)} files, {len(uses)} units, {len(faults)} faults')
sys.exit(1 if faults else 0)
