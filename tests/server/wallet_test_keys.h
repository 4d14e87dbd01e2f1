// Test keys that sign like a browser wallet's personal_sign, with libsecp256k1's own signing.
#pragma once

#include "server/wallet_proof.h"

#include <QByteArray>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace wallet_test {

inline secp256k1_context* Signing_context()
{
    static secp256k1_context* const context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return context;
}

// A 32-byte private key from hex ("01" is the key 1).
inline QByteArray Key(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return QByteArray(32 - raw.size(), '\0') + raw;
}

// The 20-byte address of a private key; empty for a key that is none.
inline QByteArray Address_of_key(const QByteArray& key)
{
    secp256k1_pubkey pub;
    if (key.size() != 32
        || !secp256k1_ec_pubkey_create(Signing_context(), &pub, reinterpret_cast<const unsigned char*>(key.constData())))
        return {};
    QByteArray uncompressed(65, Qt::Uninitialized);
    size_t size = 65;
    secp256k1_ec_pubkey_serialize(Signing_context(), reinterpret_cast<unsigned char*>(uncompressed.data()), &size, &pub,
                                  SECP256K1_EC_UNCOMPRESSED);
    return sfserver::Address_of_public_key(uncompressed);
}

// r || s || v over a 32-byte hash, v as 27 or 28 (the low-s form libsecp256k1 makes).
inline QByteArray Sign_hash(const QByteArray& key, const QByteArray& hash)
{
    secp256k1_ecdsa_recoverable_signature sig;
    if (key.size() != 32 || hash.size() != 32
        || !secp256k1_ecdsa_sign_recoverable(Signing_context(), &sig, reinterpret_cast<const unsigned char*>(hash.constData()),
                                             reinterpret_cast<const unsigned char*>(key.constData()), nullptr, nullptr))
        return {};
    QByteArray out(65, Qt::Uninitialized);
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(Signing_context(), reinterpret_cast<unsigned char*>(out.data()),
                                                            &recid, &sig);
    out[64] = static_cast<char>(27 + recid);
    return out;
}

// What a wallet's personal_sign gives for the message: "0x" and 130 hex digits.
inline QString Personal_sign(const QByteArray& key, const QString& message)
{
    return QStringLiteral("0x")
           + QString::fromLatin1(Sign_hash(key, sfserver::Personal_message_hash(message.toUtf8())).toHex());
}

// The same signature in its malleable form: s replaced by n - s, v flipped.
inline QByteArray High_s(QByteArray signature)
{
    auto* s = reinterpret_cast<unsigned char*>(signature.data()) + 32;
    if (!secp256k1_ec_seckey_negate(Signing_context(), s))
        return {};
    signature[64] = static_cast<char>(27 + ((signature[64] - 27) ^ 1));
    return signature;
}

} // namespace wallet_test
