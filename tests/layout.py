#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The house rules of the source tree, checked:
- no circle of includes among the product's files, nor among its units (a .cpp with its .h);
- platform/'s own folder holds only headers, each of them called by the core, and they include
  nothing but each other: the interface the core calls, and nothing else;
- the core (glove/, filters/, display/, driver/main.cpp, loop and poll) includes of the platform
  that interface only, never a room's header (the wiring's half of the keyboard, the clock...);
- the rooms stand on floors, and a room includes only its own floor's files and those below:
  platform/common, events, clock, terminal, status, then the backends (port, video), sim/, the
  outputs and the driver on top;
- an output includes the platform's interface, its events, its clock, its status line and its
  common pieces, the shared stream header (outputs/stream.h) and its own folder: no backend, no
  simulated glove, nothing of another output;
- the bridge board's firmware uses the link, the polling cycle and the bridge's protocol only.
Usage: layout.py SOURCE_DIR"""
import os, re, sys

top = sys.argv[1]
product = ('driver', 'glove', 'filters', 'display', 'platform', 'sim', 'firmware', 'outputs')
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
    if parts[0] in ('platform', 'outputs'):
        return parts[0] if len(parts) == 2 else '/'.join(parts[:2])
    return parts[0]


core_files = {'driver/main.cpp', 'driver/loop.h', 'driver/loop.cpp', 'driver/poll.h',
              'driver/poll.cpp'}
def is_core(f):
    return f in core_files or room_of(f) in ('glove', 'filters', 'display')


# The floors of the platform, from the bottom: each may use its own and those below.
floors = ['platform/common', 'platform/events', 'platform/clock', 'platform/terminal',
          'platform/status']
below = {}
for k, r in enumerate(floors):
    below[r] = {'platform'} | set(floors[:k + 1])
backends = {'platform'} | set(floors)
below['platform/port'] = backends | {'platform/port'}
below['platform/video'] = backends | {'platform/video'}
below['sim'] = backends | {'platform/port', 'sim'}
outputs_see = {'platform', 'platform/common', 'platform/events', 'platform/clock',
               'platform/status', 'outputs'}
below['platform'] = {'platform'}
below['outputs'] = outputs_see
below['firmware'] = {'firmware', 'glove', 'driver', 'platform', 'platform/port'}

for f, incs in files.items():
    r = room_of(f)
    if is_core(f):
        ok = {'driver', 'glove', 'filters', 'display', 'platform'}
    elif r == 'driver':
        continue  # the wiring knows every room
    elif r.startswith('outputs/'):
        ok = outputs_see | {r}
    elif r in below:
        ok = below[r]
    else:
        faults.append(f'{f} is in {r}, a room these rules do not know: give it a floor')
        continue
    for i in incs:
        if room_of(i) not in ok:
            faults.append(f'{f} includes {i}, outside what {r} may use')
        elif r == 'firmware' and room_of(i) == 'driver' and i != 'driver/poll.h':
            faults.append(f'{f} includes {i}: of the driver the board runs the polling cycle only')
        elif r == 'firmware' and room_of(i) == 'platform/port' and i != 'platform/port/bridge_protocol.h':
            faults.append(f'{f} includes {i}: of the ports the board speaks the bridge protocol only')

# platform/ itself: the core's interface, headers only, every one of them the core's.
core_includes = {i for f, incs in files.items() if is_core(f) for i in incs}
for f in files:
    if room_of(f) == 'platform':
        if not f.endswith('.h'):
            faults.append(f'{f}: platform/ itself holds the headers the core calls, no code')
        elif f not in core_includes:
            faults.append(f'{f}: platform/ itself holds what the core calls, and the core calls '
                          'nothing here: it belongs in a room')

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
