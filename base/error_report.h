// The default error report. Every entry point from the event loop (a click, a timer tick, a
// server message, a loading task) runs its work through Guarded(): an exception ends only
// that event, its message is printed on stderr and shown to the player in the window's error
// strip, and the loop goes on.
#pragma once

#include "base/game_errors.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h> // QML_FOREIGN

#include <utility>

class QJSEngine;
class QQmlEngine;

class TErrorReport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY reported)
    Q_PROPERTY(int count READ count NOTIFY reported)
public:
    using QObject::QObject;
    QString lastMessage() const { return lastMessage_; }
    int count() const { return count_; }
    void Report(const QString& message);
    Q_INVOKABLE void Clear();

Q_SIGNALS:
    void reported(const QString& message);

private:
    QString lastMessage_;
    int count_ = 0;
};

// The process-wide report (made on first use, lives until the process ends).
TErrorReport* ErrorReport();
void Report_error(const QString& message);

// QML's singleton ErrorReport is the process-wide report, whatever engine asks for it.
// The wrapper registers it: Qt 6.4 makes a singleton with the default constructor whenever there
// is one, and calls create() only when it is declared by a foreign wrapper like this.
struct TErrorReportSingleton {
    Q_GADGET
    QML_FOREIGN(TErrorReport)
    QML_NAMED_ELEMENT(ErrorReport)
    QML_SINGLETON
public:
    static TErrorReport* create(QQmlEngine*, QJSEngine*);
};

template <class F>
bool Guarded(F&& work)
{
    try {
        std::forward<F>(work)();
        return true;
    } catch (const std::exception& e) {
        Report_error(Error_message(e));
    } catch (...) {
        Report_error(QStringLiteral("Unexpected error"));
    }
    return false;
}
