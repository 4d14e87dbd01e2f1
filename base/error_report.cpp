/*
 * Sends each error to stderr, to the last message and count that QML reads, and to the announcer,
 * all through one process-wide report.
 */
#include "base/error_report.h"

#include "base/announcer.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <cstdio>

void TErrorReport::Report(const QString& message)
{
    std::fprintf(stderr, "starfreight: error: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    lastMessage_ = message;
    // Message and count are both updated before the signal, since it notifies for both properties.
    ++count_;
    Q_EMIT reported(message);
    Announcer()->Say(message);
}

void TErrorReport::Clear()
{
    lastMessage_.clear();
    count_ = 0;
    Q_EMIT reported(QString());
}

TErrorReport* TErrorReportSingleton::create(QQmlEngine*, QJSEngine*)
{
    TErrorReport* report = ErrorReport();
    // An engine being destroyed must not delete the process-wide report.
    QJSEngine::setObjectOwnership(report, QJSEngine::CppOwnership);
    return report;
}

TErrorReport* ErrorReport()
{
    static TErrorReport* report = new TErrorReport(); // lives as long as the process
    return report;
}

void Report_error(const QString& message)
{
    ErrorReport()->Report(message);
}
