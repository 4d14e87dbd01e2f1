// The PROXY protocol (version 2) header that a front such as HAProxy (`send-proxy-v2`) puts
// before the bytes of each connection it passes on: who the client behind it is. The server
// reads it only on connections from the fronts it is told to trust (--trusted-proxy); from any
// other peer the same bytes are just a bad request, so nobody can claim another address.
//
// The header: the 12-byte signature \r\n\r\n\0\r\nQUIT\n, a byte of version (high nibble, 2)
// and command (low nibble: 0 LOCAL, the front speaks for itself, as in its health checks; 1
// PROXY, it relays a client), a byte of address family and transport, the big-endian length of
// what follows, then the addresses (TCP over IPv4: 4 + 4 + 2 + 2 bytes; TCP over IPv6: 16 + 16
// + 2 + 2 bytes; source first) and optional TLVs, which are skipped.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace sfserver {

// The largest header taken: 16 bytes of fixed part and 520 of addresses and TLVs, the buffer
// the protocol asks a receiver to be ready for. A longer one is refused.
constexpr qsizetype Max_proxy_header_bytes = 536;

struct TProxyHeader {
    enum class TState {
        Incomplete, // all that came is a valid start: wait for more
        Refused,    // not a version 2 header this server takes: close the connection
        Done,       // a whole header: `length` bytes of the connection
    };
    TState state = TState::Incomplete;
    qsizetype length = 0;
    // LOCAL: no client; the connection stays the front's own. Otherwise the client's address
    // and port.
    bool local = false;
    QHostAddress source;
    quint16 sourcePort = 0;
};

// Reads the header at the start of `data`, which holds the first `size` bytes of a connection
// (more than the header is fine: only its own bytes are looked at).
TProxyHeader Parse_proxy_header(const char* data, qsizetype size);

// A network trusted to put a PROXY header before its connections.
struct TTrustedProxy {
    QHostAddress network;
    int prefix = 32;

    bool operator==(const TTrustedProxy&) const = default;
};

// "ADDRESS" or "ADDRESS/PREFIX" (IPv4 or IPv6). An IPv4 address mapped into IPv6 stands for
// the IPv4 one. False, with a reason, for anything else.
bool Parse_trusted_proxy(const QString& text, TTrustedProxy* out, QString* error);

// Whether the TCP peer is within one of the networks; an IPv4 peer seen through an IPv6 socket
// counts as IPv4.
bool Is_trusted_proxy(const QHostAddress& peer, const QList<TTrustedProxy>& trusted);

} // namespace sfserver
