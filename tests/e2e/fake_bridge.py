#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A stand-in for the bridge board on a pseudo-terminal: it answers the greeting request and sends
samples and the glove's link state in the board's frames (platform/port/bridge_protocol.h), at the
board's pace, and can misbehave as a real line or board may: never greet, greet in another
protocol, close, damage frames, start in the middle of the stream, go silent, vanish.

As a program it prints the pseudo-terminal's name (or makes --link point at it) and runs until
its samples are sent and it is killed, or it vanishes:
    fake_bridge.py --link /tmp/board --samples 600 --log sent.txt
As a module: FakeBridge(...).start() in a thread of its own; .path is the device."""
import argparse, os, select, sys, threading, time, tty

GREETING, SAMPLE, LINK = ord('G'), ord('S'), ord('L')
ANSWERING, NO_ANSWER, MODE_COMMAND = ord('A'), ord('N'), ord('M')
ASK = ord('V')
VERSION = 1
BAUD = 500000


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def cobs(body):
    out, code_at, code = bytearray([0]), 0, 1
    for b in body:
        if b == 0:
            out[code_at] = code
            code_at, code = len(out), 1
            out.append(0)
        else:
            out.append(b)
            code += 1
    out[code_at] = code
    out.append(0)
    return bytes(out)


def frame(kind, payload):
    body = bytes([kind]) + bytes(payload)
    c = crc16(body)
    return cobs(body + bytes([c >> 8, c & 0xFF]))


def greeting(version=VERSION):
    return frame(GREETING, b'GSBR' + bytes([version]))


def sample_frame(seq, s):
    return frame(SAMPLE, bytes([seq & 0xFF]) + bytes(v & 0xFF for v in s))


def link_frame(state):
    return frame(LINK, bytes([state]))


def samples(n, start=0):
    """n samples whose bytes include the header byte 0xA0 and zeros (COBS's own case), every
    control code the program reads, and both ends of the range."""
    out = []
    for i in range(start, start + n):
        x = (i * 7) % 256 - 128
        y = (i * 13 + 50) % 256 - 128
        z = (i % 40) - 20
        b3 = 0xA0 if i % 17 == 3 else i % 16
        b4 = 0 if i % 5 == 0 else (i * 3) % 256
        code = (0, 2, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)[i % 8]
        out.append((x, y, z, b3, b4, code))
    return out


def scenario_line(s):
    x, y, z, b3, b4, code = s
    signed = lambda v: v - 256 if v > 127 else v
    return 'sample %d %d %d %d %d %d' % (signed(x & 0xFF), signed(y & 0xFF), signed(z & 0xFF),
                                         b3, b4, code)


class FakeBridge:
    def __init__(self, greet='ok', samples_to_send=0, rate=60.0, damage=0, midstream=False,
                 stale=False, silent_at=None, silent_for=1.5, vanish_after=None, close_on_ask=False,
                 heartbeat=0.25, log=None, junk=False, reset_at=None):
        self.greet, self.n, self.rate = greet, samples_to_send, rate
        self.damage, self.midstream, self.stale = damage, midstream, stale
        self.silent_at, self.silent_for = silent_at, silent_for
        self.vanish_after, self.close_on_ask = vanish_after, close_on_ask
        self.heartbeat, self.junk = heartbeat, junk
        self.reset_at = reset_at
        self.log = log
        self.sent = []  # the samples the program is to take, in order
        self.damaged = 0  # sample frames damaged on the way
        self.junk_sent = 0  # runs of bytes that are no frame
        self.asks = 0
        self.done = threading.Event()
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no echo of what is written before the program opens it
        self.path = os.ttyname(self.slave)
        self.closed = False

    def write(self, data):
        if self.closed:
            return
        view = memoryview(data)
        while view:
            try:
                k = os.write(self.master, view)
                view = view[k:]
            except BlockingIOError:
                select.select([], [self.master], [], 0.05)
            except OSError:
                return

    def close(self):
        if not self.closed:
            self.closed = True
            os.close(self.master)
            os.close(self.slave)

    def wait_for_ask(self, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end and not self.closed:
            if self.poll_asks(0.05):
                return True
        return False

    def poll_asks(self, timeout):
        if self.closed:
            return 0
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return 0
        try:
            data = os.read(self.master, 256)
        except OSError:
            return 0
        k = data.count(bytes([ASK]))
        self.asks += k
        return k

    def run(self):
        self.log_file = open(self.log, 'w', buffering=1) if self.log else None
        try:
            self._run()
        finally:
            if self.log_file:
                self.log_file.close()
            self.done.set()

    def start(self):
        t = threading.Thread(target=self.run, daemon=True)
        t.start()
        return t

    def _run(self):
        seq = 0
        if self.stale:
            # Another run's frames, left in the line before the program opens it.
            self.write(greeting() + b''.join(sample_frame(i, s) for i, s in
                                              enumerate(samples(5, 900))))
        if not self.wait_for_ask():
            return
        if self.close_on_ask:
            self.close()
            return
        if self.greet == 'never':
            while not self.closed and not self.done.is_set():
                self.poll_asks(0.1)
            return
        if self.midstream:
            # Opened in the middle of the stream: the end of a frame, then frames from before the
            # greeting, which the program has no reason to trust yet.
            self.write(sample_frame(200, (1, 2, 3, 4, 5, 6))[5:])
            for i, s in enumerate(samples(3, 500)):
                self.write(sample_frame(250 + i, s))
        self.write(greeting(VERSION if self.greet == 'ok' else int(self.greet)))
        if self.greet != 'ok':
            while not self.closed:
                if self.poll_asks(0.1):
                    self.write(greeting(int(self.greet)))
            return
        self.write(link_frame(ANSWERING))
        period = 1.0 / self.rate
        due = time.monotonic()
        beat = due + self.heartbeat
        for i, s in enumerate(samples(self.n)):
            if self.vanish_after is not None and i == self.vanish_after:
                # Unplugged a moment after the last sample: a pseudo-terminal whose other end
                # closes drops what its reader has not taken yet, as a USB device pulled out
                # drops what was on its way.
                time.sleep(0.3)
                self.close()
                return
            if self.reset_at is not None and i == self.reset_at:
                # The board reset: its bootloader's second, then its greeting, its numbers from 0.
                time.sleep(1.0)
                self.write(greeting() + link_frame(NO_ANSWER) + link_frame(MODE_COMMAND))
                self.write(link_frame(ANSWERING))
                seq = 0
                due = time.monotonic()
            if self.silent_at is not None and i == self.silent_at:
                # The glove stops answering: the board says so, sends the mode command again
                # now and then, and the glove comes back.
                self.write(link_frame(NO_ANSWER))
                end = time.monotonic() + self.silent_for
                while time.monotonic() < end:
                    self.write(link_frame(MODE_COMMAND))
                    self.write(link_frame(NO_ANSWER))
                    time.sleep(0.25)
                self.write(link_frame(ANSWERING))
                due = time.monotonic()
            now = time.monotonic()
            if due > now:
                self.poll_asks(due - now)
            due += period
            if time.monotonic() >= beat:
                self.write(link_frame(ANSWERING))
                beat += self.heartbeat
            f = sample_frame(seq, s)
            seq += 1
            if self.damage and i % self.damage == self.damage - 1:
                self.damaged += 1
                bad = bytearray(f)
                # In turn: a bit flipped, a byte lost, a frame cut short by the next one.
                how = (self.damaged - 1) % 3
                if how == 0:
                    bad[3] ^= 0x10 if bad[3] != 0x10 else 0x20  # never a zero: one frame
                elif how == 1:
                    del bad[4]
                else:
                    bad = bad[:6]
                self.write(bytes(bad))
                if how == 2:
                    self.write(b'\x00')
                continue
            if self.junk and i % 50 == 25:
                self.write(bytes([0x11, 0x22, 0x33, 0x00]))  # no frame at all
                self.junk_sent += 1
            self.write(f)
            self.sent.append(s)
            if self.log_file:
                self.log_file.write(scenario_line(s) + '\n')
        self.write(link_frame(ANSWERING))
        if self.vanish_after is not None and self.vanish_after >= self.n:
            self.close()
            return
        while not self.closed:
            self.poll_asks(0.1)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--link', help='a symbolic link to make to the device')
    p.add_argument('--greet', default='ok', help="ok, never, or another protocol version")
    p.add_argument('--samples', type=int, default=0)
    p.add_argument('--rate', type=float, default=60.0)
    p.add_argument('--damage', type=int, default=0, help='damage every Nth sample frame')
    p.add_argument('--midstream', action='store_true')
    p.add_argument('--stale', action='store_true')
    p.add_argument('--junk', action='store_true')
    p.add_argument('--silent-at', type=int)
    p.add_argument('--vanish-after', type=int)
    p.add_argument('--close-on-ask', action='store_true')
    p.add_argument('--log', help='the samples the program is to take, as scenario lines')
    a = p.parse_args()
    b = FakeBridge(greet=a.greet, samples_to_send=a.samples, rate=a.rate, damage=a.damage,
                   midstream=a.midstream, stale=a.stale, silent_at=a.silent_at,
                   vanish_after=a.vanish_after, close_on_ask=a.close_on_ask, log=a.log,
                   junk=a.junk)
    if a.link:
        tmp = a.link + '.new'
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(b.path, tmp)
        os.replace(tmp, a.link)
    print(b.path, flush=True)
    try:
        b.run()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
