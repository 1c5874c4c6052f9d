#!/usr/bin/env python3
"""Endurance run of the real client against central-sim, with faults injected on the way.

Run inside tests/e2e/run-isolated.sh (private network namespace, Xvfb); tests/soak/soak.sh does
that. Starts central-sim and the client (ac-client-probe: the client's own entry and shell plus the
probe page script), pushes an air-conditioner status 10 times a second for SOAK_MIN minutes and,
every 1-3 s, injects one fault on central-sim's control channel or on its process. After each
fault it checks that the client is connected and registered again within the reconnect bound, that
the page shows the latest pushed set point, and that every client log line keeps its form. At the
end it checks that the memory (PSS), descriptors and threads of the client's whole process tree
(the web engine's processes included) stayed flat after the warm-up.

Environment: SOAK_MIN (minutes, default 10), SOAK_SEED, SOAK_SLACK_MS (allowance on top of the
reconnect pause for opening and registering on a loaded machine, default 1500; doubled with
SOAK_SANITIZED), SOAK_SANITIZED=1 (memory is reported, not checked: the sanitizer's quarantine
grows by design), SOAK_OUT (folder for the logs and figures), SOAK_FAULTS (by hand: a
space-separated list of the fault kinds to use).
"""
import collections
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

CLIENT, SIM = sys.argv[1], sys.argv[2]
SOURCE = os.environ.get('SOURCE_DIR') or os.path.join(os.path.dirname(__file__), '..', '..')
SCENARIO = os.path.join(SOURCE, 'tools', 'central-sim', 'scenarios', 'ac-only.json')
OUT = os.environ.get('SOAK_OUT') or os.environ.get('E2E_OUT') or '/tmp'
MINUTES = float(os.environ.get('SOAK_MIN', '10'))
SEED = int(os.environ.get('SOAK_SEED', str(int(time.time()))))
SANITIZED = os.environ.get('SOAK_SANITIZED') == '1'

# The client's own periods (net::ManagerOptions defaults).
RECONNECT, READ_DEADLINE = 1.0, 90.0
# The reconnect schedule: a loss is noticed at once (the read loop ends), the next opening starts
# one RECONNECT later and the registration goes out as soon as it is open. Measured from the fault
# (or from the controller listening again, when an attempt just before found it away), a recovery
# is one pause plus the work of opening and registering. That work is milliseconds at rest; the
# allowance covers a loaded 2-core machine (the main build's worst seen was 0.96 s under a load of
# 13-22) and a sanitizer build's slowdown. It bounds each recovery; a pause too many, which hides
# inside it, shows in the median instead (MEDIAN_BOUND): with two pauses no recovery is shorter
# than 2 s, however fast the machine, so the median's bound sits just below that and leaves the
# work of opening and registering all the rest, sanitized or not.
SLACK = float(os.environ.get('SOAK_SLACK_MS', '1500')) / 1000 * (2 if SANITIZED else 1)
RECOVERY_BOUND = RECONNECT + SLACK
MEDIAN_BOUND = RECONNECT * 2 - 0.1
READ_LIMIT = 1 << 20
PUSH_PERIOD = 0.1
SAMPLE_PERIOD = 10.0
MEM_LIMIT_KB = 5 * 1024

rng = random.Random(SEED)
os.makedirs(OUT, exist_ok=True)
for old in os.listdir(OUT):  # central-sim logs of an earlier run
    if old.startswith('sim-') and old.endswith('.log'):
        os.remove(os.path.join(OUT, old))
t0 = time.monotonic()


def now():
    return time.monotonic() - t0


def note(text):
    print(f'[{now():8.2f}] {text}', flush=True)


class Failure(Exception):
    pass


# ---------------------------------------------------------------- followed files

class Tail:
    """Reads the whole lines that a file gained since the last call."""

    def __init__(self, path):
        self.path, self.pos, self.rest = path, 0, b''

    def lines(self):
        try:
            with open(self.path, 'rb') as f:
                f.seek(self.pos)
                data = f.read()
        except FileNotFoundError:
            return []
        self.pos += len(data)
        data = self.rest + data
        parts = data.split(b'\n')
        self.rest = parts.pop()
        return [p.decode('utf-8', 'replace') for p in parts]


# ---------------------------------------------------------------- central-sim

class Sim:
    """central-sim as a child: control lines on its standard input, its log followed as events.

    Each incarnation logs to a file of its own; times are taken when a line is seen here (polled
    every 20 ms), which is what the recovery times are measured with."""

    def __init__(self):
        self.proc = None
        self.lock = threading.Lock()
        self.incarnation = 0
        self.port = None
        self.events = []  # (time seen, parsed line)
        self.tail = None
        self.pushed = []  # (time, value) pushed to this incarnation
        self.log_paths = []

    def start(self, port):
        self.incarnation += 1
        path = os.path.join(OUT, f'sim-{self.incarnation}.log')
        self.log_paths.append(path)
        log = open(path, 'wb')
        with self.lock:
            self.proc = subprocess.Popen(
                [SIM, '--scenario', SCENARIO, '--ws-port', str(port)],
                stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
            self.pushed = []
        log.close()
        self.tail = Tail(path)
        self.events = []
        ev = self.wait(lambda e: e.get('event') == 'listening', 5, 'central-sim listening')
        self.port = ev['wsPort']
        return ev

    def kill(self):
        with self.lock:
            p, self.proc = self.proc, None
        if p:
            p.kill()
            p.wait()
            p.stdin.close()

    def quit(self):
        with self.lock:
            p, self.proc = self.proc, None
        if p:
            try:
                p.stdin.write(b'quit\n')
                p.stdin.flush()
                p.wait(3)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                p.kill()
                p.wait()

    def cmd(self, line):
        data = line if isinstance(line, bytes) else line.encode()
        with self.lock:
            if not self.proc:
                return False
            try:
                self.proc.stdin.write(data + b'\n')
                self.proc.stdin.flush()
            except BrokenPipeError:
                return False
            return True

    def push(self, value):
        with self.lock:
            if not self.proc:
                return
            try:
                self.proc.stdin.write(b'push-status {"setTemp":%d}\n' % value)
                self.proc.stdin.flush()
            except BrokenPipeError:
                return
            self.pushed.append((time.monotonic(), value))
            del self.pushed[:-100]

    def poll(self):
        t = now()
        for line in self.tail.lines():
            # The pushes themselves (control lines and what went out) are not looked at again.
            if line.startswith('{"t":') and ('"event":"control"' in line or '"dir":"out"' in line):
                continue
            try:
                self.events.append((t, json.loads(line)))
            except ValueError:
                pass

    def wait(self, pred, timeout, what, since=0.0):
        """The first event (seen at or after `since`) matching `pred`; Failure after `timeout`."""
        end = time.monotonic() + timeout
        i = 0
        while True:
            self.poll()
            while i < len(self.events):
                t, e = self.events[i]
                i += 1
                if t >= since and pred(e):
                    e['_seen'] = t
                    return e
            if time.monotonic() > end:
                raise Failure(f'{what}: nothing within {timeout:.1f}s')
            time.sleep(0.02)

    def find(self, pred, since=0.0):
        self.poll()
        return [e for t, e in self.events if t >= since and pred(e)]

    def connected(self):
        opened = self.find(lambda e: e.get('event') == 'client-connected')
        gone = self.find(lambda e: e.get('event') == 'client-gone')
        return len(opened) > len(gone)

    def latest_pushed_before(self, moment):
        with self.lock:
            vals = [v for t, v in self.pushed if t <= moment]
        return vals[-1] if vals else None


def is_register(e):
    return e.get('dir') == 'in' and e.get('via') == 'ws' and '"CLIENT_REGISTER"' in e.get('text', '')


# ---------------------------------------------------------------- the client

LOG_LINE = re.compile(
    r'time="\d{4}-\d\d-\d\d \d\d:\d\d:\d\d" level=(error|warning|info|debug)'
    r'( msg=([A-Za-z0-9\-._/@^+]+|"([^"\\]|\\.)*"))?')


class Client:
    def __init__(self):
        self.dir = '/tmp/soak-client'
        os.makedirs(self.dir, exist_ok=True)
        probe = os.path.join(os.path.dirname(CLIENT), 'ac-client-probe')
        exe = os.path.join(self.dir, 'ac-client')
        subprocess.run(['cp', probe, exe], check=True)
        with open(os.path.join(self.dir, 'config.json'), 'w') as f:
            f.write('{}')
        self.out_path = os.path.join(self.dir, 'out')
        self.err = open(os.path.join(OUT, 'client-stderr.log'), 'wb')
        out = open(self.out_path, 'wb')
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=out, stderr=self.err,
                                     cwd=self.dir)
        out.close()
        self.tail = Tail(self.out_path)
        self.log = []  # (time seen, line) of every log line
        self.bad_lines = []
        self.replies = []

    def poll(self):
        t = now()
        for line in self.tail.lines():
            if line.startswith('PROBE '):
                self.replies.append(line[6:])
            elif LOG_LINE.fullmatch(line):
                self.log.append((t, line))
            else:
                self.bad_lines.append(line)

    def probe(self, method, *args, timeout=10):
        self.poll()
        before = len(self.replies)
        self.proc.stdin.write((json.dumps({'method': method, 'args': list(args)}) + '\n').encode())
        self.proc.stdin.flush()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.poll()
            if len(self.replies) > before:
                return json.loads(self.replies[before])
            time.sleep(0.02)
        raise Failure(f'probe {method}: no answer within {timeout}s')

    def shown_set_point(self):
        r = self.probe('probe.query', '.temp-display-main .val')
        texts = [el['text'].strip() for el in (r.get('result') or [])]
        return int(texts[0]) if texts and texts[0].lstrip('-').isdigit() else None

    def lines_since(self, since):
        self.poll()
        return [l for t, l in self.log if t >= since]

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b'{"method":"Close","args":[]}\n')
                self.proc.stdin.flush()
                self.proc.wait(5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


# ---------------------------------------------------------------- the process tree

def children_of():
    kids = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(')', 1)[1].split()[1])
        kids.setdefault(ppid, []).append(int(pid))
    return kids


def tree_sample(root):
    kids, todo, pids = children_of(), [root], []
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(kids.get(p, []))
    pss = fds = threads = 0
    parts = {'Pss_Anon:': 0, 'Pss_File:': 0, 'Pss_Shmem:': 0}
    names = []
    per_process = {}  # anonymous + shared PSS of each process, by name
    for p in pids:
        try:
            with open(f'/proc/{p}/comm') as f:
                name = f.read().strip()
            with open(f'/proc/{p}/smaps_rollup') as f:
                for line in f:
                    key = line.split(None, 1)[0]
                    if key == 'Pss:':
                        pss += int(line.split()[1])
                    elif key in parts:
                        parts[key] += int(line.split()[1])
                        if key != 'Pss_File:':
                            per_process[name] = per_process.get(name, 0) + int(line.split()[1])
            fds += len(os.listdir(f'/proc/{p}/fd'))
            with open(f'/proc/{p}/status') as f:
                for line in f:
                    if line.startswith('Threads:'):
                        threads += int(line.split()[1])
            names.append(name)
        except OSError:
            continue
    return {'t': round(now(), 1), 'pss_kb': pss, 'anon_kb': parts['Pss_Anon:'],
            'file_kb': parts['Pss_File:'], 'shmem_kb': parts['Pss_Shmem:'], 'fds': fds, 'threads': threads,
            'procs': len(names), 'names': sorted(names), 'own_by_process_kb': per_process}


# ---------------------------------------------------------------- the run

class Soak:
    def __init__(self):
        self.sim = Sim()
        self.client = None
        self.value = 1000
        self.stop = threading.Event()
        self.paused = threading.Event()  # pushes hold still while central-sim restarts
        self.results = []  # one dict per fault
        self.samples = []
        self.failures = []
        self.stored_port = None
        self.next_pong_fault = rng.uniform(60, 200)

    # ---- background: pushes and samples
    def pusher(self):
        nxt = time.monotonic()
        while not self.stop.is_set():
            nxt += PUSH_PERIOD
            if not self.paused.is_set():
                self.value += 1
                self.sim.push(self.value)
            delay = nxt - time.monotonic()
            if delay > 0:
                self.stop.wait(delay)
            else:
                nxt = time.monotonic()

    def sampler(self):
        with open(os.path.join(OUT, 'soak-samples.jsonl'), 'w') as f:
            while not self.stop.wait(SAMPLE_PERIOD):
                s = tree_sample(self.client.proc.pid)
                self.samples.append(s)
                f.write(json.dumps(s) + '\n')
                f.flush()

    # ---- checks
    def connected_again(self, since, back, what):
        """Waits for a new connection and its registration; returns the registration time."""
        bound = RECOVERY_BOUND
        self.sim.wait(lambda e: e.get('event') == 'client-connected', bound + 5, what + ': reconnect',
                      since)
        reg = self.sim.wait(is_register, bound + 5, what + ': registration', since)
        took = reg['_seen'] - back
        if took > bound:
            raise Failure(f'{what}: registered {took:.3f}s after the fault, bound {bound:.2f}s')
        return took

    def still_connected(self, since, what, hold=1.0):
        """No connection ended within `hold` seconds of the fault."""
        time.sleep(hold)
        gone = self.sim.find(lambda e: e.get('event') == 'client-gone', since)
        if gone:
            raise Failure(f'{what}: the connection ended ({gone[0]})')

    def page_current(self, what):
        """The set point on the page is the one pushed last, give or take the pushes in flight."""
        end = time.monotonic() + 3
        while True:
            asked = time.monotonic()
            shown = self.client.shown_set_point()
            want = self.sim.latest_pushed_before(asked - 0.4)
            if want is None or (shown is not None and want <= shown <= self.value):
                return
            if time.monotonic() > end:
                raise Failure(f'{what}: page shows {shown}, pushed {want} before it')
            time.sleep(0.1)

    def log_form(self, what):
        self.client.poll()
        if self.client.bad_lines:
            bad, self.client.bad_lines = self.client.bad_lines, []
            raise Failure(f'{what}: log lines out of form: {bad[:3]}')

    def expect_log(self, since, pattern, what):
        end = time.monotonic() + 2
        while True:
            if any(re.search(pattern, l) for l in self.client.lines_since(since)):
                return
            if time.monotonic() > end:
                raise Failure(f'{what}: no client log line like {pattern!r}')
            time.sleep(0.05)

    # ---- faults: each returns the recovery time in seconds, or None when the link never broke
    def fault_close(self, code):
        t = now()
        self.sim.cmd(f'close {code}')
        took = self.connected_again(t, t, f'close {code}')
        self.expect_log(t, r'连接已关闭' if code in (1000, 1001) else rf'读取错误: close {code}',
                        f'close {code}')
        return took

    def fault_drop(self):
        t = now()
        self.sim.cmd('drop')
        took = self.connected_again(t, t, 'drop')
        self.expect_log(t, r'读取错误', 'drop')
        return took

    def fault_garbage(self):
        t = now()
        alphabet = 'abcXYZ0189{}[]:,"\\ \t空调温度设定🙂'
        self.sim.cmd('send ' + ''.join(rng.choice(alphabet) for _ in range(rng.randint(1, 300))))
        self.still_connected(t, 'garbage text')

    def fault_binary(self):
        t = now()
        junk = bytes(rng.choice([b for b in range(256) if b != 10]) for _ in range(rng.randint(1, 300)))
        self.sim.cmd(b'send-binary ' + junk)
        self.still_connected(t, 'binary frame')

    def fault_truncated(self):
        t = now()
        whole = json.dumps({'cmd': 'AC_STATUS_PUSH', 'data': {
            'setTemp': 99, 'currentTemp': 25, 'mode': 'cool', 'fanSpeed': 'auto', 'power': 'on'}},
            separators=(',', ':'))
        self.sim.cmd('send ' + whole[:rng.randint(1, len(whole) - 1)])
        self.still_connected(t, 'truncated JSON')

    def fault_oversize(self):
        t = now()
        self.sim.cmd(f'send-long {READ_LIMIT + 1}')
        took = self.connected_again(t, t, 'oversize message')
        self.expect_log(t, r'读取错误', 'oversize message')
        return took

    def fault_at_limit(self):
        t = now()
        self.sim.cmd(f'send-long {READ_LIMIT}')
        self.still_connected(t, 'message at the read limit', hold=1.5)

    def fault_mapping(self):
        t = now()
        n = rng.randint(2, 6)
        for _ in range(n):
            self.sim.cmd('mapping-changed')
        self.still_connected(t, 'MAPPING_CHANGED burst', hold=0.5)
        # Each one re-registers after its 500 ms delay, on the same connection.
        end = time.monotonic() + 0.5 + SLACK + 1
        while len(self.sim.find(is_register, t)) < n:
            if time.monotonic() > end:
                raise Failure(f'MAPPING_CHANGED x{n}: {len(self.sim.find(is_register, t))} '
                              f're-registrations')
            time.sleep(0.05)
        return None

    def restart(self, port, gap=0.0):
        """Kills central-sim and starts it again on `port` after `gap` seconds."""
        self.paused.set()
        self.sim.kill()
        if gap:
            time.sleep(gap)
        self.sim.start(port)
        self.paused.clear()
        return now()

    def fault_restart_same(self):
        t = now()
        back = self.restart(self.stored_port)
        return self.connected_again(t, max(t, back), 'central-sim restarted')

    def fault_outage(self):
        t = now()
        back = self.restart(self.stored_port, gap=10)
        self.expect_log(t, r'WebSocket 连接失败', 'central-sim away 10 s')
        return self.connected_again(t, back, 'central-sim back after 10 s')

    def fault_moved(self):
        """The controller comes back on another port (discovery would name it). The client keeps
        to the address it stored, so it must keep retrying that one; then the controller returns
        to it."""
        t = now()
        self.restart(0)
        moved = self.sim.port
        time.sleep(4)
        if self.sim.find(lambda e: e.get('event') == 'client-connected'):
            raise Failure(f'moved to port {moved}: the client connected there')
        self.expect_log(t, rf'WebSocket 连接失败', 'moved controller')
        t2 = now()
        back = self.restart(self.stored_port)
        return self.connected_again(t2, back, 'controller back on the stored port')

    def fault_pong(self):
        """Pongs withheld: the connection must end at the 90 s read deadline, not before."""
        t = now()
        self.sim.cmd('stop-pong')
        # The deadline runs from the opening or from the last pong, whichever came later
        # (central-sim's own clock, ms; it answers a ping as it reads it).
        opened = self.sim.find(lambda e: e.get('event') == 'client-connected')[-1]['t']
        answered = [e['t'] for e in self.sim.find(
            lambda e: e.get('event') == 'ping' and e.get('answered') is not False and e['t'] >= opened)]
        last = max([opened] + answered)
        gone = self.sim.wait(lambda e: e.get('event') == 'client-gone', READ_DEADLINE + 10,
                             'pongs withheld: read deadline', t)
        self.sim.cmd('start-pong')
        waited = (gone['t'] - last) / 1000
        if not READ_DEADLINE - 0.5 <= waited <= READ_DEADLINE + 1.5:
            raise Failure(f'pongs withheld: dropped {waited:.2f}s after the last pong or opening')
        took = self.connected_again(gone['_seen'], gone['_seen'], 'after the read deadline')
        self.expect_log(t, r'读取错误: i/o timeout', 'read deadline')
        return took

    def faults(self, remaining):
        table = [
            ('close-1000', lambda: self.fault_close(1000)),
            ('close-1001', lambda: self.fault_close(1001)),
            ('close-1008', lambda: self.fault_close(1008)),
            ('close-1011', lambda: self.fault_close(1011)),
            ('close-4000', lambda: self.fault_close(4000)),
            ('drop', self.fault_drop),
            ('garbage-text', self.fault_garbage),
            ('binary-frame', self.fault_binary),
            ('truncated-json', self.fault_truncated),
            ('oversize', self.fault_oversize),
            ('at-read-limit', self.fault_at_limit),
            ('mapping-burst', self.fault_mapping),
            ('restart-same-port', self.fault_restart_same),
            ('restart-new-port', self.fault_moved),
        ]
        weights = [1] * len(table)
        # The long ones: rare, and only when they fit in the time left.
        if remaining > 15:
            table.append(('away-10s', self.fault_outage))
            weights.append(0.3)
        only = os.environ.get('SOAK_FAULTS', '').split()  # by hand: only these kinds
        if only:
            table, weights = [t for t in table if t[0] in only], [1] * len([t for t in table if t[0] in only])
        # Pongs withheld take the full 90 s read deadline: one every 4-10 minutes.
        if (remaining > READ_DEADLINE + 10 and now() >= self.next_pong_fault and
                (not only or 'pongs-withheld' in only)):
            self.next_pong_fault = now() + rng.uniform(240, 600)
            return 'pongs-withheld', self.fault_pong
        return rng.choices(table, weights)[0]

    def run(self):
        note(f'seed {SEED}, {MINUTES} min, output in {OUT}')
        self.sim.start(0)
        self.client = Client()
        self.sim.wait(is_register, 30, 'first registration')
        self.stored_port = self.sim.port
        threading.Thread(target=self.pusher, daemon=True).start()
        time.sleep(2)
        self.page_current('start')
        threading.Thread(target=self.sampler, daemon=True).start()
        end = MINUTES * 60
        while now() < end:
            name, fault = self.faults(end - now())
            t = now()
            rec = {'fault': name, 't': round(t, 2)}
            try:
                took = fault()
                if took is not None:
                    rec['recovery_s'] = round(took, 3)
                self.page_current(name)
                self.log_form(name)
                rec['ok'] = True
            except Failure as e:
                rec['ok'] = False
                rec['why'] = str(e)
                self.failures.append(f'{name} at {t:.1f}s: {e}')
                note(f'FAIL {name}: {e}')
                self.recover_for_next()
            self.results.append(rec)
            if self.client.proc.poll() is not None:
                self.failures.append(f'client exited with {self.client.proc.returncode}')
                break
            time.sleep(rng.uniform(1, 3))
        self.stop.set()

    def recover_for_next(self):
        """After a failed check: the run goes on with a sane central-sim and pongs answered."""
        if not self.sim.proc or self.sim.port != self.stored_port:
            self.restart(self.stored_port)
        self.sim.cmd('start-pong')
        if not self.sim.connected():
            try:
                self.sim.wait(lambda e: e.get('event') == 'client-connected', 15,
                              'connection after a failed check', now() - 15)
            except Failure as e:
                self.failures.append(str(e))

    # ---- the end
    def memory_verdict(self):
        """Compares the floor (least value) of a window right after the warm-up with the floor of
        the last window of the run: the web engine's garbage collector makes its heap a saw
        tooth, and a leak shows as a rising floor. Memory is judged on the anonymous and shared
        memory part of the tree's PSS; the file-backed part is library code shared with every
        other process that maps the same libraries, so its share moves with what else runs on
        the machine (reported, not judged)."""
        warm = min(120.0, max(30.0, 0.2 * MINUTES * 60))
        after = [s for s in self.samples if s['t'] >= warm]
        if len(after) < 6:
            print('memory: too few samples after the warm-up to judge')
            return []
        width = max(3, len(after) // 5)
        first, last = after[:width], after[-width:]
        floor = lambda xs, k: min(x[k] for x in xs)
        own = lambda x: x['anon_kb'] + x['shmem_kb']
        for x in self.samples:
            x['own_kb'] = own(x)
        growth = {k: floor(last, k) - floor(first, k)
                  for k in ('pss_kb', 'own_kb', 'file_kb', 'fds', 'threads')}
        self.growth = growth
        problems = []
        if not SANITIZED and growth['own_kb'] > MEM_LIMIT_KB:
            problems.append(f"memory grew {growth['own_kb'] / 1024:.1f} MB after the warm-up")
        if growth['fds'] > 2:
            problems.append(f"descriptors grew by {growth['fds']}")
        if growth['threads'] > 2:
            problems.append(f"threads grew by {growth['threads']}")
        return problems

    def report(self):
        kinds = {}
        for r in self.results:
            k = kinds.setdefault(r['fault'], [0, 0])
            k[0] += 1
            k[1] += r['ok']
        rec = sorted(r['recovery_s'] for r in self.results if 'recovery_s' in r and r['ok'])
        pct = lambda p: rec[min(len(rec) - 1, int(round(p / 100 * (len(rec) - 1))))]
        lines = [f'faults injected {len(self.results)}, recovered {sum(r["ok"] for r in self.results)}']
        lines.append('  ' + ', '.join(f'{k} {v[1]}/{v[0]}' for k, v in sorted(kinds.items())))
        if rec:
            lines.append(f'reconnect recovery (n={len(rec)}), s: p50 {pct(50):.3f}, p99 {pct(99):.3f},'
                         f' max {rec[-1]:.3f} (bound {RECOVERY_BOUND:.1f}, median bound {MEDIAN_BOUND:.1f})')
        lines.append(f'pushes sent {self.value - 1000}')
        if self.samples:
            s0, s1 = self.samples[0], self.samples[-1]
            lines.append(f"process tree: PSS {s0['pss_kb'] / 1024:.1f} -> {s1['pss_kb'] / 1024:.1f} MB,"
                         f" fds {s0['fds']} -> {s1['fds']}, threads {s0['threads']} -> {s1['threads']}"
                         f" ({s1['procs']} processes: {' '.join(s1['names'])})")
            per_min = [s for s in self.samples if int(s['t']) % 60 < SAMPLE_PERIOD]
            lines.append('PSS each minute, MB: ' +
                         ' '.join(f"{s['pss_kb'] / 1024:.1f}" for s in per_min))
            lines.append('  of which anonymous + shared memory: ' +
                         ' '.join(f"{(s['anon_kb'] + s['shmem_kb']) / 1024:.1f}" for s in per_min))
            per_5 = [s for s in self.samples if int(s['t']) % 300 < SAMPLE_PERIOD]
            lines.append('tree anonymous memory every 5 minutes, MB: ' +
                         ' '.join(f"{s['anon_kb'] / 1024:.1f}" for s in per_5))
            first_own, last_own = self.samples[0]['own_by_process_kb'], s1['own_by_process_kb']
            lines.append('  by process, first -> last sample, MB: ' + ', '.join(
                f"{n} {first_own.get(n, 0) / 1024:.1f} -> {last_own.get(n, 0) / 1024:.1f}"
                for n in sorted(last_own)))
        if self.client:
            # The shell logs each end of the web process with its reason in brackets.
            reasons = collections.Counter(
                m.group(1) for _, line in self.client.log
                if (m := re.search('网页进程已结束（([^）]*)）', line)))
            lines.append(f'web process ends: {sum(reasons.values())}' + ''.join(
                f', {n} {why}' for why, n in sorted(reasons.items())))
        return lines


def main():
    soak = Soak()
    try:
        soak.run()
    except Failure as e:
        soak.failures.append(f'setup: {e}')
    except KeyboardInterrupt:
        soak.failures.append('interrupted')
    soak.stop.set()
    problems = soak.memory_verdict() if soak.samples else []
    rec = [r['recovery_s'] for r in soak.results if 'recovery_s' in r and r['ok']]
    if len(rec) >= 5 and statistics.median(rec) > MEDIAN_BOUND:
        problems.append(f'median recovery {statistics.median(rec):.3f}s over {MEDIAN_BOUND:.1f}s: '
                        'a pause more than the schedule has')
    if soak.client:
        soak.client.poll()
        if soak.client.bad_lines:
            problems.append(f'log lines out of form: {soak.client.bad_lines[:3]}')
        rc = soak.client.close()
        if rc != 0:
            problems.append(f'client exit code {rc}')
    soak.sim.quit()
    report = soak.report()
    if hasattr(soak, 'growth'):
        g = soak.growth
        report.append(f"growth after the warm-up (floor of the last fifth - floor of the first): "
                      f"anonymous + shared PSS {g['own_kb'] / 1024:+.2f} MB (limit 5), whole PSS "
                      f"{g['pss_kb'] / 1024:+.2f} MB (file-backed {g['file_kb'] / 1024:+.2f}), "
                      f"fds {g['fds']:+}, threads {g['threads']:+}")
    failures = soak.failures + problems
    if failures and soak.client:
        # A sanitizer's report, GTK's complaints: the client's standard error says what happened.
        with open(os.path.join(OUT, 'client-stderr.log'), 'rb') as f:
            tail = f.read().decode('utf-8', 'replace').splitlines()[-40:]
        print('--- client stderr (last lines)', *tail, sep='\n')
    with open(os.path.join(OUT, 'soak-report.txt'), 'w') as f:
        f.write('\n'.join(report + failures) + '\n')
    print('\n'.join(report))
    for f_ in failures:
        print('FAIL:', f_)
    print('soak passed' if not failures else f'soak FAILED ({len(failures)} problem(s))')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    main()
