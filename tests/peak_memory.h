// The resident memory of the test's own process, and its peak while a test runs: the bounds
// the hostile-server tests hold the game to.
#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>

// AddressSanitizer keeps freed memory in quarantine (256 MiB by default) before it is used
// again, so a sanitizer build's peaks stand that much higher for the same work.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long Sanitizer_allowance_mib = 256;
#else
inline constexpr long Sanitizer_allowance_mib = 0;
#endif

// Resident memory of this process in KiB (-1 when /proc cannot be read).
inline long Rss_kib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The highest resident memory seen while it runs, sampled every few milliseconds.
class TPeakMeter {
public:
    TPeakMeter()
    {
        base_ = peak_ = Rss_kib();
        QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, Rss_kib()); });
        timer_.start(5);
    }
    long Growth_mib() const { return (std::max(peak_, Rss_kib()) - base_) / 1024; }

private:
    QTimer timer_;
    long base_ = 0;
    long peak_ = 0;
};
