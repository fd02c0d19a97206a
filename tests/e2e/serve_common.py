# SPDX-License-Identifier: MIT
"""What the --serve tests share: a free loopback port, a run of glovescope in the background,
waiting for it to listen, the scenario's expected values, and the failures found."""
import os, socket, struct, subprocess, tempfile, time


# Each test's failures, said as they are found and counted for its exit status.
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what)


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start(binary, scenario_text, port, *extra, workdir):
    scen = os.path.join(workdir, f'run{port}.scenario')
    with open(scen, 'w') as f:
        f.write(scenario_text)
    err = open(os.path.join(workdir, f'run{port}.err'), 'w+')
    p = subprocess.Popen([binary, '--video', 'headless', '--scenario', scen, '--serve',
                          str(port), *extra], stdout=subprocess.DEVNULL, stderr=err)
    p.err = err
    for _ in range(200):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return p
        except OSError:
            time.sleep(0.02)
    raise RuntimeError('glovescope never listened')


def stderr_of(p):
    p.err.seek(0)
    return p.err.read()


def hand(b):
    """OSC's /hand value of a byte, as the float32 it is."""
    v = struct.unpack('b', bytes([b]))[0] / 127
    return struct.unpack('f', struct.pack('f', max(-1.0, v)))[0]


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def samples(n, seed=7):
    """n samples with every kind of value: signed extremes, all control codes but the three that
    act (0, 2 and 4 restart, freeze and clear)."""
    out, r = [], seed
    for i in range(n):
        r = (r * 1103515245 + 12345) & 0x7fffffff
        b = [(r >> s) & 255 for s in (0, 8, 16, 3, 11)]
        code = [1, 3, 5, 255, 0x80][i % 5]
        out.append(b + [code])
    out[0][:3] = [127, 128, 0]
    return out


def scenario(rows, lead_units=1000000, tail_units=2000000, between=''):
    lines = [f'wait {lead_units}']
    for b in rows:
        lines.append('sample ' + ' '.join(str(v) for v in b))
        if between:
            lines.append(between)
    lines += [f'wait {tail_units}', 'key', '']
    return '\n'.join(lines)
