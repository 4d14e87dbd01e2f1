// The standard modal message box: an in-window dialog with an OK button. What happens after
// the player closes the box is the continuation given to Show_message; it runs when the box
// is closed (through the default error report, like any event).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h> // QML_FOREIGN

#include <deque>
#include <functional>

class QJSEngine;
class QQmlEngine;

class TMessageBox : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using QObject::QObject;
    bool visible() const { return !queue_.empty(); }
    QString text() const { return queue_.empty() ? QString() : queue_.front().text; }

    void Show(const QString& text, std::function<void()> afterClose = {});
    // The player closed the box: the continuation runs, then the next queued box shows.
    Q_INVOKABLE void Close();
    // Drops every box without running continuations (shutdown, tests).
    void Reset();

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        QString text;
        std::function<void()> afterClose;
    };
    std::deque<Entry> queue_;
};

TMessageBox* MessageBox();
void Show_message(const QString& text, std::function<void()> afterClose = {});

// QML's singleton MessageBox is the process-wide box, whatever engine asks for it.
// The wrapper registers it: Qt 6.4 makes a singleton with the default constructor whenever there
// is one, and calls create() only when it is declared by a foreign wrapper like this.
struct TMessageBoxSingleton {
    Q_GADGET
    QML_FOREIGN(TMessageBox)
    QML_NAMED_ELEMENT(MessageBox)
    QML_SINGLETON
public:
    static TMessageBox* create(QQmlEngine*, QJSEngine*);
};
