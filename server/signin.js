// The wallet sign-in: asks the browser's wallet (EIP-1193) for an account, builds the
// "Sign-In with Ethereum" message from the values the page gives, has the wallet sign it
// with personal_sign, and sends message and signature with the page's form.
"use strict";
(function () {
  const MASK = (1n << 64n) - 1n;
  const ROUNDS = [
    0x0000000000000001n, 0x0000000000008082n, 0x800000000000808An, 0x8000000080008000n,
    0x000000000000808Bn, 0x0000000080000001n, 0x8000000080008081n, 0x8000000000008009n,
    0x000000000000008An, 0x0000000000000088n, 0x0000000080008009n, 0x000000008000000An,
    0x000000008000808Bn, 0x800000000000008Bn, 0x8000000000008089n, 0x8000000000008003n,
    0x8000000000008002n, 0x8000000000000080n, 0x000000000000800An, 0x800000008000000An,
    0x8000000080008081n, 0x8000000000008080n, 0x0000000080000001n, 0x8000000080008008n];
  const TURNS = [0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14];

  function rotate(v, n) {
    return n === 0 ? v : ((v << BigInt(n)) | (v >> BigInt(64 - n))) & MASK;
  }

  function permute(a) {
    const c = new Array(5), b = new Array(25);
    for (let round = 0; round < 24; ++round) {
      for (let x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
      for (let x = 0; x < 5; ++x) {
        const d = c[(x + 4) % 5] ^ rotate(c[(x + 1) % 5], 1);
        for (let y = 0; y < 25; y += 5) a[x + y] ^= d;
      }
      for (let x = 0; x < 5; ++x)
        for (let y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = rotate(a[x + 5 * y], TURNS[x + 5 * y]);
      for (let x = 0; x < 5; ++x)
        for (let y = 0; y < 25; y += 5) a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & MASK & b[(x + 2) % 5 + y]);
      a[0] ^= ROUNDS[round];
    }
  }

  // Keccak-256 (the original padding, as Ethereum uses it) of a byte array; 32 bytes.
  function keccak256(bytes) {
    const rate = 136;
    const padded = new Uint8Array(Math.floor(bytes.length / rate + 1) * rate);
    padded.set(bytes);
    padded[bytes.length] ^= 0x01;
    padded[padded.length - 1] ^= 0x80;
    const a = new Array(25).fill(0n);
    for (let block = 0; block < padded.length; block += rate) {
      for (let i = 0; i < rate / 8; ++i) {
        let lane = 0n;
        for (let k = 7; k >= 0; --k) lane = (lane << 8n) | BigInt(padded[block + 8 * i + k]);
        a[i] ^= lane;
      }
      permute(a);
    }
    const out = new Uint8Array(32);
    for (let i = 0; i < 4; ++i)
      for (let k = 0; k < 8; ++k) out[8 * i + k] = Number((a[i] >> BigInt(8 * k)) & 0xFFn);
    return out;
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // The address in the mixed-case checksum form of EIP-55.
  function checksumAddress(address) {
    const lower = address.slice(2).toLowerCase();
    const hash = hex(keccak256(new TextEncoder().encode(lower)));
    let out = "0x";
    for (let i = 0; i < lower.length; ++i) out += parseInt(hash[i], 16) >= 8 ? lower[i].toUpperCase() : lower[i];
    return out;
  }

  if (typeof window === "undefined") {
    module.exports = { keccak256, checksumAddress, hex };
    return;
  }

  const form = document.getElementById("proof");
  const button = document.getElementById("wallet-signin");
  const status = document.getElementById("status");
  const noWallet = document.getElementById("no-wallet");
  if (!form || !button || !status || !noWallet)
    return;

  function show(text, error) {
    status.textContent = text;
    status.className = error ? "error" : "note";
    status.hidden = !text;
  }

  function provider() {
    const ethereum = window.ethereum;
    return ethereum && typeof ethereum.request === "function" ? ethereum : null;
  }

  function message(address) {
    const d = form.dataset;
    return d.domain + " wants you to sign in with your Ethereum account:\n" + address + "\n\n" +
      "Sign in to Starfreight.\n\n" +
      "URI: " + d.uri + "\n" + "Version: 1\n" + "Chain ID: 1\n" + "Nonce: " + d.nonce + "\n" +
      "Issued At: " + d.issuedAt + "\n" + "Expiration Time: " + d.expiry;
  }

  async function signIn() {
    const ethereum = provider();
    if (!ethereum) {
      noWallet.hidden = false;
      show("", false);
      return;
    }
    noWallet.hidden = true;
    button.disabled = true;
    try {
      show("Your wallet asks whether this page may see your account address.", false);
      const accounts = await ethereum.request({ method: "eth_requestAccounts" });
      const account = Array.isArray(accounts) ? accounts[0] : null;
      if (typeof account !== "string" || !/^0x[0-9a-fA-F]{40}$/.test(account))
        throw new Error("The wallet gave no account address.");
      const text = message(checksumAddress(account));
      show("Sign the message in your wallet. Signing proves that the address is yours; it costs nothing and sends no transaction.", false);
      const signature = await ethereum.request({
        method: "personal_sign",
        params: ["0x" + hex(new TextEncoder().encode(text)), account],
      });
      if (typeof signature !== "string")
        throw new Error("The wallet gave no signature.");
      form.elements.message.value = text;
      form.elements.signature.value = signature;
      show("Signing in\u2026", false);
      form.submit();
    } catch (e) {
      button.disabled = false;
      if (e && e.code === 4001)
        show("You declined in your wallet, so you are not signed in. Press the button to try again.", true);
      else
        show("Your wallet could not sign in: " + String((e && e.message) || e).slice(0, 200) + " Press the button to try again.", true);
    }
  }

  button.addEventListener("click", () => { signIn(); });
  if (!provider())
    noWallet.hidden = false;
})();
