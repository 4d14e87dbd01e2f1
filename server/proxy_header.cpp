/*
 * Decodes the binary header a relaying front sends ahead of a connection, and decides which peers
 * count as such fronts. The header parser keeps no state: it judges whatever prefix has arrived,
 * so a caller that gets Incomplete asks again with the same bytes and more. The other two
 * functions are a pair: one turns a text setting into a network, the other tests a peer against a
 * list of them, and both reduce mapped IPv4 to plain IPv4 so that they compare alike.
 */
#include "server/proxy_header.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace sfserver {

namespace {

// Listed byte by byte so that sizeof is 12, with no terminator added; the zero inside rules out
// string comparison.
constexpr char Signature[12] = {'\r', '\n', '\r', '\n', '\0', '\r', '\n', 'Q', 'U', 'I', 'T', '\n'};
constexpr qsizetype Fixed_bytes = 16;

constexpr unsigned char Command_local = 0x0;
constexpr unsigned char Command_proxy = 0x1;
constexpr unsigned char Tcp_over_ipv4 = 0x11;
constexpr unsigned char Tcp_over_ipv6 = 0x21;
constexpr qsizetype Ipv4_block = 12; // source and destination address, source and destination port
constexpr qsizetype Ipv6_block = 36;

// Plain char may be signed: without the cast a byte such as 0xC0 would turn negative and spoil the
// shifts and comparisons.
unsigned char Byte(const char* data, qsizetype at)
{
    return static_cast<unsigned char>(data[at]);
}

quint16 Big_endian16(const char* data, qsizetype at)
{
    return static_cast<quint16>((Byte(data, at) << 8) | Byte(data, at + 1));
}

TProxyHeader Refused()
{
    TProxyHeader h;
    h.state = TProxyHeader::TState::Refused;
    return h;
}

} // namespace

TProxyHeader Parse_proxy_header(const char* data, qsizetype size)
{
    if (size < 0 || (size > 0 && !data))
        return Refused();
    // The signature as far as it came: anything else (a version 1 text header, a plain request)
    // is refused at its first wrong byte.
    const qsizetype signatureSeen = std::min<qsizetype>(size, sizeof Signature);
    if (std::memcmp(data, Signature, size_t(signatureSeen)) != 0)
        return Refused();
    // Each field is judged as soon as its byte is there, so a bad start is refused without waiting
    // for all 16 bytes.
    if (size >= 13) {
        const unsigned char versionCommand = Byte(data, 12);
        const unsigned char command = versionCommand & 0x0F;
        if ((versionCommand >> 4) != 0x2 || (command != Command_local && command != Command_proxy))
            return Refused();
    }
    if (size >= 14 && (Byte(data, 12) & 0x0F) == Command_proxy) {
        const unsigned char family = Byte(data, 13);
        if (family != Tcp_over_ipv4 && family != Tcp_over_ipv6)
            return Refused();
    }
    if (size < Fixed_bytes)
        return {};

    const bool local = (Byte(data, 12) & 0x0F) == Command_local;
    const unsigned char family = Byte(data, 13);
    // Bytes 0x00 0x0C give 12, so a bare IPv4 header is 28 bytes long. The limit is checked before
    // the wait below, so an overlong header is refused on its announced length.
    const qsizetype rest = Big_endian16(data, 14);
    const qsizetype length = Fixed_bytes + rest;
    if (length > Max_proxy_header_bytes)
        return Refused();
    // LOCAL carries no client: whatever address block it has is skipped with the TLVs.
    if (!local && rest < (family == Tcp_over_ipv4 ? Ipv4_block : Ipv6_block))
        return Refused();
    if (size < length)
        return {};

    TProxyHeader h;
    h.state = TProxyHeader::TState::Done;
    h.length = length;
    h.local = local;
    if (local)
        return h;
    const char* block = data + Fixed_bytes;
    if (family == Tcp_over_ipv4) {
        // Built in host order, as QHostAddress takes it: C0 00 02 01 becomes 192.0.2.1.
        const quint32 ip = (quint32(Byte(block, 0)) << 24) | (quint32(Byte(block, 1)) << 16)
                           | (quint32(Byte(block, 2)) << 8) | quint32(Byte(block, 3));
        h.source = QHostAddress(ip);
        // The source port follows both 4-byte addresses, hence offset 8; for IPv6 it follows two
        // of 16, hence 32.
        h.sourcePort = Big_endian16(block, 8);
    } else {
        h.source = QHostAddress(reinterpret_cast<const quint8*>(block));
        h.sourcePort = Big_endian16(block, 32);
    }
    return h;
}

bool Parse_trusted_proxy(const QString& text, TTrustedProxy* out, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString t = text.trimmed();
    const QStringList parts = t.split(QLatin1Char('/'));
    if (t.isEmpty() || parts.size() > 2)
        return fail(QStringLiteral("not an address or ADDRESS/PREFIX: %1").arg(text));
    QHostAddress address;
    if (!address.setAddress(parts[0]) || address.protocol() == QAbstractSocket::UnknownNetworkLayerProtocol
        || !address.scopeId().isEmpty())
        return fail(QStringLiteral("not an address: %1").arg(parts[0]));
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int bits = v6 ? 128 : 32;
    int prefix = bits;
    if (parts.size() == 2) {
        bool ok = false;
        prefix = parts[1].toInt(&ok);
        if (!ok || parts[1].trimmed() != parts[1] || prefix < 0 || prefix > bits)
            return fail(QStringLiteral("the prefix of %1 is a number from 0 to %2").arg(text).arg(bits));
    }
    // ::ffff:a.b.c.d/n names IPv4 peers, which are matched as IPv4.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (v6 && mapped && prefix >= 96) {
        address = QHostAddress(v4);
        prefix -= 96;
    }
    if (out) {
        out->network = address;
        out->prefix = prefix;
    }
    return true;
}

bool Is_trusted_proxy(const QHostAddress& peer, const QList<TTrustedProxy>& trusted)
{
    if (trusted.isEmpty())
        return false;
    bool v4 = false;
    const quint32 ip = peer.toIPv4Address(&v4);
    // isInSubnet does not match across protocols, so a mapped peer has to become IPv4 first.
    // Rebuilding an IPv6 peer from its bare bytes drops its scope id.
    const QHostAddress key = v4 ? QHostAddress(ip) : QHostAddress(peer.toIPv6Address());
    return std::any_of(trusted.begin(), trusted.end(),
                       [&](const TTrustedProxy& t) { return key.isInSubnet(t.network, t.prefix); });
}

} // namespace sfserver
