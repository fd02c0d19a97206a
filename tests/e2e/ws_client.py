# SPDX-License-Identifier: MIT
"""A small WebSocket client on Python's standard library, for the tests of --serve and for
driving a browser through its DevTools protocol: connect, send, receive whole messages."""
import base64, hashlib, os, socket, struct

MAGIC = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'


class Refused(Exception):
    def __init__(self, status, head):
        super().__init__(f'refused: {status}')
        self.status = status
        self.head = head


class WebSocket:
    def __init__(self, host, port, path, origin=None, timeout=10, rcvbuf=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(timeout)
        self.sock.connect((host, port))
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f'GET {path} HTTP/1.1', f'Host: {host}:{port}', 'Upgrade: websocket',
                 'Connection: Upgrade', f'Sec-WebSocket-Key: {key}', 'Sec-WebSocket-Version: 13']
        if origin:
            lines.append(f'Origin: {origin}')
        self.sock.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            got = self.sock.recv(4096)
            if not got:
                raise Refused(None, head)
            head += got
        head, self.buf = head.split(b'\r\n\r\n', 1)
        status = int(head.split(b' ')[1])
        if status != 101:
            raise Refused(status, head)
        want = base64.b64encode(hashlib.sha1(key.encode() + MAGIC).digest())
        assert want in head, head

    def _read(self, n):
        while len(self.buf) < n:
            got = self.sock.recv(1 << 16)
            if not got:
                raise EOFError('closed')
            self.buf += got
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, data, opcode=1, fin=True):
        if isinstance(data, str):
            data = data.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([(0x80 if fin else 0) | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack('>H', n)
        else:
            head += bytes([0x80 | 127]) + struct.pack('>Q', n)
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(head + mask + body)

    def recv(self):
        """The next whole message: (opcode, payload); a close is (8, payload)."""
        parts, first = [], None
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7f
            if n == 126:
                n = struct.unpack('>H', self._read(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', self._read(8))[0]
            payload = self._read(n)
            op = b0 & 0x0f
            if op == 9:  # ping
                self.send(payload, opcode=10)
                continue
            if op >= 8:
                return op, payload
            if first is None:
                first = op
            parts.append(payload)
            if b0 & 0x80:
                return first, b''.join(parts)

    def close(self):
        self.sock.close()
