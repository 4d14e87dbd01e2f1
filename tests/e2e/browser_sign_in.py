#!/usr/bin/env python3
"""Signs in on the wallet login page in headless Chromium, as a player would.

Opens the given address (the one the game opened), types the wallet address, presses
"Sign in" and waits for the page that sends the player back to the game. Reuses the DevTools
helpers of the login page's browser test (Python's standard library only).
Exits 0 on success, 1 on failure, 77 when chromium is not installed.
"""

import argparse
import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server", "browser"))
from login_page_browser_test import DevTools, WebSocket, page_target, start_chromium  # noqa: E402

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--wallet", required=True)
    args = parser.parse_args()
    if urllib.parse.urlparse(args.url).hostname not in ("127.0.0.1", "localhost"):
        print("only loopback addresses are opened")
        return 1
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed")
        return SKIP
    profile = tempfile.mkdtemp(prefix="sf-e2e-chromium-")
    proc = None
    try:
        proc, port = start_chromium(chromium, profile)
        cdp = DevTools(WebSocket("127.0.0.1", port, page_target(port)))
        cdp.call("Page.enable")
        cdp.navigate(args.url)
        if cdp.evaluate("document.getElementById('wallet') !== null") is not True:
            print("no sign-in form: " + (cdp.evaluate("document.body.innerText") or "")[:300])
            return 1
        cdp.evaluate("document.getElementById('wallet').focus()")
        cdp.call("Input.insertText", {"text": args.wallet})
        cdp.events.clear()
        cdp.click("#signin")
        cdp.wait_event("Page.loadEventFired")
        text = cdp.evaluate("document.body.innerText") or ""
        print(text[:300])
        return 0 if "Go back to the game" in text else 1
    finally:
        if proc:
            proc.kill()
            proc.wait(timeout=10)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
