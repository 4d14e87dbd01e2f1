// Proof that a person holds an Ethereum wallet: the sign-in message in the standard
// "Sign-In with Ethereum" text form, signed by the wallet with `personal_sign`, and the checks
// the login page makes of it. Pure functions; the page keeps the one-time nonces.
//
// The signer is recovered from the signature with libsecp256k1's recovery module over the
// wallet's message hash, keccak256("\x19Ethereum Signed Message:\n" + byte length + message),
// with Crypto++'s Keccak-256 (the original Keccak padding, not SHA3-256).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sfserver {

// Keccak-256 of the bytes (32 bytes).
QByteArray Keccak256(const QByteArray& data);

// The hash a wallet's `personal_sign` signs for the message bytes.
QByteArray Personal_message_hash(const QByteArray& message);

// The 20-byte address of a public key given as its 65-byte uncompressed form (0x04, x, y);
// empty for anything else.
QByteArray Address_of_public_key(const QByteArray& uncompressed);

// "0x" and the 40 hex digits of a 20-byte address with the mixed-case checksum of EIP-55.
QString Checksum_address(const QByteArray& address);
// The address as this server keeps it: "0x" and 40 lower-case hex digits.
QString Plain_address(const QByteArray& address);

// The 20 bytes of an "0x" address of 40 hex digits. With `checksummed`, the letters must be
// in the EIP-55 checksum case; otherwise any case is taken.
std::optional<QByteArray> Parse_address(const QString& text, bool checksummed);

// Recovers the signer's 20-byte address from a 65-byte signature r || s || v over a 32-byte
// hash. v is 27 or 28 (or 0 or 1); s must lie in the lower half of the group order (the other
// half is the same signature made malleable). Empty when the signature is not valid;
// `highS` tells that it was refused for its s.
QByteArray Recover_signer(const QByteArray& hash, const QByteArray& signature, bool* highS = nullptr);

// ---- The sign-in message -------------------------------------------------------------------

// The fixed lines of the message this server asks for.
inline constexpr char Sign_in_statement[] = "Sign in to Starfreight.";
inline constexpr char Sign_in_version[] = "1";
inline constexpr char Sign_in_chain_id[] = "1";

struct TSignInMessage {
    QString domain;     // the page's host and port, as the browser sent it in Host
    QString address;    // EIP-55 checksum form
    QString statement;
    QString uri;
    QString version;
    QString chainId;
    QString nonce;
    QString issuedAt;   // RFC 3339, as written
    QString expirationTime;
};

// The message's text: lines joined by "\n", no line end after the last.
QString Sign_in_message_text(const TSignInMessage& message);

// Reads a message of exactly the lines above, in order, nothing more. Values are only read
// here (and the nonce checked to be 8 or more letters and digits, the times to be RFC 3339),
// not compared with what the page asked for: Check_sign_in does that.
std::optional<TSignInMessage> Parse_sign_in_message(const QString& text);

// An RFC 3339 date and time ("2024-05-01T12:00:00Z", "...T14:00:00.5+02:00") in
// milliseconds since 1970 UTC.
std::optional<qint64> Parse_rfc3339(const QString& text);
// Milliseconds since 1970 as RFC 3339 in UTC, whole seconds ("2024-05-01T12:00:00Z").
QString Rfc3339_utc(qint64 msSinceEpoch);

// A Host header value fit to name this page in the message: a host name or address with an
// optional port, without anything that could break a line.
bool Is_page_authority(const QString& text);

enum class TProofError {
    None,
    Malformed,      // not the message's form
    WrongDomain,    // names another site than the one the page was loaded through
    WrongUri,
    WrongStatement,
    WrongVersion,
    WrongChain,
    WrongNonce,     // not the nonce of the page that was sent
    IssuedInFuture,
    Expired,
    TooLong,        // valid for longer than allowed
    BadAddress,     // not in its checksum case
    BadSignature,   // not a signature, or nothing recovers from it
    HighS,          // malleable form
    WrongSigner,    // signed by another key than the message's address
};

struct TProofRules {
    QString domain;                        // the Host the page was served through
    QString nonce;                         // the open page session's nonce
    qint64 nowMs = 0;                      // now, milliseconds since 1970 UTC
    qint64 skewMs = 60'000;                // how far a browser's clock may run ahead
    qint64 maxLifetimeMs = 10 * 60 * 1000; // issued-at to expiry
};

struct TProofResult {
    TProofError error = TProofError::Malformed;
    QString wallet;          // the proved address as kept: "0x" + 40 lower-case hex digits
    QString messageDomain;   // the domain the message named, when it was readable
};

// Checks a signed sign-in message against the rules. `signatureHex` is "0x" and 130 hex digits.
TProofResult Check_sign_in(const QString& message, const QString& signatureHex, const TProofRules& rules);

// A short English name of the error, for logs and tests.
const char* Proof_error_name(TProofError error);

} // namespace sfserver
