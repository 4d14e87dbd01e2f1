#!/usr/bin/env python3
"""The wallet login page in a real headless Chromium.

Starts starfreight-server on free loopback ports with a fresh data folder, connects a game
client that waits for a sign-in, opens the login page with a login token in Chromium, types a
wallet address and presses "Sign in" like a player, and checks that the waiting client receives
"UserLogin" for its device identifier. Also checks the page for a malformed token, and that the
server never printed the device identifier.

Chromium is driven over its DevTools protocol with nothing but Python's standard library.
Exits 77 (skipped) when chromium is not installed; scripts/install-deps.sh installs it.
"""

import argparse
import base64
import hashlib
import json
import os
import random
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import uuid

SKIP = 77
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-/*_"


class WebSocket:
    """A small RFC 6455 client: text frames out (masked), text frames in."""

    def __init__(self, host, port, path="/"):
        self.sock = socket.create_connection((host, port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("handshake closed")
            data += chunk
        head, self.buffer = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        if " 101 " not in lines[0] + " ":
            raise ConnectionError("handshake refused: " + lines[0])
        expected = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        accept = [l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("sec-websocket-accept:")]
        if accept != [expected]:
            raise ConnectionError("bad Sec-WebSocket-Accept")

    def _frame(self, opcode, payload):
        header = bytearray([0x80 | opcode])
        n = len(payload)
        if n < 126:
            header.append(0x80 | n)
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes(header) + mask + masked)

    def send(self, text):
        self._frame(0x1, text.encode("utf-8"))

    def _read(self, n, deadline):
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError()
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                raise TimeoutError()
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("connection closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def recv(self, timeout):
        """The next text message, or None when none came in time."""
        deadline = time.monotonic() + timeout
        parts = b""
        try:
            while True:
                b0, b1 = self._read(2, deadline)
                opcode, n = b0 & 0x0F, b1 & 0x7F
                if n == 126:
                    n = struct.unpack(">H", self._read(2, deadline))[0]
                elif n == 127:
                    n = struct.unpack(">Q", self._read(8, deadline))[0]
                mask = self._read(4, deadline) if b1 & 0x80 else None
                payload = self._read(n, deadline)
                if mask:
                    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
                if opcode == 0x9:
                    self._frame(0xA, payload)
                    continue
                if opcode == 0x8:
                    raise ConnectionError("closed by peer")
                if opcode in (0x1, 0x0):
                    parts += payload
                    if b0 & 0x80:
                        return parts.decode("utf-8")
        except TimeoutError:
            return None

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class DevTools:
    """Just enough of the DevTools protocol for one page."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.events = []

    def call(self, method, params=None, timeout=20):
        self.next_id += 1
        my_id = self.next_id
        self.ws.send(json.dumps({"id": my_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.ws.recv(deadline - time.monotonic())
            if text is None:
                break
            message = json.loads(text)
            if message.get("id") == my_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)
        raise TimeoutError(method)

    def wait_event(self, name, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e["method"] == name:
                    return self.events.pop(i)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(name)
            text = self.ws.recv(left)
            if text is not None:
                message = json.loads(text)
                if "method" in message:
                    self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"])[:300])
        return result.get("result", {}).get("value")

    def navigate(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def click(self, selector):
        box = self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
            print(f"PASS {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}")
        return ok


def start_server(server, data):
    proc = subprocess.Popen([server, "--data", data, "--port", "0", "--http-port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines, ports = [], {}
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and len(ports) < 2:
        line = proc.stdout.readline()
        if not line:
            break
        lines.append(line)
        m = re.search(r"game on ws://[^:]+:(\d+)/", line)
        if m:
            ports["ws"] = int(m.group(1))
        m = re.search(r"login page on http://[^:]+:(\d+)/", line)
        if m:
            ports["http"] = int(m.group(1))
    if len(ports) < 2:
        proc.kill()
        raise RuntimeError("server did not start: " + "".join(lines))
    return proc, ports, lines


def start_chromium(chromium, profile):
    args = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--disable-extensions", "--no-default-browser-check",
            f"--user-data-dir={profile}", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
            "about:blank"]
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                first = f.readline().strip()
            if first.isdigit():
                return proc, int(first)
        if proc.poll() is not None:
            raise RuntimeError("chromium exited at start")
        time.sleep(0.1)
    proc.kill()
    raise RuntimeError("chromium did not open its DevTools port")


def page_target(port):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
            targets = json.load(r)
        pages = [t for t in targets if t.get("type") == "page" and "webSocketDebuggerUrl" in t]
        if pages:
            return urllib.parse.urlparse(pages[0]["webSocketDebuggerUrl"]).path
        time.sleep(0.2)
    raise RuntimeError("no page in chromium")


def login_token(device_id):
    prefix = "".join(random.choice(ALPHABET) for _ in range(15))
    return prefix + base64.b64encode(f"WINDOWS@{device_id}".encode()).decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    args = parser.parse_args()

    if not os.path.exists(args.chromium):
        print("SKIP: chromium is not installed (scripts/install-deps.sh installs Debian's chromium)")
        return SKIP

    os.makedirs(args.work, exist_ok=True)
    data = tempfile.mkdtemp(prefix="data-", dir=args.work)
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=args.work)
    checks = Checks()
    server = chromium = game = cdp_ws = None
    server_lines = []
    device_id = str(uuid.uuid4()).upper()
    try:
        server, ports, server_lines = start_server(args.server, data)
        base = f"http://127.0.0.1:{ports['http']}"

        # The game: connects and waits for the sign-in.
        game = WebSocket("127.0.0.1", ports["ws"])
        game.send('{"cmdType":"UserLoginSubscription"}')
        time.sleep(0.3)

        chromium, devtools_port = start_chromium(args.chromium, profile)
        cdp_ws = WebSocket("127.0.0.1", devtools_port, page_target(devtools_port))
        cdp = DevTools(cdp_ws)
        cdp.call("Page.enable")
        cdp.call("Runtime.enable")
        # A phone-sized window, as the page is meant for phones too.
        cdp.call("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})

        # A malformed token shows a clear error and no form.
        cdp.navigate(base + "/?unique_id=" + urllib.parse.quote("not-a-token<b>", safe=""))
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("malformed" in text and "Wallet" in text, "malformed token: the page says so and what to do")
        checks.check(cdp.evaluate("document.querySelector('form') === null") is True, "malformed token: no form")

        # The real sign-in, as the client opens it (token percent-encoded).
        token = login_token(device_id)
        cdp.navigate(base + "/?unique_id=" + urllib.parse.quote(token, safe=""))
        checks.check(cdp.evaluate("document.title") == "Sign in - Starfreight", "login page title")
        checks.check(cdp.evaluate("getComputedStyle(document.querySelector('main')).borderRadius") == "12px",
                     "the style sheet is served and applied")
        checks.check(cdp.evaluate("document.scripts.length") == 0, "the page has no script")
        checks.check(cdp.evaluate("document.documentElement.scrollWidth <= window.innerWidth") is True,
                     "fits a phone's width without sideways scrolling")
        if args.screenshot:
            shot = cdp.call("Page.captureScreenshot", {"format": "png"})
            with open(args.screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        wallet = "0x" + os.urandom(20).hex()
        cdp.evaluate("document.getElementById('wallet').focus()")
        cdp.call("Input.insertText", {"text": wallet})
        cdp.events.clear()
        cdp.click("#signin")
        cdp.wait_event("Page.loadEventFired")
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("Go back to the game" in text, "the page tells the player to go back to the game")
        checks.check(wallet in text, "the page shows the wallet that signed in")
        if args.screenshot:
            shot = cdp.call("Page.captureScreenshot", {"format": "png"})
            with open(args.screenshot.replace(".png", "-done.png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        login = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and login is None:
            text = game.recv(deadline - time.monotonic())
            if text is None:
                break
            message = json.loads(text)
            if message.get("cmdType") == "UserLogin":
                login = message
        checks.check(login is not None, "the waiting game client received UserLogin")
        if login is not None:
            checks.check(login["data"].get("DeviceID") == device_id, "UserLogin carries the token's device identifier")
            checks.check(login["data"].get("Wallet") == wallet, "UserLogin carries the wallet typed on the page")
            # The game goes on as the client does: it asks for its data.
            game.send(json.dumps({"cmdType": "UserData", "data": {"Wallet": wallet}}, separators=(",", ":")))
            answer = None
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and answer is None:
                text = game.recv(deadline - time.monotonic())
                if text is None:
                    break
                message = json.loads(text)
                if message.get("cmdType") == "UserData":
                    answer = message
            checks.check(answer is not None and isinstance(answer["data"].get("Credit"), int),
                         "UserData answer with an integer Credit")

        # Opening the same link again: already used.
        cdp.navigate(base + "/?unique_id=" + urllib.parse.quote(token, safe=""))
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("already been used" in text, "a used link says so")
    except Exception as e:  # noqa: BLE001 - any failure is a failed test
        checks.check(False, f"browser test raised {type(e).__name__}: {e}")
    finally:
        for closable in (cdp_ws, game):
            if closable:
                closable.close()
        if chromium:
            chromium.terminate()
            try:
                chromium.wait(10)
            except subprocess.TimeoutExpired:
                chromium.kill()
        if server:
            server.terminate()
            try:
                out, _ = server.communicate(timeout=10)
                server_lines.append(out or "")
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)

    log = "".join(server_lines)
    checks.check(device_id.lower() not in log.lower(), "the server never printed the device identifier")
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
