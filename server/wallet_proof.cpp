#include "server/wallet_proof.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cryptopp/keccak.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace sfserver {

namespace {

const QString Intro_tail = QStringLiteral(" wants you to sign in with your Ethereum account:");

bool Is_hex_digits(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// The value of a "Name: value" line, or nothing when the line has another name.
std::optional<QString> Field(const QString& line, QLatin1String name)
{
    if (!line.startsWith(name) || line.size() <= name.size())
        return std::nullopt;
    return line.mid(name.size());
}

const secp256k1_context* Context()
{
    // The static context does everything but signing and key making, which a server that only
    // checks signatures never does.
    static const secp256k1_context* const context = [] {
        secp256k1_selftest();
        return secp256k1_context_static;
    }();
    return context;
}

} // namespace

QByteArray Keccak256(const QByteArray& data)
{
    CryptoPP::Keccak_256 hash;
    QByteArray digest(CryptoPP::Keccak_256::DIGESTSIZE, Qt::Uninitialized);
    hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                         reinterpret_cast<const CryptoPP::byte*>(data.constData()), static_cast<size_t>(data.size()));
    return digest;
}

QByteArray Personal_message_hash(const QByteArray& message)
{
    return Keccak256("\x19" "Ethereum Signed Message:\n" + QByteArray::number(message.size()) + message);
}

QByteArray Address_of_public_key(const QByteArray& uncompressed)
{
    if (uncompressed.size() != 65 || uncompressed[0] != 0x04)
        return {};
    return Keccak256(uncompressed.mid(1)).right(20);
}

QString Plain_address(const QByteArray& address)
{
    return QStringLiteral("0x") + QString::fromLatin1(address.toHex());
}

QString Checksum_address(const QByteArray& address)
{
    const QByteArray lower = address.toHex();
    const QByteArray hash = Keccak256(lower).toHex();
    QString out = QStringLiteral("0x");
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char c = lower[i];
        const bool upper = c >= 'a' && c <= 'f' && hash[i] >= '8';
        out += QLatin1Char(upper ? char(c - 'a' + 'A') : c);
    }
    return out;
}

std::optional<QByteArray> Parse_address(const QString& text, bool checksummed)
{
    if (text.size() != 42 || !text.startsWith(QLatin1String("0x")) || !Is_hex_digits(QStringView(text).mid(2)))
        return std::nullopt;
    const QByteArray address = QByteArray::fromHex(text.mid(2).toLatin1());
    if (checksummed && Checksum_address(address) != text)
        return std::nullopt;
    return address;
}

QByteArray Recover_signer(const QByteArray& hash, const QByteArray& signature, bool* highS)
{
    if (highS)
        *highS = false;
    if (hash.size() != 32 || signature.size() != 65)
        return {};
    int v = static_cast<unsigned char>(signature[64]);
    if (v >= 27)
        v -= 27;
    if (v != 0 && v != 1)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.constData());
    secp256k1_ecdsa_recoverable_signature recoverable;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(Context(), &recoverable, bytes, v))
        return {};
    secp256k1_ecdsa_signature plain;
    secp256k1_ecdsa_recoverable_signature_convert(Context(), &plain, &recoverable);
    // Normalising reports whether s was in the upper half: then the same signer also made
    // (r, n - s), and a wallet gives only the lower one.
    if (secp256k1_ecdsa_signature_normalize(Context(), nullptr, &plain)) {
        if (highS)
            *highS = true;
        return {};
    }
    secp256k1_pubkey key;
    if (!secp256k1_ecdsa_recover(Context(), &key, &recoverable, reinterpret_cast<const unsigned char*>(hash.constData())))
        return {};
    QByteArray uncompressed(65, Qt::Uninitialized);
    size_t size = 65;
    secp256k1_ec_pubkey_serialize(Context(), reinterpret_cast<unsigned char*>(uncompressed.data()), &size, &key,
                                  SECP256K1_EC_UNCOMPRESSED);
    return Address_of_public_key(uncompressed);
}

// ---- The sign-in message -------------------------------------------------------------------

QString Sign_in_message_text(const TSignInMessage& m)
{
    return m.domain + Intro_tail + QLatin1Char('\n') + m.address + QStringLiteral("\n\n") + m.statement
           + QStringLiteral("\n\nURI: ") + m.uri + QStringLiteral("\nVersion: ") + m.version
           + QStringLiteral("\nChain ID: ") + m.chainId + QStringLiteral("\nNonce: ") + m.nonce
           + QStringLiteral("\nIssued At: ") + m.issuedAt + QStringLiteral("\nExpiration Time: ") + m.expirationTime;
}

std::optional<TSignInMessage> Parse_sign_in_message(const QString& text)
{
    if (text.size() > 2048)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || u == 0x7f)
            return std::nullopt;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() != 11 || !lines[2].isEmpty() || !lines[4].isEmpty())
        return std::nullopt;
    TSignInMessage m;
    if (!lines[0].endsWith(Intro_tail))
        return std::nullopt;
    m.domain = lines[0].chopped(Intro_tail.size());
    if (!Is_page_authority(m.domain))
        return std::nullopt;
    m.address = lines[1];
    if (!Parse_address(m.address, false))
        return std::nullopt;
    m.statement = lines[3];
    if (m.statement.trimmed().isEmpty())
        return std::nullopt;
    const auto uri = Field(lines[5], QLatin1String("URI: "));
    const auto version = Field(lines[6], QLatin1String("Version: "));
    const auto chain = Field(lines[7], QLatin1String("Chain ID: "));
    const auto nonce = Field(lines[8], QLatin1String("Nonce: "));
    const auto issued = Field(lines[9], QLatin1String("Issued At: "));
    const auto expires = Field(lines[10], QLatin1String("Expiration Time: "));
    if (!uri || !version || !chain || !nonce || !issued || !expires)
        return std::nullopt;
    static const QRegularExpression nonceForm(QStringLiteral("^[A-Za-z0-9]{8,}$"));
    if (!nonceForm.match(*nonce).hasMatch() || !Parse_rfc3339(*issued) || !Parse_rfc3339(*expires))
        return std::nullopt;
    m.uri = *uri;
    m.version = *version;
    m.chainId = *chain;
    m.nonce = *nonce;
    m.issuedAt = *issued;
    m.expirationTime = *expires;
    return m;
}

std::optional<qint64> Parse_rfc3339(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    qint64 offsetMinutes = 0;
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetMinutes = (hours * 60 + minutes) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - offsetMinutes * 60'000;
}

QString Rfc3339_utc(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool Is_page_authority(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]{2,45}\\])(?::[0-9]{1,5})?$"));
    return form.match(text).hasMatch();
}

TProofResult Check_sign_in(const QString& message, const QString& signatureHex, const TProofRules& rules)
{
    TProofResult result;
    const auto m = Parse_sign_in_message(message);
    if (!m)
        return result; // Malformed
    result.messageDomain = m->domain;
    auto refuse = [&result](TProofError error) {
        result.error = error;
        return result;
    };
    if (rules.domain.isEmpty() || m->domain.compare(rules.domain, Qt::CaseInsensitive) != 0)
        return refuse(TProofError::WrongDomain);
    if (m->uri != QStringLiteral("http://") + m->domain + QLatin1Char('/'))
        return refuse(TProofError::WrongUri);
    if (m->statement != QLatin1String(Sign_in_statement))
        return refuse(TProofError::WrongStatement);
    if (m->version != QLatin1String(Sign_in_version))
        return refuse(TProofError::WrongVersion);
    if (m->chainId != QLatin1String(Sign_in_chain_id))
        return refuse(TProofError::WrongChain);
    if (rules.nonce.isEmpty() || m->nonce != rules.nonce)
        return refuse(TProofError::WrongNonce);
    const qint64 issued = *Parse_rfc3339(m->issuedAt);
    const qint64 expires = *Parse_rfc3339(m->expirationTime);
    if (issued > rules.nowMs + rules.skewMs)
        return refuse(TProofError::IssuedInFuture);
    if (expires <= rules.nowMs)
        return refuse(TProofError::Expired);
    if (expires <= issued)
        return refuse(TProofError::Malformed);
    if (expires - issued > rules.maxLifetimeMs)
        return refuse(TProofError::TooLong);
    const auto claimed = Parse_address(m->address, true);
    if (!claimed)
        return refuse(TProofError::BadAddress);

    if (signatureHex.size() != 132 || !signatureHex.startsWith(QLatin1String("0x"))
        || !Is_hex_digits(QStringView(signatureHex).mid(2)))
        return refuse(TProofError::BadSignature);
    bool highS = false;
    const QByteArray signer = Recover_signer(Personal_message_hash(message.toUtf8()),
                                             QByteArray::fromHex(signatureHex.mid(2).toLatin1()), &highS);
    if (highS)
        return refuse(TProofError::HighS);
    if (signer.isEmpty())
        return refuse(TProofError::BadSignature);
    // Both are bytes here, so letter case plays no part.
    if (signer != *claimed)
        return refuse(TProofError::WrongSigner);
    result.error = TProofError::None;
    result.wallet = Plain_address(signer);
    return result;
}

const char* Proof_error_name(TProofError error)
{
    switch (error) {
    case TProofError::None: return "none";
    case TProofError::Malformed: return "malformed";
    case TProofError::WrongDomain: return "wrong domain";
    case TProofError::WrongUri: return "wrong URI";
    case TProofError::WrongStatement: return "wrong statement";
    case TProofError::WrongVersion: return "wrong version";
    case TProofError::WrongChain: return "wrong chain";
    case TProofError::WrongNonce: return "wrong nonce";
    case TProofError::IssuedInFuture: return "issued in the future";
    case TProofError::Expired: return "expired";
    case TProofError::TooLong: return "valid too long";
    case TProofError::BadAddress: return "bad address";
    case TProofError::BadSignature: return "bad signature";
    case TProofError::HighS: return "high s";
    case TProofError::WrongSigner: return "wrong signer";
    }
    return "unknown";
}

} // namespace sfserver
