#!/usr/bin/env python3
"""How long a prompt takes to reach the app's store on a busy desktop.

Runs the optimised app on a private Xvfb with a throwaway home, keeps one permission card
waiting, sends a prompt every 0.2 s with the real pindle-hook (each session's transcript says a
person typed, so the bridge hands the prompt on at once), moves the pointer onto and off the
panel with xdotool (Debian's xdotool package), and optionally loads the machine and slows the
X server down. The app tells every event it takes on standard error ("pindle: event claude
UserPromptSubmit <session>"); the time from starting a hook to that line is the prompt's latency.

    bench/prompt_latency.py [--bin build/bin] [--seconds 60] [--load 2] [--x-share 0.1]
                            [--stacks N]

--load N starts N `yes` per core for the run and kills them after. --x-share F lets the X server
run only F of every 0.1 s (stopped the rest): a server far behind its clients. --stacks N takes
N stacks of the app's main thread with gdb, spread over the run (gdb stops the app while it
reads one, so the latencies of such a run are not the figures). Prints the latency figures and
the app's CPU time; the run's files (app.log, sent.json, latencies.txt, stacks.txt) stay in a
temporary folder.
"""
import argparse
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SESSIONS = 8  # prompts rotate over these sessions: each gets one every 1.6 s


def wait_for(predicate, seconds, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks
    except OSError:
        return float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--load", type=int, default=0)
    parser.add_argument("--stacks", type=int, default=0)
    parser.add_argument("--pointer-period", type=float, default=0.8)
    parser.add_argument("--x-share", type=float, default=1.0,
                        help="share of each 0.1 s the X server may run (SIGSTOP/SIGCONT): a slow server")
    args = parser.parse_args()

    binary = os.path.abspath(args.bin)
    app_path = os.path.join(binary, "Pindle")
    hook_path = os.path.join(binary, "pindle-hook")
    root = tempfile.mkdtemp(prefix="pindle-latency-")
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    for folder in (home, runtime):
        os.makedirs(folder, mode=0o700)
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
        XDG_RUNTIME_DIR=runtime,
        PINDLE_SOCKET=os.path.join(runtime, "bridge.sock"),
        QT_QPA_PLATFORM="xcb",
    )
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)

    started = []
    spinners = []

    def stop_all():
        for p in spinners:
            p.kill()
        for p in reversed(started):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(started):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()

    try:
        for _ in range(3):
            # A display number far above the ones servers pick for themselves (from 0 up), so
            # that no other server started meanwhile takes it.
            for _ in range(10):
                display = str(random.randint(300, 900))
                if os.path.exists(f"/tmp/.X11-unix/X{display}") or os.path.exists(f"/tmp/.X{display}-lock"):
                    continue
                xvfb = subprocess.Popen(["Xvfb", ":" + display, "-screen", "0", "1280x832x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                env["DISPLAY"] = ":" + display
                if wait_for(lambda: xvfb.poll() is None and subprocess.run(
                        ["xdotool", "getmouselocation"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode == 0, 20, 0.2):
                    break
                xvfb.kill()
                xvfb.wait()
            else:
                sys.exit("Xvfb did not start")
            started.append(xvfb)

            seen = {}  # session -> list of arrival times
            lock = threading.Lock()
            log = open(os.path.join(root, "app.log"), "w")
            app = subprocess.Popen([app_path], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            started.append(app)

            def read_app():
                for line in app.stderr:
                    now = time.monotonic()
                    log.write(f"{now:.3f} {line}")
                    parts = line.split()
                    if len(parts) >= 5 and parts[1] == "event" and parts[3] == "UserPromptSubmit":
                        with lock:
                            seen.setdefault(parts[4], []).append(now)

            reader = threading.Thread(target=read_app, daemon=True)
            reader.start()
            if wait_for(lambda: os.path.exists(env["PINDLE_SOCKET"]) or app.poll() is not None, 30) \
                    and app.poll() is None:
                break
            # The app could not reach the server: another try on another display.
            for p in (app, xvfb):
                p.kill()
                p.wait()
                started.remove(p)
        else:
            sys.exit("the app did not start")
        time.sleep(2)

        work = os.path.join(root, "work")
        os.makedirs(work)

        def transcript(session):
            path = os.path.join(work, session + ".jsonl")
            if not os.path.exists(path):
                with open(path, "w") as f:
                    f.write(json.dumps({"type": "user", "entrypoint": "cli"}) + "\n")
            return path

        def hook(event, session, extra):
            body = {"session_id": session, "transcript_path": transcript(session), "cwd": work,
                    "hook_event_name": event, "permission_mode": "default"}
            body.update(extra)
            # The whole input waits in the pipe before the hook starts, as an agent's does by the
            # time the hook reads: a slow writer on a loaded machine is not what is measured.
            read_end, write_end = os.pipe()
            os.write(write_end, json.dumps(body).encode())
            os.close(write_end)
            p = subprocess.Popen([hook_path, "claude", event], env=env, stdin=read_end,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(read_end)
            return p

        running = threading.Event()
        running.set()

        # One permission card waiting throughout: a new one whenever the last one's hold ends.
        def keep_card():
            n = 0
            while running.is_set():
                n += 1
                card = hook("PermissionRequest", "card", {"tool_name": "Bash",
                            "tool_input": {"command": "ls", "description": "list"},
                            "tool_use_id": f"toolu_card{n}"})
                while running.is_set() and card.poll() is None:
                    time.sleep(0.2)
                if card.poll() is None:
                    card.kill()
                card.wait()

        def move_pointer():
            on = True
            while running.is_set():
                spot = ["640", "4"] if on else ["1200", "800"]
                subprocess.run(["xdotool", "mousemove"] + spot, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                on = not on
                time.sleep(args.pointer_period)

        # A slow X server: stopped for the rest of every 0.1 s.
        def throttle_x():
            while running.is_set():
                time.sleep(0.1 * args.x_share)
                xvfb.send_signal(signal.SIGSTOP)
                time.sleep(0.1 * (1 - args.x_share))
                xvfb.send_signal(signal.SIGCONT)
            xvfb.send_signal(signal.SIGCONT)

        threads = [threading.Thread(target=keep_card, daemon=True),
                   threading.Thread(target=move_pointer, daemon=True)]
        if args.x_share < 1:
            threads.append(threading.Thread(target=throttle_x, daemon=True))
        for t in threads:
            t.start()
        time.sleep(1)

        for _ in range(args.load * os.cpu_count()):
            spinners.append(subprocess.Popen(["sh", "-c", "exec yes >/dev/null"]))

        stacks = []

        def take_stacks():
            if args.stacks <= 0:
                return
            gap = args.seconds / (args.stacks + 1)
            for i in range(args.stacks):
                time.sleep(gap)
                if not running.is_set():
                    return
                out = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex", "thread 1", "-ex", "bt 25"],
                                     capture_output=True, text=True).stdout
                frames = [l for l in out.splitlines() if l.startswith("#")]
                stacks.append((time.monotonic(), frames))

        stacker = threading.Thread(target=take_stacks, daemon=True)
        stacker.start()

        cpu_before = cpu_seconds(app.pid)
        sent = {}  # session -> list of send times
        hooks = []
        begin = time.monotonic()
        n = 0
        while time.monotonic() - begin < args.seconds:
            session = f"s{n % SESSIONS}"
            sent.setdefault(session, []).append(time.monotonic())
            hooks.append(hook("UserPromptSubmit", session, {"prompt": f"prompt {n}"}))
            n += 1
            hooks = [h for h in hooks if h.poll() is None]
            next_at = begin + n * 0.2
            time.sleep(max(0.0, next_at - time.monotonic()))

        for p in spinners:
            p.kill()
        spinners.clear()
        total = sum(len(v) for v in sent.values())
        wait_for(lambda: sum(len(v) for v in seen.values()) >= total, 120, 0.2)
        cpu = cpu_seconds(app.pid) - cpu_before
        running.clear()
        stacker.join(30)

        latencies = []
        missing = 0
        with lock:
            for session, times in sent.items():
                arrived = seen.get(session, [])
                for i, t in enumerate(times):
                    if i < len(arrived):
                        latencies.append(arrived[i] - t)
                    else:
                        missing += 1
        latencies.sort()
        print(f"folder {root}")
        print(f"prompts sent {total}, reached the store {len(latencies)}, missing {missing}")
        if latencies:
            q = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))]
            print(f"latency s: median {statistics.median(latencies):.3f}  p90 {q(0.9):.3f}  "
                  f"p99 {q(0.99):.3f}  max {latencies[-1]:.3f}  over 1 s {sum(l > 1 for l in latencies)}")
        print(f"app CPU during the run: {cpu:.1f} s")
        with open(os.path.join(root, "sent.json"), "w") as f:
            json.dump({"sent": sent, "seen": seen}, f)
        with open(os.path.join(root, "latencies.txt"), "w") as f:
            f.write("\n".join(f"{l:.3f}" for l in latencies) + "\n")
        if stacks:
            with open(os.path.join(root, "stacks.txt"), "w") as f:
                for at, frames in stacks:
                    f.write(f"--- {at - begin:.1f} s\n" + "\n".join(frames) + "\n")
            print(f"stacks in {os.path.join(root, 'stacks.txt')}")
    finally:
        running_flag = locals().get("running")
        if running_flag:
            running_flag.clear()
        stop_all()


if __name__ == "__main__":
    main()
