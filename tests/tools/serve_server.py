"""A kalvero-serve started for a test, and what kalvero-render gives for
comparison: shared by serve_check.py and serve_page_check.py."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import http.client



def programs(build):
    """kalvero-serve and kalvero-render of a build folder."""
    return os.path.join(build, "serve", "kalvero-serve"), os.path.join(build, "kalvero-render")


SERVE = RENDER = None


def use_build(build):
    global SERVE, RENDER
    SERVE, RENDER = programs(os.path.abspath(build))


class Server:
    """A kalvero-serve on a free port of 127.0.0.1, its log in a file."""

    def __init__(self, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="kalvero-serve-", suffix=".log", delete=False)
        self.proc = subprocess.Popen([SERVE, "--port", "0", *args], stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 30
        while True:
            match = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.text())
            if match:
                self.port = int(match.group(1))
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("kalvero-serve did not start: " + self.text())
            time.sleep(0.02)

    def text(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def request(self, method, target, body=None, headers=None, timeout=60):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def get(self, target, **kw):
        return self.request("GET", target, **kw)

    def metric(self, name):
        _, _, body = self.get("/metrics")
        match = re.search(r"^" + re.escape(name) + r" (\S+)$", body.decode(), re.M)
        return float(match.group(1)) if match else 0.0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.returncode not in (0, -signal.SIGKILL):
            # A sanitizer's report, or whatever else ended the server.
            sys.stderr.write(f"kalvero-serve exited with {self.proc.returncode}:\n{self.text()[-20000:]}\n")
        os.unlink(self.log.name)


def rendered(*args, stdin=None):
    """What kalvero-render writes to standard output for these arguments."""
    done = subprocess.run([RENDER, *args, "-o", "-"], input=stdin, capture_output=True, check=True)
    return done.stdout


def cli_message(*args):
    """kalvero-render's one-line complaint about these options."""
    done = subprocess.run([RENDER, *args, "--format", "png", "-o", "-"], capture_output=True)
    assert done.returncode == 2, done
    return done.stderr.decode().strip().removeprefix("kalvero-render: ")
