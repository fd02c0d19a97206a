# SPDX-License-Identifier: MIT
"""The bridge board's frames as the PC hears them (platform/port/bridge_protocol.h): COBS
bodies closed by a zero byte, each [type][payload][CRC-16/CCITT high, low]."""

GREETING, SAMPLE, LINK = ord('G'), ord('S'), ord('L')
MAGIC = b'GSBR'


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def cobs_decode(data):
    out, i = bytearray(), 0
    while i < len(data):
        code = data[i]
        i += 1
        if code == 0 or i + code - 1 > len(data):
            return None
        out += data[i:i + code - 1]
        i += code - 1
        if code < 0xFF and i < len(data):
            out.append(0)
    return bytes(out)


class FrameReader:
    def __init__(self):
        self.pending = bytearray()
        self.samples = []     # (sequence, (six bytes))
        self.states = []      # the link's state and mode commands, as letters
        self.greetings = []   # protocol versions
        self.damaged = 0

    def feed(self, data):
        for b in data:
            if b != 0:
                self.pending.append(b)
                continue
            chunk, self.pending = bytes(self.pending), bytearray()
            self.frame(chunk)

    def frame(self, chunk):
        body = cobs_decode(chunk)
        if body is None or len(body) < 3 or crc16(body[:-2]) != (body[-2] << 8 | body[-1]):
            self.damaged += 1
            return
        kind, payload = body[0], body[1:-2]
        if kind == SAMPLE and len(payload) == 7:
            self.samples.append((payload[0], tuple(payload[1:])))
        elif kind == LINK and len(payload) == 1:
            self.states.append(chr(payload[0]))
        elif kind == GREETING and len(payload) == 5 and payload[:4] == MAGIC:
            self.greetings.append(payload[4])
        else:
            self.damaged += 1
