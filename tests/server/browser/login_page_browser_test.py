#!/usr/bin/env python3
"""The wallet login page in a real headless Chromium.

Starts starfreight-server on free loopback ports with a fresh data folder, connects a game
client that waits for a sign-in, and opens the login page with a login token in Chromium. A
test wallet is put in the page as the browser's EIP-1193 provider (window.ethereum): its
requests come back to this script through a DevTools binding, and its personal_sign signs with
a test key through wallet_test_signer, a small tool built with the server's own libraries.
The player presses "Sign in with your wallet"; the waiting client must receive "UserLogin" for
its device identifier and the key's address. A bad signature, a used nonce and an expired
message are each refused; a browser without a wallet is told that it needs one. A second
server with --dev-wallets still signs in with a typed dev wallet. Also checks the page for a
malformed token, and that neither server printed a device identifier.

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

    def next_event(self, names, timeout=20):
        """The first event (queued or coming) whose method is one of the names."""
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e["method"] in names:
                    return self.events.pop(i)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(" or ".join(names))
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


def start_server(server, data, extra=()):
    proc = subprocess.Popen([server, "--data", data, "--port", "0", "--http-port", "0", *extra],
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


# The test wallet inside the page: every request goes to the script through the binding
# "sfWallet" and is answered by window.sfWalletAnswer.
PROVIDER = r"""
(() => {
  const pending = new Map();
  let next = 0;
  window.sfWalletAnswer = (id, result, error) => {
    const p = pending.get(id);
    pending.delete(id);
    if (!p) return;
    if (error) p.reject(Object.assign(new Error(error.message), { code: error.code }));
    else p.resolve(result);
  };
  window.ethereum = {
    isStarfreightTestWallet: true,
    request(args) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        pending.set(id, { resolve, reject });
        window.sfWallet(JSON.stringify({ id, method: args.method, params: args.params || [] }));
      });
    },
  };
})();
"""

TEST_KEY = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"


class TestWallet:
    """Answers the page's wallet requests: the account, and personal_sign with the test key.
    `mode` spoils the next signature on purpose ("good" or "bad")."""

    def __init__(self, signer, cdp):
        self.signer = signer
        self.cdp = cdp
        self.mode = "good"
        self.address = subprocess.run([signer, "--key", TEST_KEY, "--address"], check=True,
                                      capture_output=True, text=True).stdout.strip()
        self.signed = []  # (message, signature) as given to the page

    def sign(self, message_hex):
        return subprocess.run([self.signer, "--key", TEST_KEY, "--sign", message_hex], check=True,
                              capture_output=True, text=True).stdout.strip()

    def answer(self, event):
        request = json.loads(event["params"]["payload"])
        result, error = None, None
        if request["method"] == "eth_requestAccounts":
            result = [self.address.lower()]  # wallets give the address in lower case
        elif request["method"] == "personal_sign":
            message_hex, account = request["params"]
            if account.lower() != self.address.lower():
                error = {"code": 4100, "message": "not this wallet's account"}
            else:
                signature = self.sign(message_hex)
                if self.mode == "bad":
                    # One bit of s changed: still a well-formed signature, of nobody's.
                    raw = bytearray.fromhex(signature[2:])
                    raw[60] ^= 0x40
                    signature = "0x" + raw.hex()
                self.signed.append((bytes.fromhex(message_hex[2:]).decode("utf-8"), signature))
                result = signature
        else:
            error = {"code": 4200, "message": "unsupported method"}
        self.cdp.evaluate(f"window.sfWalletAnswer({request['id']}, {json.dumps(result)}, {json.dumps(error)})")

    def sign_in(self, mode, timeout=20):
        """Presses the page's wallet button and serves the wallet until the next page loads."""
        self.mode = mode
        self.cdp.events.clear()
        self.cdp.click("#wallet-signin")
        while True:
            event = self.cdp.next_event(("Runtime.bindingCalled", "Page.loadEventFired"), timeout)
            if event["method"] == "Page.loadEventFired":
                return self.cdp.evaluate("document.body.innerText") or ""
            self.answer(event)


def screenshot(cdp, path):
    if path:
        shot = cdp.call("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))


def next_message(game, cmd_type, timeout):
    """The next message of the type the game receives within the time, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = game.recv(deadline - time.monotonic())
        if text is None:
            return None
        message = json.loads(text)
        if message.get("cmdType") == cmd_type:
            return message
    return None


def open_token(cdp, base, token):
    cdp.navigate(base + "/?unique_id=" + urllib.parse.quote(token, safe=""))


def resubmit(cdp, session, message, signature):
    """Sends the page's form again with the given values, as a replaying browser would."""
    cdp.events.clear()
    cdp.evaluate("(() => { const f = document.getElementById('proof');"
                 f" f.elements.session.value = {json.dumps(session)};"
                 f" f.elements.message.value = {json.dumps(message)};"
                 f" f.elements.signature.value = {json.dumps(signature)}; f.submit(); }})()")
    cdp.wait_event("Page.loadEventFired")
    return cdp.evaluate("document.body.innerText") or ""


def proof_checks(checks, cdp, args, data, device_ids):
    """The server without dev wallets: sign-in by signature, and the refusals."""
    server, ports, lines = start_server(args.server, data)
    game = None
    try:
        base = f"http://127.0.0.1:{ports['http']}"
        game = WebSocket("127.0.0.1", ports["ws"])
        game.send('{"cmdType":"UserLoginSubscription"}')
        time.sleep(0.3)

        # A malformed token shows a clear error and no form.
        cdp.navigate(base + "/?unique_id=" + urllib.parse.quote("not-a-token<b>", safe=""))
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("malformed" in text and "Wallet" in text, "malformed token: the page says so and what to do")
        checks.check(cdp.evaluate("document.querySelector('form') === null") is True, "malformed token: no form")

        wallet = TestWallet(args.signer, cdp)
        cdp.call("Runtime.addBinding", {"name": "sfWallet"})
        injected = cdp.call("Page.addScriptToEvaluateOnNewDocument", {"source": PROVIDER})["identifier"]

        # The page as the client opens it (token percent-encoded).
        device_id = str(uuid.uuid4()).upper()
        device_ids.append(device_id)
        token = login_token(device_id)
        open_token(cdp, base, token)
        checks.check(cdp.evaluate("document.title") == "Sign in - Starfreight", "login page title")
        checks.check(cdp.evaluate("getComputedStyle(document.querySelector('main')).borderRadius") == "12px",
                     "the style sheet is served and applied")
        checks.check(cdp.evaluate("Array.from(document.scripts).map(s => new URL(s.src || 'inline:', location).pathname"
                                  " + (s.text.trim() ? '+inline' : '')).join()") == "/signin.js",
                     "the page's only script is the file /signin.js, nothing inline")
        with urllib.request.urlopen(base + "/?unique_id=" + urllib.parse.quote(login_token(str(uuid.uuid4()).upper()), safe=""),
                                    timeout=10) as r:
            csp = r.headers.get("Content-Security-Policy", "")
        checks.check("script-src 'self';" in csp and "unsafe" not in csp and "default-src 'none'" in csp,
                     "the policy lets only the page's own script file run")
        checks.check(cdp.evaluate("document.getElementById('wallet') === null") is True,
                     "no typed wallet without --dev-wallets")
        checks.check(cdp.evaluate("document.getElementById('no-wallet').hidden") is True,
                     "with a wallet in the browser, no word of a missing one")
        checks.check(cdp.evaluate("document.documentElement.scrollWidth <= window.innerWidth") is True,
                     "fits a phone's width without sideways scrolling")
        screenshot(cdp, args.screenshot)

        # A bad signature: refused, nothing reaches the game, and a fresh page is offered.
        text = wallet.sign_in("bad")
        checks.check("not made by the wallet address" in text and "try again" in text,
                     "a bad signature is refused, clearly")
        checks.check(next_message(game, "UserLogin", 1) is None, "a bad signature signs nobody in")
        screenshot(cdp, args.screenshot and args.screenshot.replace(".png", "-refused.png"))
        failed_message, _ = wallet.signed[-1]
        failed_nonce = re.search(r"^Nonce: (\S+)$", failed_message, re.M).group(1)
        checks.check(cdp.evaluate("document.getElementById('proof').dataset.nonce") not in ("", failed_nonce),
                     "after a refusal the page offers a new nonce")

        # The failed nonce is used up: a good signature over that message is refused as well.
        good_signature = wallet.sign("0x" + failed_message.encode().hex())
        text = resubmit(cdp, failed_nonce, failed_message, good_signature)
        checks.check("no longer valid" in text, "a nonce that failed once is refused with a good signature")
        checks.check(next_message(game, "UserLogin", 1) is None, "the used nonce signs nobody in")

        # An expired message: the page's times pushed into the past before signing.
        open_token(cdp, base, token)
        cdp.evaluate("(() => { const d = document.getElementById('proof').dataset; const now = Date.now();"
                     " d.issuedAt = new Date(now - 20 * 60000).toISOString().replace(/\\.\\d+Z$/, 'Z');"
                     " d.expiry = new Date(now - 10 * 60000).toISOString().replace(/\\.\\d+Z$/, 'Z'); })()")
        text = wallet.sign_in("good")
        checks.check("has expired" in text, "an expired message is refused")
        checks.check(next_message(game, "UserLogin", 1) is None, "an expired message signs nobody in")

        # The real sign-in.
        open_token(cdp, base, token)
        text = wallet.sign_in("good")
        signed_message, signed_signature = wallet.signed[-1]
        checks.check("Go back to the game" in text, "signed in: the page tells the player to go back to the game")
        checks.check(wallet.address.lower() in text, "the page shows the proved address")
        checks.check(f"\n{wallet.address}\n" in signed_message, "the message carries the address in checksum case")
        screenshot(cdp, args.screenshot and args.screenshot.replace(".png", "-done.png"))
        login = next_message(game, "UserLogin", 10)
        checks.check(login is not None, "the waiting game client received UserLogin")
        if login is not None:
            checks.check(login["data"].get("DeviceID") == device_id, "UserLogin carries the token's device identifier")
            checks.check(login["data"].get("Wallet") == wallet.address.lower(), "UserLogin carries the proved address")
            game.send(json.dumps({"cmdType": "UserData", "data": {"Wallet": login["data"]["Wallet"]}}, separators=(",", ":")))
            answer = next_message(game, "UserData", 5)
            checks.check(answer is not None and isinstance(answer["data"].get("Credit"), int),
                         "UserData answer with an integer Credit")

        # The same signed message sent again, from another page: the nonce is used.
        game.send('{"cmdType":"UserLoginSubscription"}')
        other = str(uuid.uuid4()).upper()
        device_ids.append(other)
        open_token(cdp, base, login_token(other))
        signed_nonce = re.search(r"^Nonce: (\S+)$", signed_message, re.M).group(1)
        text = resubmit(cdp, signed_nonce, signed_message, signed_signature)
        checks.check("no longer valid" in text, "a signed message sent again is refused (nonce used)")
        checks.check(next_message(game, "UserLogin", 1) is None, "the replay signs nobody in")

        # Opening the signed-in link again: already used.
        open_token(cdp, base, token)
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("already been used" in text, "a used link says so")

        # A browser without a wallet is told plainly what is missing.
        cdp.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": injected})
        open_token(cdp, base, login_token(other))
        checks.check(cdp.evaluate("typeof window.ethereum") == "undefined", "the page now runs without a wallet")
        cdp.click("#wallet-signin")
        time.sleep(0.3)
        checks.check(cdp.evaluate("document.getElementById('no-wallet').hidden") is False
                     and "No wallet extension was found" in (cdp.evaluate("document.body.innerText") or ""),
                     "without a wallet the page says that an extension is needed")
        screenshot(cdp, args.screenshot and args.screenshot.replace(".png", "-no-wallet.png"))
    finally:
        if game:
            game.close()
        lines += stop_server(server)
    return lines


def dev_wallet_checks(checks, cdp, args, data, device_ids):
    """The server with --dev-wallets: a typed wallet signs in as before."""
    server, ports, lines = start_server(args.server, data, ["--dev-wallets"])
    game = None
    try:
        base = f"http://127.0.0.1:{ports['http']}"
        game = WebSocket("127.0.0.1", ports["ws"])
        game.send('{"cmdType":"UserLoginSubscription"}')
        time.sleep(0.3)
        device_id = str(uuid.uuid4()).upper()
        device_ids.append(device_id)
        open_token(cdp, base, login_token(device_id))
        checks.check(cdp.evaluate("document.getElementById('wallet') !== null"
                                  " && document.getElementById('wallet-signin') !== null") is True,
                     "dev wallets: the typed form beside the wallet button")
        screenshot(cdp, args.screenshot and args.screenshot.replace(".png", "-dev.png"))
        wallet = "0x" + os.urandom(20).hex()
        cdp.evaluate("document.getElementById('wallet').focus()")
        cdp.call("Input.insertText", {"text": wallet})
        cdp.events.clear()
        cdp.click("#signin")
        cdp.wait_event("Page.loadEventFired")
        text = cdp.evaluate("document.body.innerText") or ""
        checks.check("Go back to the game" in text and wallet in text, "dev wallets: a typed wallet signs in")
        login = next_message(game, "UserLogin", 10)
        checks.check(login is not None and login["data"].get("DeviceID") == device_id
                     and login["data"].get("Wallet") == wallet, "dev wallets: UserLogin carries the typed wallet")
    finally:
        if game:
            game.close()
        lines += stop_server(server)
    return lines


def stop_server(server):
    server.terminate()
    try:
        out, _ = server.communicate(timeout=10)
        return [out or ""]
    except subprocess.TimeoutExpired:
        server.kill()
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--signer", required=True, help="wallet_test_signer, the test wallet's signing tool")
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    args = parser.parse_args()

    if not os.path.exists(args.chromium):
        print("SKIP: chromium is not installed (scripts/install-deps.sh installs Debian's chromium)")
        return SKIP

    os.makedirs(args.work, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=args.work)
    data = [tempfile.mkdtemp(prefix="data-", dir=args.work) for _ in range(2)]
    checks = Checks()
    chromium = cdp_ws = None
    server_lines = []
    device_ids = []
    try:
        chromium, devtools_port = start_chromium(args.chromium, profile)
        cdp_ws = WebSocket("127.0.0.1", devtools_port, page_target(devtools_port))
        cdp = DevTools(cdp_ws)
        cdp.call("Page.enable")
        cdp.call("Runtime.enable")
        # A phone-sized window, as the page is meant for phones too.
        cdp.call("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        server_lines += proof_checks(checks, cdp, args, data[0], device_ids)
        server_lines += dev_wallet_checks(checks, cdp, args, data[1], device_ids)
    except Exception as e:  # noqa: BLE001 - any failure is a failed test
        checks.check(False, f"browser test raised {type(e).__name__}: {e}")
    finally:
        if cdp_ws:
            cdp_ws.close()
        if chromium:
            chromium.terminate()
            try:
                chromium.wait(10)
            except subprocess.TimeoutExpired:
                chromium.kill()
        shutil.rmtree(profile, ignore_errors=True)
        for folder in data:
            shutil.rmtree(folder, ignore_errors=True)

    log = "".join(server_lines).lower()
    checks.check(device_ids and not any(d.lower() in log for d in device_ids),
                 "the servers never printed a device identifier")
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
