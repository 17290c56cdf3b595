#!/usr/bin/env python3
"""Checks the kamsim program on a pseudo-terminal, as Quorrel would use it.

usage: python3 tests/kamsim/pty_check.py [path/to/kamsim]

It starts kamsim, reads the path from its first line, talks to it in normal mode and in
host mode, then asks for a lot of output and reads none of it for a while (kamsim must
wait, and lose nothing), and measures the CPU an idle kamsim takes. Exit status 0 when
every check passes.
"""
import os, select, subprocess, sys, time

KAMSIM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), '..', '..', 'build', 'kamsim')
failed = []


def check(what, ok):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failed.append(what)


def cpu_ticks(pid):
    st = open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()
    return int(st[11]) + int(st[12])


p = subprocess.Popen([KAMSIM, '--speed', '115200'], stdout=subprocess.PIPE, text=True)
first = p.stdout.readline().strip()
check('first line names the path: ' + first, first.startswith('kamsim: serving /dev/'))
fd = os.open(first.split()[-1], os.O_RDWR | os.O_NOCTTY)


def read_for(seconds):
    out, end = b'', time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            out += os.read(fd, 65536)
    return out


check('power-on prompt', read_for(0.5).endswith(b'cmd:'))
os.write(fd, b'mycall\r')
check('answers MYCALL', b'MYCALL NOCALL\r\ncmd:' in read_for(0.5))

idle0 = cpu_ticks(p.pid)
time.sleep(10)
idle = cpu_ticks(p.pid) - idle0
check('idle for 10 s: %d CPU ticks' % idle, idle <= 1)

count = 200
os.write(fd, b'help\r' * count)
time.sleep(10)  # nobody reads: the pty fills and kamsim waits
out = read_for(25)
got = out.count(b'Commands (with stream')
check('%d of %d help texts after a reader that paused (%d bytes)' % (got, count, len(out)),
      got == count)

os.write(fd, b'intface host\rreset\r')
read_for(0.5)
os.write(fd, b'\xc0C1AMYCALL\xc0')
check('host mode command frame answered', b'\xc0C1AMYCALL NOCALL\r\xc0' in read_for(0.5))

p.terminate()
check('exits cleanly on SIGTERM', p.wait(5) == 0)
sys.exit(1 if failed else 0)
