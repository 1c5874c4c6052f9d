#!/usr/bin/env python3
"""SIGKILL the client at random moments while it stores a server address (see config_kill.sh).

Arguments: ac-client central-sim scenario rounds out-folder. Run inside run-isolated.sh."""
import collections
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

CLIENT, SIM, SCENARIO, ROUNDS, OUT = sys.argv[1:6]
ROUNDS = int(ROUNDS)
SEED = int(os.environ.get('KILL_SEED', str(int(time.time()))))
rng = random.Random(SEED)


def encode(ip='', port=0, flag=False):
    """config.json as the client writes it."""
    lines = []
    if ip:
        lines.append(f'  "serverIP": {json.dumps(ip)}')
    if port:
        lines.append(f'  "serverPort": {port}')
    if flag:
        lines.append('  "hasHandledStartup": true')
    return '{\n' + ',\n'.join(lines) + '\n}' if lines else '{}'


def start_sim(i):
    log = open(os.path.join(OUT, f'kill-sim-{i}.log'), 'w+')
    p = subprocess.Popen([SIM, '--scenario', SCENARIO, '--ws-port', '0', '--udp-port', '0'],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        log.seek(0)
        for line in log:
            if '"listening"' in line:
                return p, json.loads(line)['wsPort']
        time.sleep(0.05)
    sys.exit('central-sim did not start')


class Discovery(threading.Thread):
    """Answers the client's discovery requests on 127.0.0.1:57001 with the controller of the
    round (a start sends its request to several destinations, two of which are loopback here)."""

    def __init__(self, ports):
        super().__init__(daemon=True)
        self.ports, self.n = ports, 0  # n: the round
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(('127.0.0.1', 57001))

    def run(self):
        while True:
            data, peer = self.sock.recvfrom(2048)
            if b'DISCOVER' not in data:
                continue
            port = self.ports[self.n % 2]
            reply = {'type': 'RESPONSE', 'serverIp': '127.0.0.1', 'wsPort': port,
                     'kolbrinName': 'kill-test'}
            self.sock.sendto(json.dumps(reply).encode(), peer)


class Decoy(threading.Thread):
    """A port named only by the leftover temporary file: any connection to it is a failure."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen()
        self.port = self.sock.getsockname()[1]
        self.hits = 0

    def run(self):
        while True:
            c, _ = self.sock.accept()
            self.hits += 1
            c.close()


def main():
    (simA, portA), (simB, portB) = start_sim('a'), start_sim('b')
    discovery = Discovery([portA, portB])
    discovery.start()
    decoy = Decoy()
    decoy.start()

    home = '/tmp/kill-client'
    os.makedirs(home, exist_ok=True)
    shutil.copy(CLIENT, os.path.join(home, 'ac-client'))
    cfg, tmp = os.path.join(home, 'config.json'), os.path.join(home, 'config.json.tmp')
    old = encode(flag=True)  # no address: every start runs discovery and stores what it found
    allowed = {old: 'old', encode(): 'flag reset',
               encode('127.0.0.1', portA): 'new A', encode('127.0.0.1', portB): 'new B'}
    seen = collections.Counter()
    failures = []
    sim_logs = [os.path.join(OUT, 'kill-sim-a.log'), os.path.join(OUT, 'kill-sim-b.log')]
    out_path = os.path.join(home, 'out')

    def connections():
        n = 0
        for path in sim_logs:
            with open(path, 'rb') as f:
                n += f.read().count(b'"client-connected"')
        return n

    def log_has(text):
        with open(out_path, 'rb') as f:
            return text.encode() in f.read()

    # The moment of each kill follows the client's own progress, not the clock, so a loaded
    # machine does not shift the kills away from the writes: mostly right after the controller
    # saw the connection open (the address is stored then, before registration), some after
    # discovery started, some anywhere from the start (the start-up flag's write), and some once
    # the client has logged the address stored (the first round always), so a client that never
    # stores one cannot pass.
    for i in range(ROUNDS):
        discovery.n = i
        new = 'new A' if i % 2 == 0 else 'new B'  # the round's controller
        with open(cfg, 'w') as f:
            f.write(old)
        with open(tmp, 'w') as f:  # as if an earlier kill had left it behind
            f.write(encode('127.0.0.1', decoy.port))
        before = connections()
        kind = 'stored' if i == 0 else rng.choices(['opened', 'stored', 'discovery', 'start'],
                                                   [0.5, 0.1, 0.2, 0.2])[0]
        with open(out_path, 'wb') as out:
            t0 = time.monotonic()
            p = subprocess.Popen([os.path.join(home, 'ac-client')], cwd=home, stdout=out,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        end = t0 + 60
        reached = False
        if kind == 'start':
            end = t0 + rng.uniform(0, 1.5)
        while time.monotonic() < end and p.poll() is None:
            if kind == 'opened' and connections() > before:
                time.sleep(rng.uniform(0, 0.015))
                break
            if kind == 'discovery' and log_has('配置文件无服务器地址'):
                time.sleep(rng.uniform(0, 0.1))
                break
            if kind == 'stored' and log_has('已保存服务器地址到配置文件'):
                reached = True
                time.sleep(rng.uniform(0, 0.015))
                break
            time.sleep(0.002)
        else:
            if kind != 'start' and p.poll() is None:
                failures.append(f'round {i}: the client did not reach "{kind}" within 60 s')
        if p.poll() is not None:
            failures.append(f'round {i}: the client ended by itself (exit {p.returncode})')
        p.send_signal(signal.SIGKILL)
        p.wait()
        try:
            with open(cfg) as f:
                text = f.read()
        except FileNotFoundError:
            text = None
        state = allowed.get(text)
        if state is None:
            failures.append(f'round {i} (kill after "{kind}"): config.json is {text!r}')
            state = 'BAD'
        seen[state] += 1
        if reached and state != new and state != 'BAD':
            failures.append(f'round {i}: killed after the address was logged as stored, '
                            f'config.json holds the {state} record')
        with open(out_path, 'rb') as f:
            log = f.read().decode('utf-8', 'replace')
        if '使用配置文件中的服务器地址' in log:
            failures.append(f'round {i}: the client took a stored address; config.json had none')
        if (i + 1) % 50 == 0:
            print(f'{i + 1} kills: ' + ', '.join(f'{k} {v}' for k, v in sorted(seen.items())),
                  f'({len(failures)} failed check(s))', flush=True)
        # The web engine's helpers end with their parent; give them a moment.
        time.sleep(0.05)

    for s in (simA, simB):
        s.terminate()
        s.wait()
    if not seen['new A'] + seen['new B']:
        failures.append('no kill left a stored address: the client never stored one')
    if decoy.hits:
        failures.append(f'{decoy.hits} connection(s) to the port named only by the temporary file')
    print(f'seed {SEED}: {ROUNDS} kills')
    print('config.json after each kill: ' + ', '.join(f'{k} {v}' for k, v in sorted(seen.items())))
    for f_ in failures[:20]:
        print('FAIL:', f_)
    print('all checks passed' if not failures else f'{len(failures)} check(s) failed')
    sys.exit(1 if failures else 0)


main()
