// A peer on a bare socket, for the server tests: it sends what it is told and nothing else.
#pragma once

#include "server/raw_websocket.h"

#include <QTest>

#include <poll.h>

#include <array>
#include <chrono>
#include <future>

// A peer on a bare socket that sends what it is told and nothing else: it answers neither a
// ping nor the server's close, as a game whose network went away would not.
class TRawPeer {
public:
    ~TRawPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // The handshake blocks, and the server answers it on this thread: it runs on another one.
    // A small receive buffer makes a peer that reads nothing fall behind soon.
    // `from`: the loopback address to connect from (host order), 0 for 127.0.0.1.
    bool Connect(quint16 port, bool smallReceiveBuffer = false, uint32_t from = 0)
    {
        auto handshake = std::async(std::launch::async, Ws_connect_loopback, int(port), from);
        // It gives up by itself within seconds, so get() below does not wait long either way.
        (void)QTest::qWaitFor([&] { return handshake.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
        fd = handshake.get();
        if (fd >= 0 && smallReceiveBuffer) {
            const int bytes = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
        return fd >= 0;
    }

    bool Send(const QString& text)
    {
        static const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        std::string out = Ws_frame(text.toStdString(), mask);
        return Ws_flush(fd, out) && out.empty();
    }

    // Queues the message and writes what the socket takes now, as Send_pings. False once the
    // connection is gone.
    bool Send_queued(const std::string& text)
    {
        static const unsigned char mask[4] = {0x5a, 0x17, 0x3c, 0x42};
        if (pending.size() < (1 << 20))
            pending += Ws_frame(text, mask);
        return Ws_flush(fd, pending);
    }

    // True once a text message containing `needle` has been read.
    bool Received(std::string_view needle) const
    {
        size_t pos = 0;
        int opcode = 0;
        std::string_view payload;
        while (Ws_next_frame(in, pos, opcode, payload)) {
            if (opcode == Ws_text && payload.find(needle) != std::string_view::npos)
                return true;
        }
        return false;
    }

    // Queues `count` ping frames and writes what the socket takes now; what it does not take
    // waits for the next call. False once the connection is gone.
    bool Send_pings(int count, std::string_view payload = "ping")
    {
        static const unsigned char mask[4] = {0x21, 0x43, 0x65, 0x07};
        for (int i = 0; i < count && pending.size() < 65536; ++i)
            pending += Ws_frame(payload, mask, Ws_ping);
        return Ws_flush(fd, pending);
    }

    // The pongs among what has been read.
    int Pongs() const
    {
        size_t pos = 0;
        int opcode = 0, n = 0;
        std::string_view payload;
        while (Ws_next_frame(in, pos, opcode, payload))
            n += opcode == Ws_pong;
        return n;
    }

    bool Is_connected() const { return fd >= 0; }

    // Reads all that has come; true once the server has ended the connection.
    bool Ended()
    {
        std::array<char, 65536> buffer;
        for (;;) {
            const size_t before = in.size();
            if (!Ws_receive(fd, in, buffer))
                return true;
            if (in.size() == before)
                return false;
        }
    }

    // Reads and drops what comes for up to `ms` (a small receive buffer takes a backlog in small
    // steps); true once the server has ended the connection.
    bool Discard_until_end(int ms = 200)
    {
        std::array<char, 65536> buffer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got > 0)
                continue;
            if (!(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
        }
    }

    // The code of the close frame received, or -1.
    int Close_code() const
    {
        size_t pos = 0;
        int opcode = 0;
        std::string_view payload;
        while (Ws_next_frame(in, pos, opcode, payload)) {
            if (opcode == Ws_close && payload.size() >= 2)
                return (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
        }
        return -1;
    }

private:
    int fd = -1;
    std::string in;
    std::string pending; // frames not yet taken by the socket
};

