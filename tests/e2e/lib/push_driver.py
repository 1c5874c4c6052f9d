# Feeds central-sim's command pipe with pushes at a steady rate, for the given number of seconds:
#   python3 push_driver.py <commands-fifo> <rate per s> <kind> <seconds>
# KIND picks what each air-conditioner status push changes: "all" (mode, fan, power, set point,
# the swing block on and off), "temp" (only the set point), "same" (identical pushes). One light
# push a second goes with them. Prints the number of status pushes written when done.
import json
import os
import sys
import time

path, rate, kind, seconds = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4])
fd = os.open(path, os.O_WRONLY)
modes = ['cool', 'heat', 'dry', 'fan_only', 'auto']
fans = ['low', 'medium', 'high', 'auto']
swings = ['off', 'vertical', 'horizontal', 'both']
per_second = max(1, int(rate))
start, i = time.monotonic(), 0
while time.monotonic() - start < seconds:
    if kind == 'all':
        s = {'setTemp': 16 + i % 15, 'currentTemp': 20 + (i % 50) / 10,
             'mode': modes[i % 5], 'fanSpeed': fans[(i // 2) % 4],
             'power': 'off' if i % 7 == 6 else 'on', 'swingMode': swings[i % 4],
             'swingModes': swings if (i // 3) % 2 else []}
    elif kind == 'temp':
        s = {'setTemp': 16 + i % 15}
    else:
        s = {'setTemp': 24}
    lines = 'push-status %s\n' % json.dumps(s)
    if i % per_second == 0:
        lines += 'light light.b12_main %s\n' % ('on' if (i // per_second) % 2 else 'off')
    os.write(fd, lines.encode())
    i += 1
    time.sleep(max(0.0, start + i / rate - time.monotonic()))
print(i)
