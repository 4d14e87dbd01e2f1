/*
 * Turns enum values into names and back, makes identifiers, edits text and paths, and opens URLs
 * or files. The name functions are plain switches, and the one reverse lookup runs through its
 * forward function. Opening a target goes through a process-wide hook, which replaces the system's
 * opener for as long as it is set.
 */
#include "base/game_functions.h"

#include "base/game_errors.h"
#include "base/game_random.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QUuid>

int ScreenWidth = -1;
int ScreenHeight = -1;

// ---- Name tables ---------------------------------------------------------------------------

QString Currency_name(const TPayment& payment)
{
    switch (payment.currency) {
    case TGC_credits: return QStringLiteral("credits");
    case TGC_Vexmoor: return QStringLiteral("VEXM");
    }
    // Reached only by a value outside the enum, for instance one cast from a number; it gets an
    // empty name.
    return {};
}

QString Minigame_name(TMiniGame game)
{
    switch (game) {
    case TMG_PushTheButton: return QStringLiteral("TMG_PushTheButton");
    case TMG_ShipLanding: return QStringLiteral("TMG_ShipLanding");
    case TMG_TelescopeImage: return QStringLiteral("TMG_TelescopeImage");
    case TMG_Delivery: return QStringLiteral("TMG_Delivery");
    }
    return {};
}

TMiniGame Minigame_from_name(const QString& name)
{
    // Comparing against Minigame_name keeps both directions in step, but a new minigame has to be
    // added to this list as well as to that switch. The match is case-sensitive.
    for (TMiniGame g : {TMG_PushTheButton, TMG_ShipLanding, TMG_TelescopeImage, TMG_Delivery})
        if (name == Minigame_name(g))
            return g;
    throw TGameError(QStringLiteral("Unknown minigame"));
}

QString Area_name(TArea area)
{
    switch (area) {
    case aLounge: return QStringLiteral("Lounge");
    case aActivity: return QStringLiteral("Activity");
    case aVoid: return QStringLiteral("Void");
    }
    return {};
}

QString Platform_name(std::uint16_t platform)
{
    switch (platform) {
    case 1: return QStringLiteral("ANDROID");
    case 2: return QStringLiteral("WINDOWS");
    default: return {};
    }
}

// ---- General utilities -----------------------------------------------------------------------

TIdent New_ident()
{
    // Without braces the GUID has 36 characters, which exactly fills TIdent::Capacity; with them
    // its end would be cut off.
    return TIdent(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

QString Ident_without_dashes(const TIdent& id)
{
    return id.Text().remove(QLatin1Char('-'));
}

bool Coin_flip()
{
    return Random_int(2) == 1;
}

QString Replace_text(const QString& text, const QString& search, const QString& replacement)
{
    // QString::replace with an empty search text would insert the replacement between the
    // characters, so the text is returned unchanged.
    if (search.isEmpty())
        return text;
    QString result = text;
    return result.replace(search, replacement, Qt::CaseInsensitive);
}

QString Remove_text(const QString& text, const QString& search)
{
    return Replace_text(text, search, QString());
}

QString Path_to_native(const QString& path)
{
    QString result = path;
    const QChar sep = QDir::separator();
    result.replace(QLatin1Char('\\'), sep);
    result.replace(QLatin1Char('/'), sep);
    return result;
}

namespace {
TShellOpener& Shell_opener()
{
    // Made on first use, so the hook can be set even while other static objects are still being
    // constructed.
    static TShellOpener opener;
    return opener;
}
} // namespace

void Set_shell_opener(TShellOpener opener)
{
    Shell_opener() = std::move(opener);
}

void Shell_open(const QString& target)
{
    // An empty std::function tests false, which is how setting an empty opener brings the system's
    // default back.
    if (Shell_opener()) {
        Shell_opener()(target);
        return;
    }
    // The result is not looked at: a target the system cannot open is simply not opened.
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}
