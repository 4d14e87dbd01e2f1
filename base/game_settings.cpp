// The settings file: a plain INI file in the working directory, read and written the way the
// operating system's profile functions do it. Sections and keys compare without case; lines
// the game does not know (comments, other sections, junk) are kept as they are.
#include "base/game_functions.h"

#include "base/game_errors.h"
#include "base/game_random.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

QString DeviceUniqueID;

namespace {

const QFileDevice::Permissions Owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool Is_section_line(const QString& trimmed, QString* name)
{
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

// Splits "key=value"; false for lines that are no key line (comments, blanks, junk).
bool Split_key_line(const QString& line, QString* key, QString* value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = line.left(eq).trimmed();
    QString v = line.mid(eq + 1).trimmed();
    // The profile functions drop one pair of surrounding quotes.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return !key->isEmpty();
}

QStringList Read_lines(const QString& path, bool* ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QString Settings_file_path()
{
    return QDir::current().filePath(QStringLiteral("settings.ini"));
}

QString Read_setting(const QString& section, const QString& key, const QString& defaultValue)
{
    bool ok = false;
    const QStringList lines = Read_lines(Settings_file_path(), &ok);
    if (!ok)
        return defaultValue;
    bool inSection = false;
    for (const QString& line : lines) {
        QString name;
        if (Is_section_line(line.trimmed(), &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && Split_key_line(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return defaultValue;
}

bool Write_setting(const QString& section, const QString& key, const QString& value)
{
    const QString path = Settings_file_path();
    bool existed = false;
    QStringList lines = Read_lines(path, &existed);

    const QString keyLine = key + QLatin1Char('=') + value;
    qsizetype sectionStart = -1; // index of the section's header line
    qsizetype insertAt = -1;     // after the section's last key line
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (Is_section_line(lines[i].trimmed(), &name)) {
            if (sectionStart >= 0)
                break; // the next section begins
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        QString k, v;
        if (Split_key_line(lines[i], &k, &v)) {
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                lines[i] = keyLine;
                done = true;
            } else {
                insertAt = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionStart >= 0) {
            lines.insert(insertAt, keyLine);
        } else {
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.append(keyLine);
        }
    }

    // The file holds the login cookie, a credential: it is written readable by its owner only,
    // and replaced as a whole so that a failed write never leaves half a file behind.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.setPermissions(Owner_only);
        QByteArray text;
        for (const QString& line : std::as_const(lines)) {
            text += line.toUtf8();
            text += '\n';
        }
        written = file.write(text) == text.size() && file.commit();
    }
    if (!written)
        throw TGameError(QStringLiteral("Cannot write the settings file %1").arg(QDir::toNativeSeparators(path)));
    QFile::setPermissions(path, Owner_only);
    return true;
}

QString Random_string(int count)
{
    static constexpr int alphabetSize = sizeof(Random_alphabet) - 1;
    QString result;
    result.reserve(count);
    for (int i = 0; i < count; ++i)
        result += QLatin1Char(Random_alphabet[Random_int(alphabetSize)]);
    return result;
}

QString Random_prefixed_base64(const QString& text, bool withPrefix, int prefixLength)
{
    const QString prefix = withPrefix ? Random_string(prefixLength) : QString();
    return prefix + QString::fromLatin1(text.toUtf8().toBase64());
}

QString Make_login_token()
{
    const QString id = New_ident().Text();
    DeviceUniqueID = id;
    const QString platform = Platform_name(2);
    return Random_prefixed_base64(platform + QLatin1Char('@') + id, true, 15);
}

QString Cookie_device_id()
{
    const QString cookie = Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QString());
    if (cookie.isEmpty())
        return {};
    const QByteArray encoded = cookie.mid(10).toLatin1();
    return QString::fromUtf8(QByteArray::fromBase64(encoded));
}
