#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks, from strace's record of a run on ppdev and the run's own --trace, that nothing but
port accesses and the clock happens inside a byte read: from the latch pulse that has the
glove load a byte to the last of its eight clock pulses, no write, send, sync, poll or any
other system call.

  quiet_bytes.py STRACE_FILE TRACE_FILE DEVICE

strace does not show the byte an ioctl writes, so the k-th PPWDATA is given the value of the
trace's k-th port_write.  Exits 1 with the first offending calls named, 0 when every byte read
was quiet and output was written between them (else the check would prove nothing).
"""
import re
import sys

ALLOWED = {"clock_gettime", "clock_nanosleep", "nanosleep"}

strace_file, trace_file, device = sys.argv[1], sys.argv[2], sys.argv[3]
call = re.compile(r"^\d+\s+(\w+)\((.*)")
events = []  # (kind, detail): kind "w" (a port write), "r" (a status read), "call" (other)
port_fds = set()
for line in open(strace_file, errors="replace"):
    m = call.match(line)
    if not m:
        continue
    name, args = m.groups()
    opened = re.match(r'AT_FDCWD, "%s", .*\) = (\d+)$' % re.escape(device), args.strip())
    if name == "openat" and opened:
        port_fds.add(opened.group(1))
    if name == "ioctl" and args.split(",")[0] in port_fds:
        if "PPWDATA" in args:
            events.append(("w", None))
        elif "PPRSTATUS" in args:
            events.append(("r", None))
        continue
    if name in ALLOWED:
        continue
    events.append(("call", line.strip()))

writes = [int(l.split()[2], 16) for l in open(trace_file) if l.startswith("port_write 0x278 ")]
n_writes = sum(1 for k, _ in events if k == "w")
if n_writes != len(writes):
    sys.exit("FAIL: %d PPWDATA calls but %d port writes in the trace" % (n_writes, len(writes)))
it = iter(writes)
events = [(k, next(it) if k == "w" else d) for k, d in events]

# A byte read: the latch up (0x03), down (0x01), then eight reads each followed by the clock
# down (0x00) and up (0x01).
byte_read = [("w", 3), ("w", 1)] + [("r", None), ("w", 0), ("w", 1)] * 8
port = [(i, e) for i, e in enumerate(events) if e[0] != "call"]
bytes_read = 0
bad = []
first = last = None
j = 0
while j + len(byte_read) <= len(port):
    if [e for _, e in port[j:j + len(byte_read)]] != byte_read:
        j += 1
        continue
    start, end = port[j][0], port[j + len(byte_read) - 1][0]
    inside = [d for k, d in events[start:end] if k == "call"]
    if inside:
        bad.append(inside)
    bytes_read += 1
    first = start if first is None else first
    last = end
    j += len(byte_read)

if bad:
    sys.exit("FAIL: %d of %d byte reads had other system calls inside, e.g.:\n  %s"
             % (len(bad), bytes_read, "\n  ".join(bad[0][:5])))
if bytes_read < 50:
    sys.exit("FAIL: only %d byte reads found" % bytes_read)
between = [d for k, d in events[first:last]
           if k == "call" and re.match(r"\d+\s+(write|writev|pwrite64|sendto|sendmsg|fsync)\(", d)]
if not between:
    sys.exit("FAIL: no output was written while the port was read: the check proves nothing")
print("%d byte reads, none with a system call inside; %d output calls between them"
      % (bytes_read, len(between)))
