"""Drives the real KXConverter program from outside, as a person would.

A DesktopSession gives the program a desktop of its own: an Xvfb display, a private runtime folder, a private
D-Bus session bus (through which GTK's accessibility bridge and the AT-SPI registry start) and a private home
with its own settings. The program's window is then read and operated through AT-SPI only: controls are found
by role and name, buttons pressed through their actions, texts and table cells read through their interfaces.
Keys go in through xdotool, as real key presses. Everything the session started is stopped when it ends,
whether the scenario passed or not.

Scenario files use this module; run one alone with
    /usr/bin/python3 tests/desktop/<scenario>.py --build build/ci
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# A busy machine runs several builds at once: waits are generous, and none depends on the machine's speed.
DEFAULT_WAIT = 20.0
POLL = 0.1

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child the test started must not outlive it, even when the test is killed outright.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class WaitTimeout(AssertionError):
    pass


def wait_until(what, probe, timeout=DEFAULT_WAIT):
    """Calls probe() until it returns something true and returns that; fails naming `what` at the deadline.

    An exception in probe() counts as not yet (a control that is being rebuilt may vanish for a moment), and
    the last one is shown when the deadline passes; a failed assertion (the program ended) fails at once.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except AssertionError:
            raise
        except Exception as error:  # noqa: BLE001 - the deadline reports it
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error is not None else ""
            raise WaitTimeout(f"gave up after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL)


def build_paths(argv=None):
    """The build folder's program, tools and artifacts folder, from --build (default build/ci)."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "ci"))
    args, rest = parser.parse_known_args(argv)
    build = os.path.abspath(args.build)
    paths = {
        "program": os.path.join(build, "bin", "KXConverter"),
        "make_recording": os.path.join(build, "bin", "make-recording"),
        "artifacts": os.path.join(build, "artifacts"),
    }
    for key in ("program", "make_recording"):
        if not os.access(paths[key], os.X_OK):
            raise SystemExit(f"{paths[key]} is missing: build the '{os.path.basename(build)}' preset first")
    return paths, rest


class DesktopSession:
    """Xvfb, a private D-Bus session and a private home; a context manager that stops all of it.

    One per process: libatspi stays connected to the accessibility bus of the first session it met.
    """

    _started = False
    live = []  # sessions not closed yet; a SIGTERM closes them before the test ends

    def __init__(self, name):
        if DesktopSession._started:
            raise RuntimeError("one desktop session per process: start the programs of a scenario in one")
        DesktopSession._started = True
        DesktopSession.live.append(self)
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"kx-desktop-{name}-")
        self.runtime = os.path.join(self.root, "run")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.config)
        self._xvfb = None
        self._bus = None
        self.programs = []
        self.display = None
        self.env = None

    # -- start and stop --------------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("DBUS_", "AT_SPI_", "XDG_", "GTK_", "GDK_", "LC_", "WAYLAND_"))
            and key not in ("DISPLAY", "NO_AT_BRIDGE", "LANG", "LANGUAGE", "HOME", "SESSION_MANAGER")
        }
        env.update(
            {
                "HOME": self.home,
                "XDG_RUNTIME_DIR": self.runtime,
                "XDG_CONFIG_HOME": self.config,
                "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                # English texts in the program and in GTK's own dialogs.
                "LC_ALL": "C.UTF-8",
                # No settings daemon and no virtual file systems on a test machine.
                "GSETTINGS_BACKEND": "memory",
                "GIO_USE_VFS": "local",
                "GTK_USE_PORTAL": "0",
                # Every process of this session carries it, also those D-Bus starts: close() finds them by it.
                "KX_DESKTOP_SESSION": self.root,
            }
        )
        self.env = env
        # Each tells on a pipe when it is ready: Xvfb its display number once it accepts connections, D-Bus
        # its address. Without -noreset the server resets whenever its last client leaves (the accessibility
        # bus launcher does, early) and turns away a program that connects meanwhile.
        self._xvfb, number = self._start_daemon(
            ["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            "Xvfb's display number")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        address = "unix:path=" + os.path.join(self.runtime, "bus")
        self._bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_daemon(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
             "--print-address={fd}"],
            "the D-Bus session's address")
        # This process is an AT-SPI client on the same bus: libatspi reads these when it first connects.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def _start_daemon(self, argv, what):
        """Starts argv with "{fd}" replaced by a pipe's write end; returns it and the first line it writes."""
        read_end, write_end = os.pipe()
        with open(os.path.join(self.root, os.path.basename(argv[0]) + ".log"), "wb") as log:
            process = subprocess.Popen(
                [arg.replace("{fd}", str(write_end)) for arg in argv],
                env=self.env,
                pass_fds=(write_end,),
                stdout=log,
                stderr=subprocess.STDOUT,
                preexec_fn=_die_with_parent,
            )
        os.close(write_end)
        return process, self._read_line(read_end, what)

    @staticmethod
    def _read_line(fd, what):
        data = b""
        deadline = time.monotonic() + DEFAULT_WAIT
        with os.fdopen(fd, "rb", buffering=0) as pipe:
            os.set_blocking(fd, False)
            while not data.endswith(b"\n"):
                if time.monotonic() >= deadline:
                    raise WaitTimeout(f"gave up waiting for {what}")
                try:
                    chunk = pipe.read(256)
                except BlockingIOError:
                    chunk = None
                if chunk == b"":
                    raise AssertionError(f"no {what}: the process ended")
                if chunk:
                    data += chunk
                else:
                    time.sleep(POLL)
        return data.decode().strip()

    def close(self):
        if self in DesktopSession.live:
            DesktopSession.live.remove(self)
        for program in self.programs:
            program.kill()
        # The accessibility bus launcher, its bus and the registry were started by D-Bus, not by us.
        self._kill_session_processes()
        for process in (self._bus, self._xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._kill_session_processes()
        if os.environ.get("KX_DESKTOP_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def _kill_session_processes(self):
        marker = ("KX_DESKTOP_SESSION=" + self.root).encode()
        own = {os.getpid()}
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in own:
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        os.kill(int(entry), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass

    # -- the program -----------------------------------------------------------------------------------------

    def write_settings(self, output_folder, container=1):
        """The settings the program reads at start-up (container 1 .MKV, 2 .MP4, 3 .AVI)."""
        folder = os.path.join(self.config, "ZEMO")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "KXConverter.conf"), "w", encoding="utf-8") as settings:
            settings.write(f"[Setting]\nContainer Format={container}\nOutput Folder={output_folder}\n")

    def read_settings(self):
        path = os.path.join(self.config, "ZEMO", "KXConverter.conf")
        values = {}
        with open(path, encoding="utf-8") as settings:
            for line in settings:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep:
                    # The store writes a blank in a key name as "\ ".
                    values[re.sub(r"\\(.)", r"\1", key.strip())] = value.strip()
        return values

    def start_program(self, path, env=None):
        """Starts path in the session, with `env` (a dict) added to the session's environment."""
        program = Program(path, self, env or {})
        self.programs.append(program)
        return program

    # -- the screen and the keyboard -------------------------------------------------------------------------

    def screenshot(self, folder, name):
        """Saves the whole screen as folder/name.png and returns the path."""
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        subprocess.run(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x1024",
             "-i", self.display, "-frames:v", "1", path],
            env=self.env, check=True, timeout=DEFAULT_WAIT,
        )
        return path

    def xdotool(self, *args):
        return subprocess.run(
            ["xdotool", *args], env=self.env, check=True, timeout=DEFAULT_WAIT, capture_output=True, text=True
        ).stdout

    def focus_window(self, pid, title):
        """Gives the keyboard focus to the mapped window `title` of process pid, as a window manager would."""
        pattern = "^" + re.escape(title) + "$"
        windows = wait_until(
            f"a mapped window {title!r} of process {pid}",
            lambda: self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", pattern).split(),
        )
        self.xdotool("windowfocus", "--sync", windows[0])

    def click(self, x, y, modifier=None, button=1):
        """A click (button 1 left, 3 right) at screen point x, y, with `modifier` (ctrl, shift) held when given."""
        press = ["keydown", modifier] if modifier else []
        release = ["keyup", modifier] if modifier else []
        self.xdotool("mousemove", "--sync", str(x), str(y), *press, "click", str(button), *release)

    def keys(self, *names):
        """Presses keys as a person would, one after the other, all sent at once (xdotool names: ctrl+l, Return,
        shift+Tab)."""
        self.xdotool("key", "--clearmodifiers", *names)

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)


class Program:
    """The program under test, started in the session; its application found through AT-SPI."""

    def __init__(self, path, session, env):
        self.session = session
        self.name = os.path.basename(path)
        # Its messages go to a file: a pipe nobody reads while it runs would block it once full.
        self.log_path = os.path.join(session.root, f"{self.name}-{len(session.programs)}.log")
        with open(self.log_path, "wb") as log:
            # Started in the session's folder: the open dialog starts there, not in the source tree.
            self.process = subprocess.Popen(
                [path], env={**session.env, **env}, cwd=session.root, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, preexec_fn=_die_with_parent,
            )

    def application(self, timeout=DEFAULT_WAIT):
        from atspi import find_application

        return wait_until(f"the application {self.name} on the accessibility bus",
                          lambda: self._alive() and find_application(self.name, self.process.pid), timeout)

    def _alive(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.name} ended with status {self.process.returncode}: {self.output()}")
        return True

    def wait_exit(self, timeout=DEFAULT_WAIT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired as error:
            raise WaitTimeout(f"{self.name} did not end within {timeout:.0f} s") from error

    def output(self):
        """What the program printed so far."""
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# The build's program, tools and artifacts folder; set by main() before the scenarios run.
PATHS = {}


def _terminated(signum, _frame):
    # ctest's timeout and a person's kill end the test with SIGTERM: stop what it started first.
    for session in list(DesktopSession.live):
        session.close()
    os._exit(128 + signum)


def main():
    """Runs the unittest scenarios of the calling file, with --build taken off the command line."""
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGHUP, _terminated)
    paths, rest = build_paths(sys.argv[1:])
    PATHS.update(paths)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
