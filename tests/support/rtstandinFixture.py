#!/usr/bin/env python3
"""Runs the RealTraffic stand-in (tools/rtstandin) in the background for a test.

  rtstandinFixture.py start --dir D -- COMMAND...
      Picks three free loopback ports and writes them to D/ports.txt as
      "TCP TRAFFIC QNH". Starts a waiter in the background (stdio to
      D/standin.out, so it keeps no caller's pipes open) and returns at once.
      The waiter runs COMMAND with --tcp-port, --traffic-port and --qnh-port
      added as soon as the test creates D/program-ready.
  rtstandinFixture.py stop --dir D
      Ends the waiter or the stand-in that start left behind.

The stand-in sends its hostile datagrams once, when it starts: it must not
start before the test's readers listen, or they never arrive. COMMAND may
begin with an emulator (wine rtstandin.exe ...).
"""
import argparse
import os
import random
import signal
import socket
import subprocess
import sys
import time

# Below the system's ephemeral ports and away from the socket tests' ranges
# (40000 and up), so that nothing else takes a port between the pick and
# the test's bind.
PORT_FIRST = 31000
PORT_LAST = 32700
READY_WAIT_SECONDS = 120
STOP_WAIT_SECONDS = 5

PID_FILE = "standin.pid"
PORTS_FILE = "ports.txt"
READY_FILE = "program-ready"
OUTPUT_FILE = "standin.out"


def _free(port, kind):
    probe = socket.socket(socket.AF_INET, kind)
    try:
        probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def _pick_ports():
    for _ in range(200):
        base = random.randrange(PORT_FIRST, PORT_LAST - 3)
        ports = (base, base + 1, base + 2)
        kinds = (socket.SOCK_STREAM, socket.SOCK_DGRAM, socket.SOCK_DGRAM)
        if all(_free(p, k) for p, k in zip(ports, kinds)):
            return ports
    sys.exit("rtstandinFixture: no three free ports from %d to %d" % (PORT_FIRST, PORT_LAST))


def _ours(pid):
    """True while pid is the waiter or the stand-in it became (not a zombie)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"rtstandin" in f.read().lower()
    except OSError:
        return False


def _remove(path):
    try:
        os.remove(path)
    except OSError:
        pass


def _stop(folder):
    pid_file = os.path.join(folder, PID_FILE)
    try:
        with open(pid_file) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        pid = None
    if pid is not None and _ours(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_WAIT_SECONDS
        while _ours(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if _ours(pid):
            os.kill(pid, signal.SIGKILL)
    for name in (PID_FILE, PORTS_FILE, READY_FILE):
        _remove(os.path.join(folder, name))


def _start(folder, command):
    os.makedirs(folder, exist_ok=True)
    _stop(folder)  # a stand-in of a run that was killed before its cleanup
    ports = _pick_ports()
    with open(os.path.join(folder, PORTS_FILE), "w") as f:
        f.write("%d %d %d\n" % ports)
    waiter = [sys.executable, os.path.abspath(__file__), "wait", "--dir", folder,
              "--ports", *map(str, ports), "--", *command]
    with open(os.path.join(folder, OUTPUT_FILE), "wb") as out, open(os.devnull, "rb") as nothing:
        process = subprocess.Popen(waiter, cwd=folder, stdin=nothing, stdout=out, stderr=out,
                                   start_new_session=True)
    with open(os.path.join(folder, PID_FILE), "w") as f:
        f.write("%d\n" % process.pid)
    print("rtstandinFixture: ports %d %d %d, waiting for %s" % (*ports, os.path.join(folder, READY_FILE)))


def _wait_and_run(folder, ports, command):
    ready = os.path.join(folder, READY_FILE)
    deadline = time.monotonic() + READY_WAIT_SECONDS
    while not os.path.exists(ready):
        if time.monotonic() > deadline:
            sys.exit("rtstandinFixture: the test never created " + ready)
        time.sleep(0.02)
    tcp, traffic, qnh = ports
    arguments = [*command, "--tcp-port", str(tcp), "--traffic-port", str(traffic), "--qnh-port", str(qnh)]
    print("rtstandinFixture: running " + " ".join(arguments), flush=True)
    # The same process becomes the stand-in, so that stop finds it by the pid file.
    os.execvp(arguments[0], arguments)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    start = commands.add_parser("start")
    start.add_argument("--dir", required=True)
    start.add_argument("standin", nargs=argparse.REMAINDER)
    wait = commands.add_parser("wait")
    wait.add_argument("--dir", required=True)
    wait.add_argument("--ports", nargs=3, type=int, required=True)
    wait.add_argument("standin", nargs=argparse.REMAINDER)
    commands.add_parser("stop").add_argument("--dir", required=True)
    args = parser.parse_args()
    standin = getattr(args, "standin", [])
    if standin and standin[0] == "--":
        standin = standin[1:]
    if args.command == "start":
        if not standin:
            parser.error("start: the stand-in's command line is missing after --")
        _start(os.path.abspath(args.dir), standin)
    elif args.command == "wait":
        _wait_and_run(os.path.abspath(args.dir), args.ports, standin)
    else:
        _stop(os.path.abspath(args.dir))


if __name__ == "__main__":
    main()
