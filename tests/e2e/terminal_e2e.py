#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The terminal around the built program, as a user at a keyboard finds it: raw while it runs,
restored after Ctrl-C, Ctrl-Z and Ctrl-\\, raw again after fg, and the port's lines low; the
status line counting on after fg and cleared before --stats, and a line the run says (a page
--serve refused) above it; a bounded run ending cleanly.

The program runs on a pseudo-terminal as a shell's foreground job would: in a process group of
its own that holds the terminal, under a parent in the same session that, as a shell does,
notes how the job left the terminal when it stopped or ended and then puts its own settings
back.  The keys are typed into the terminal, so the terminal sends the signals.
Usage: terminal_e2e.py path/to/glovescope"""
import os, pty, re, resource, select, signal, sys, tempfile, termios, threading, time

binary = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print('FAIL:', what)


def is_raw(fd):
    return not (termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ECHO))


screen = {}  # terminal fd -> what the program wrote to it


def job(trace, *more, video='headless'):
    """Starts the program as a foreground job; returns the terminal and a pipe of its events."""
    events_r, events_w = os.pipe()
    pid, fd = pty.fork()
    if pid == 0:  # the job's parent, in the terminal's session
        os.close(events_r)
        # As a shell, it takes no signal from the terminal itself.
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTOU):
            signal.signal(sig, signal.SIG_IGN)
        go_r, go_w = os.pipe()
        child = os.fork()
        if child == 0:
            os.setpgid(0, 0)
            for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTOU):
                signal.signal(sig, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core file from SIGQUIT
            os.read(go_r, 1)  # the terminal is the job's before it starts
            # No display: a window is never what a test's terminal gets.
            env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
            os.execve(binary, [binary, '--unit-ns', '1000', '--video', video,
                               '--trace', trace, *more], env)
        os.setpgid(child, child)
        shell_settings = termios.tcgetattr(0)
        os.tcsetpgrp(0, child)
        os.write(go_w, b'!')
        while True:
            _, status = os.waitpid(child, os.WUNTRACED)
            raw = is_raw(0)
            termios.tcsetattr(0, termios.TCSANOW, shell_settings)
            os.write(events_w, (f'{status} {int(raw)}\n').encode())
            if not os.WIFSTOPPED(status):
                os._exit(0)
    os.close(events_w)
    # The status line goes to the terminal: read it, as a terminal would show it.
    threading.Thread(target=drain, args=(fd,), daemon=True).start()
    return fd, events_r


def drain(fd):
    screen[fd] = b''
    try:
        while True:
            got = os.read(fd, 4096)
            if not got:
                break
            screen[fd] += got
    except OSError:
        pass


def counts(text):
    """The sample counts of the status lines in text, in order."""
    return [int(n) for n in re.findall(rb'(\d+) samples', text)]


def next_event(events, seconds=10.0):
    """The job's next wait status, and whether it had left the terminal raw."""
    ready, _, _ = select.select([events], [], [], seconds)
    if not ready:
        return None, None
    line = b''
    while not line.endswith(b'\n'):
        more = os.read(events, 1)
        if not more:  # the job's parent is gone
            return None, None
        line += more
    status, raw = line.split()
    return int(status), raw == b'1'


def wait_until(cond, seconds=10.0):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.02)
    return False


def last_write(trace):
    lines = [l for l in open(trace).read().splitlines() if l.startswith('port_write')]
    return lines[-1] if lines else ''


with tempfile.TemporaryDirectory() as tmp:
    trace = os.path.join(tmp, 't.txt')

    # Ctrl-C: status 130, the terminal as it was, the lines low.
    fd, events = job(trace)
    if not wait_until(lambda: is_raw(fd)):
        fail('Ctrl-C: the terminal was not put in raw mode')
    os.write(fd, b'\x03')
    status, raw = next_event(events)
    if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 130:
        fail(f'Ctrl-C: status {status}, not an exit with 130')
    if raw:
        fail('Ctrl-C: the terminal was not restored')
    if last_write(trace) != 'port_write 0x278 0x00':
        fail(f'Ctrl-C: the last write is {last_write(trace)!r}')

    # Ctrl-Z, then fg: the terminal is the shell's while stopped, the program's again after, so
    # that any key (no Enter) still ends it.
    fd, events = job(trace)
    wait_until(lambda: is_raw(fd))
    os.write(fd, b'\x1a')
    status, raw = next_event(events)
    if status is None or not os.WIFSTOPPED(status):
        fail(f'Ctrl-Z: the program did not stop ({status})')
    else:
        if raw:
            fail('Ctrl-Z: the terminal was left raw while stopped')
        os.killpg(os.tcgetpgrp(fd), signal.SIGCONT)  # fg
        if not wait_until(lambda: is_raw(fd)):
            fail('fg: the terminal was not put back in raw mode')
        os.write(fd, b'q')  # one key, no Enter
        status, raw = next_event(events)
        if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail(f'fg, then a key: status {status}, not an exit with 0')
        if raw:
            fail('fg, then a key: the terminal was not restored')

    # Ctrl-Z, then fg: the status line goes on counting the samples that come.
    fd, events = job(trace)
    wait_until(lambda: is_raw(fd) and len(counts(screen.get(fd, b''))) >= 2)
    os.write(fd, b'\x1a')
    status, raw = next_event(events)
    if status is None or not os.WIFSTOPPED(status):
        fail(f'Ctrl-Z for the status line: the program did not stop ({status})')
    else:
        before = counts(screen[fd])[-1]
        seen = len(screen[fd])
        os.killpg(os.tcgetpgrp(fd), signal.SIGCONT)  # fg
        if not wait_until(lambda: any(n > before + 30 for n in counts(screen[fd][seen:])), 5):
            fail(f'fg: the status line stopped at {before} samples: '
                 f'{screen[fd][seen:][-200:]!r}')
        os.write(fd, b'q')
        next_event(events)

    # --stats: the status line is cleared before the statistics are written, not after them.
    fd, events = job(trace, '--stats')
    wait_until(lambda: is_raw(fd) and len(counts(screen.get(fd, b''))) >= 2)
    os.write(fd, b'q')
    status, raw = next_event(events)
    time.sleep(0.2)
    out = screen[fd]
    stats = re.search(rb'\r(\x1b\[K)?([^\r]*)glovescope: \d+ samples, ', out)
    if not stats or stats.group(2):
        fail(f'--stats: the statistics follow the status line on one line: {out[-300:]!r}')

    # A page refused by --serve is said on a line of its own above the status line, which goes
    # on below it (in a build with the web server).
    if os.environ.get('GLOVESCOPE_TEST_NO_SERVE') != '1':
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from serve_common import free_port
        from ws_client import WebSocket, Refused
        port = free_port()
        fd, events = job(trace, '--serve', str(port))
        wait_until(lambda: is_raw(fd) and len(counts(screen.get(fd, b''))) >= 2)
        try:
            WebSocket('127.0.0.1', port, '/stream', origin='http://evil.example').close()
        except (Refused, OSError):
            pass
        said = rb'\r\x1b\[Kglovescope: --serve refused the stream to a page of http://evil.example [^\r\n]*\r?\n'
        if not wait_until(lambda: re.search(said + rb'\rglovescope: .* samples', screen[fd]), 5):
            fail(f'--serve: the refused page is not a line above the status line: {screen[fd][-400:]!r}')
        os.write(fd, b'q')
        next_event(events)

    # --time: a bounded run ends with status 0, the terminal restored.
    fd, events = job(trace, '--time', '0.5')
    status, raw = next_event(events)
    if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail(f'--time 0.5: status {status}, not an exit with 0')
    if raw:
        fail('--time 0.5: the terminal was not restored')
    if last_write(trace) != 'port_write 0x278 0x00':
        fail(f'--time 0.5: the last write is {last_write(trace)!r}')

    # No display: the first status line says how to see the picture; given a way, it does not.
    # --quiet (-q): no status line at all.
    for args, want in ((('--time', '0.6'), True), (('--time', '0.6', '--screenshot',
                                                    os.path.join(tmp, 'p.png')), False),
                       (('--time', '0.6', '-q'), None), (('--time', '0.6', '--quiet'), None)):
        fd, events = job(trace, *args, video='auto')
        status, raw = next_event(events)
        time.sleep(0.2)
        out = screen.get(fd, b'')
        hint = re.search(rb'^\r?glovescope: no window; to see the picture, run with --serve 8080 '
                         rb'and open http://localhost:8080/, or --screenshot FILE.png', out)
        if os.environ.get('GLOVESCOPE_TEST_NO_SERVE') == '1':  # a build without the server
            hint = re.search(rb'^\r?glovescope: no window; to see the last picture, run with '
                             rb'--screenshot FILE.png', out)
        if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail(f'{args}: status {status}, not an exit with 0')
        if want is None and out.strip(b'\r\n\x1b[K'):
            fail(f'{args}: the terminal got {out[-200:]!r}')
        if want is not None and not counts(out):
            fail(f'{args}: no status line: {out[-200:]!r}')
        if want is not None and bool(hint) != want:
            fail(f'{args}: the way to see the picture {"missing" if want else "said"}: {out[:300]!r}')

    # Ctrl-\: the default quit (ended by the signal), but the lines low, the files complete and
    # the terminal restored first.
    fd, events = job(trace)
    wait_until(lambda: is_raw(fd))
    os.write(fd, b'\x1c')
    status, raw = next_event(events)
    if status is None or not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGQUIT:
        fail(f'Ctrl-\\: status {status}, not ended by SIGQUIT')
    if raw:
        fail('Ctrl-\\: the terminal was left raw')
    if last_write(trace) != 'port_write 0x278 0x00':
        fail(f'Ctrl-\\: the last write is {last_write(trace)!r}')

print('terminal: all checks passed' if not failures else f'terminal: {len(failures)} checks failed')
sys.exit(1 if failures else 0)
