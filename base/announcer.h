// What a screen reader says without the player moving the focus: chat lines, payments and
// errors. Each is posted as an alert of the window's live region (an item whose accessible
// name is the latest announcement, role AlertMessage), so that assistive technology reads it
// wherever the focus is.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h> // QML_FOREIGN

class QJSEngine;
class QQmlEngine;

class TAnnouncer : public QObject {
    Q_OBJECT
    // The latest announcement: the live region's accessible name.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // The window's live region; the alerts are posted on it. Without one, nothing is posted.
    Q_PROPERTY(QObject* region READ region WRITE Set_region NOTIFY regionChanged)
public:
    using QObject::QObject;
    QString text() const { return text_; }
    QObject* region() const { return region_; }
    void Set_region(QObject* region);

    // The live region's name becomes the text, and an alert of it is posted.
    Q_INVOKABLE void Say(const QString& text);

Q_SIGNALS:
    void textChanged();
    void regionChanged();

private:
    QString text_;
    QPointer<QObject> region_;
};

TAnnouncer* Announcer();

// A credit balance shown: a rise over the balance shown before is announced as a payment.
// The first balance (and any after Forget_balance) is only remembered.
void Announce_balance(qint64 value);
void Forget_balance();

// QML's singleton Announcer is the process-wide one, whatever engine asks for it.
struct TAnnouncerSingleton {
    Q_GADGET
    QML_FOREIGN(TAnnouncer)
    QML_NAMED_ELEMENT(Announcer)
    QML_SINGLETON
public:
    static TAnnouncer* create(QQmlEngine*, QJSEngine*);
};
