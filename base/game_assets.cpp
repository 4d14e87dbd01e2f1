// The asset archive carried inside the executable, its unpacking to the "Assets" folder below
// the working directory, and the loaders of single assets.
#include "base/game_functions.h"

#include "base/game_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

// The loaders put this in front of a relative name by plain concatenation, so it has to end in a
// separator, as the path returned by Extract_assets does.
QString AssetsPath;

namespace {

constexpr qint64 Copy_buffer_size = 1 << 20; // 1 MiB

// A member name is unpacked only when it stays inside the "Assets" folder.
bool Is_safe_member_name(const QString& name)
{
    if (!name.startsWith(QLatin1String("Assets/")) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    // "Assets/img/" splits into "Assets", "img" and "", and the empty last part is let through
    // because it marks a folder entry. "Assets//a.png" has its empty part in the middle and is
    // refused.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p == QLatin1String("..") || p == QLatin1String("."))
            return false;
        if (p.isEmpty() && i != parts.size() - 1) // "//" inside the name
            return false;
        // On Windows a colon introduces a drive or an alternate data stream, so such a part would
        // not name a plain file.
        if (p.contains(QLatin1Char(':')))
            return false;
    }
    return true;
}

struct Zip_closer {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct Zip_file_closer {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Since this never returns, callers need no else branch and may rely afterwards on the condition
// they just checked.
[[noreturn]] void Damaged(const QString& detail)
{
    throw TGameError(QStringLiteral("The asset archive is damaged: %1").arg(detail));
}

} // namespace

QByteArray Resource_stream(const QString& resourceName)
{
    QFile resource(QStringLiteral(":/") + resourceName);
    if (!resource.open(QIODevice::ReadOnly))
        throw TGameError(QStringLiteral("Resource not found: %1").arg(resourceName));
    QByteArray stream;
    stream.reserve(resource.size());
    while (!resource.atEnd()) {
        const QByteArray chunk = resource.read(Copy_buffer_size);
        // A read can yield nothing while atEnd is still false; without this break the loop could
        // run forever.
        if (chunk.isEmpty())
            break;
        stream += chunk;
    }
    return stream;
}

// Checks and unpacks one member at a time in archive order, so an error at a later member leaves
// the files already written on disk. Existing files of the same name are overwritten, and other
// files in the folder stay.
QString Extract_assets_from(const QByteArray& archive, const QString& targetFolder)
{
    if (archive.isEmpty())
        Damaged(QStringLiteral("it is empty"));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from the bytes of the archive,
    // so these must outlive za.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        Damaged(QStringLiteral("cannot read it"));
    }
    std::unique_ptr<zip_t, Zip_closer> za(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!za) {
        // zip_open_from_source takes over the source only when it succeeds, so after a failure it
        // still has to be freed here. The message is copied before zip_error_fini releases it.
        zip_source_free(source);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        Damaged(why);
    }
    zip_error_fini(&error);

    const QDir root(targetFolder);
    QByteArray buffer(Copy_buffer_size, Qt::Uninitialized);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            Damaged(QStringLiteral("member %1 has no name").arg(i));
        const QString name = QString::fromUtf8(rawName);
        if (!Is_safe_member_name(name))
            Damaged(QStringLiteral("member name \"%1\" leaves the Assets folder").arg(name));
        const QString path = root.filePath(name);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!root.mkpath(name))
                throw TGameError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(path)));
            continue;
        }
        // An archive need not hold an entry for a folder, or hold it ahead of the files inside, so
        // the parent folders are made for each file.
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw TGameError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));

        // Being local to the loop body, the member is closed before the next one opens and before
        // za is discarded, also when an exception leaves the loop.
        std::unique_ptr<zip_file_t, Zip_file_closer> member(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
        if (!member)
            Damaged(QStringLiteral("cannot open member \"%1\": %2").arg(name, QString::fromUtf8(zip_strerror(za.get()))));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TGameError(QStringLiteral("Cannot write the asset file %1").arg(QDir::toNativeSeparators(path)));
        for (;;) {
            // A round unpacks at most one buffer, so memory use does not grow with the member; 0
            // marks its end and a negative result an error.
            const zip_int64_t n = zip_fread(member.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            if (n < 0)
                Damaged(QStringLiteral("cannot unpack member \"%1\": %2")
                            .arg(name, QString::fromUtf8(zip_file_strerror(member.get()))));
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                throw TGameError(QStringLiteral("Cannot write the asset file %1").arg(QDir::toNativeSeparators(path)));
        }
        // QFile buffers its writes, so a full disk may show only here; the destructor would close
        // the file without reporting it.
        if (!out.flush())
            throw TGameError(QStringLiteral("Cannot write the asset file %1").arg(QDir::toNativeSeparators(path)));
    }
    return QDir::cleanPath(root.absoluteFilePath(QStringLiteral("Assets"))) + QLatin1Char('/');
}

QString Extract_assets(const QString& resourceName)
{
    const QByteArray archive = Resource_stream(resourceName);
    return Extract_assets_from(archive, QDir::currentPath());
}

// The file on disk is expected to lack its first four bytes. They are put in front here according
// to kind, so the kind must match how the asset was stored or the result will not decode.
QByteArray Load_asset_stream(const QString& filePath, TImageKind kind)
{
    static const char png[4] = {char(0x89), 0x50, 0x4E, 0x47};
    static const char jpeg[4] = {char(0xFF), char(0xD8), char(0xFF), char(0xE1)};
    if (kind != ikPNG && kind != ikJPEG)
        throw TGameError(QStringLiteral("Unknown image kind %1").arg(int(kind)));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw TGameError(QStringLiteral("Cannot open the asset file %1").arg(QDir::toNativeSeparators(filePath)));
    QByteArray stream;
    stream.reserve(file.size() + 4);
    stream.append(kind == ikPNG ? png : jpeg, 4);
    stream += file.readAll();
    return stream;
}

QString Asset_file_path(const QString& name)
{
    return Path_to_native(AssetsPath + name);
}

QImage Load_bitmap_asset(const QString& name, TImageKind kind)
{
    const QByteArray stream = Load_asset_stream(Asset_file_path(name), kind);
    QImage image;
    // Whatever is not ikPNG can be taken as JPEG here, because Load_asset_stream has already
    // raised an error for values other than these two.
    if (!image.loadFromData(stream, kind == ikPNG ? "PNG" : "JPEG"))
        throw TGameError(QStringLiteral("Cannot decode the asset %1").arg(name));
    return image;
}

void Load_image_asset(const QString& name, QImage& image, TImageKind kind)
{
    // If loading throws, the assignment is not reached and the caller's image keeps its old
    // contents.
    image = Load_bitmap_asset(name, kind);
}

void Load_texture_asset(const QString& name, QImage& texture, TImageKind kind)
{
    texture = Load_bitmap_asset(name, kind);
}

QString Read_asset_text(const QString& name)
{
    const QString path = Asset_file_path(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TGameError(QStringLiteral("Cannot open the asset file %1").arg(QDir::toNativeSeparators(path)));
    QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    else
        text = QString::fromLatin1(bytes); // single-byte text without a byte-order mark
    // One line per line of the file, each followed by CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF has to be folded before this; the other way round each pair would become two line
    // breaks.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A file of "a" and "b", each ended by a line break, splits into "a", "b" and "". Dropping the
    // last part avoids an extra blank line, and an empty file ends up as empty text.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString result;
    result.reserve(text.size() + lines.size());
    for (const QString& line : std::as_const(lines)) {
        result += line;
        result += QLatin1String("\r\n");
    }
    return result;
}
