// A bare WebSocket client over plain Linux sockets, for the programs that put the dev game
// server under load with hundreds of connections from one process (server_load_test, the soak
// run's crowd): the upgrade handshake on loopback, masked frames out, whole frames in. No Qt
// and no threads; the caller owns the socket and its buffers.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum : int { Ws_text = 0x1, Ws_close = 0x8, Ws_ping = 0x9, Ws_pong = 0xA };

// One whole frame as a client writes it, the payload masked with the given key.
inline std::string Ws_frame(std::string_view payload, const unsigned char mask[4], int opcode = Ws_text)
{
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<char>((uint64_t(n) >> (8 * i)) & 0xFF));
    }
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i)
        f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return f;
}

// Connects to the game server on 127.0.0.1:port and upgrades the connection to WebSocket.
// The handshake blocks (at most 5 s for each step); the socket is non-blocking after it.
// `from`, when not 0, is the loopback address (host order, e.g. 127.0.0.2) to connect from:
// Linux routes all of 127/8 to the loopback device. Returns the socket, or -1.
inline int Ws_connect_loopback(int port, uint32_t from = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (from != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                                + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    // The answer's head, byte by byte, so that nothing after it is read here.
    std::string head;
    char ch;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &ch, 1, 0) != 1) {
            ::close(fd);
            return -1;
        }
        head.push_back(ch);
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The same from a dotted loopback address such as "127.0.0.2"; -1 when it is not one.
inline int Ws_connect_loopback_from(int port, const char* local)
{
    in_addr a{};
    if (!local || ::inet_pton(AF_INET, local, &a) != 1)
        return -1;
    return Ws_connect_loopback(port, ntohl(a.s_addr));
}

// Writes as much of out as the non-blocking socket takes now and drops that from out.
// False when the connection is gone.
inline bool Ws_flush(int fd, std::string& out)
{
    while (!out.empty()) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0)
            out.erase(0, static_cast<size_t>(n));
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        else
            return false;
    }
    return true;
}

// Appends what the non-blocking socket holds to in, reading through buffer. False when the
// connection is closed or failed; what came before that is in in all the same.
inline bool Ws_receive(int fd, std::string& in, std::span<char> buffer)
{
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            in.append(buffer.data(), static_cast<size_t>(got));
            if (static_cast<size_t>(got) < buffer.size())
                return true; // that was all for now
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
}

// The whole frame of in that starts at pos: its opcode and payload (a view into in), and pos
// moved past it. False, with pos left alone, when no whole frame starts there yet. The
// server's frames are final and unmasked.
inline bool Ws_next_frame(const std::string& in, size_t& pos, int& opcode, std::string_view& payload)
{
    if (pos > in.size() || in.size() - pos < 2)
        return false;
    const size_t left = in.size() - pos;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(in[pos + i]); };
    uint64_t len = byte(1) & 0x7F;
    size_t header = 2;
    if (len == 126) {
        if (left < 4)
            return false;
        len = (uint64_t(byte(2)) << 8) | byte(3);
        header = 4;
    } else if (len == 127) {
        if (left < 10)
            return false;
        len = 0;
        for (size_t i = 0; i < 8; ++i)
            len = (len << 8) | byte(2 + i);
        header = 10;
    }
    if (left - header < len)
        return false;
    opcode = byte(0) & 0x0F;
    payload = std::string_view(in.data() + pos + header, static_cast<size_t>(len));
    pos += header + static_cast<size_t>(len);
    return true;
}
