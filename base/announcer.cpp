/*
 * Turns a text into an accessibility alert on the live region, and a rise of the shown balance
 * into such a text. One announcer and one remembered balance serve the whole process.
 */
#include "base/announcer.h"

#include <QAccessible>
#include <QJSEngine>

#include <optional>

void TAnnouncer::Set_region(QObject* region)
{
    if (region_ == region)
        return;
    region_ = region;
    Q_EMIT regionChanged();
}

void TAnnouncer::Say(const QString& text)
{
    if (text.isEmpty())
        return;
    // The same words twice are still two announcements: the name is cleared in between, so
    // that each one is a change of the region's name.
    if (text_ == text) {
        text_.clear();
        Q_EMIT textChanged();
    }
    text_ = text;
    Q_EMIT textChanged();
    // Without a region the text still changes; only the alert is left out.
    if (!region_)
        return;
    QAccessibleEvent alert(region_.data(), QAccessible::Alert);
    if (alert.accessibleInterface())
        QAccessible::updateAccessibility(&alert);
}

TAnnouncer* Announcer()
{
    static TAnnouncer* announcer = new TAnnouncer();
    return announcer;
}

namespace {
std::optional<qint64>& Shown_balance()
{
    static std::optional<qint64> balance;
    return balance;
}
} // namespace

void Announce_balance(qint64 value)
{
    std::optional<qint64>& shown = Shown_balance();
    // From 100 to 150 this says +50 credits, balance 150; a fall is only remembered. The unsigned
    // difference cannot overflow, however far apart the two values are.
    if (shown && value > *shown)
        Announcer()->Say(QStringLiteral("+%1 credits, balance %2").arg(quint64(value) - quint64(*shown)).arg(value));
    shown = value;
}

void Forget_balance() { Shown_balance().reset(); }

TAnnouncer* TAnnouncerSingleton::create(QQmlEngine*, QJSEngine*)
{
    TAnnouncer* announcer = Announcer();
    // Keeps the engine from deleting the shared object.
    QJSEngine::setObjectOwnership(announcer, QJSEngine::CppOwnership);
    return announcer;
}
