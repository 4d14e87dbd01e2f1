// starfreight-assetgen: draws the pictures of the asset archive, writes its two data files,
// can draw a contact sheet of everything it wrote, and draws the game's application icon for
// the desktop.
//
//   starfreight-assetgen [--out <asset folder>] [--sheet <contact-sheet.png>] [--only <name part>]
//                        [--icons <icon folder>]
//
// Without --out it writes into the repository's assets/ folder. --icons writes the icon below
// the folder as an icon theme lays it out (hicolor/<size>/apps/starfreight.png and .svg). Files
// whose content did not change are left untouched, so a re-run changes nothing.
#include "assetgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace {

// Writes the bytes only if the file does not already hold exactly them. Returns false if the file
// cannot be opened or takes fewer bytes than given; `changed` is set only when the result is true.
bool Write_if_changed(const QString& path, const QByteArray& bytes, bool& changed)
{
    QFile existing(path);
    // A missing or unreadable file fails the first test and goes on to be written like a changed
    // one.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
        changed = false;
        return true;
    }
    // The read handle is released before the same path is opened for writing and cut to zero
    // length.
    existing.close();
    // The result is not looked at: if the folder cannot be made, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return false;
    changed = true;
    return true;
}

// Returns 2 as the exit code for a wrong command line, which keeps it apart from the 1 of a failed
// run.
int Usage()
{
    std::fprintf(stderr, "usage: starfreight-assetgen [--out <asset folder>] [--sheet <contact-sheet.png>] [--only <name part>]\n"
                         "                            [--icons <icon folder>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. The offscreen plugin lets the tool draw without a display; a value set by the user is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString out_dir = QStringLiteral(STARFREIGHT_ASSET_SOURCE_DIR);
    QString sheet_path, only, icon_dir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // Each option takes the next argument as its value and skips it. An option at the very end
        // has no value, so it fails its test and falls through to the usage text, as an unknown
        // word does.
        if (args[i] == "--out" && i + 1 < args.size())
            out_dir = args[++i];
        else if (args[i] == "--sheet" && i + 1 < args.size())
            sheet_path = args[++i];
        else if (args[i] == "--only" && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == "--icons" && i + 1 < args.size())
            icon_dir = QDir::cleanPath(QDir(args[++i]).absolutePath());
        else
            return Usage();
    }
    out_dir = QDir::cleanPath(QDir(out_dir).absolutePath());

    try {
        std::vector<gen::Picture> pictures;
        for (auto* group : {&gen::Planet_pictures, &gen::Sprite_pictures, &gen::Space_pictures})
            for (gen::Picture& pic : (*group)())
                pictures.push_back(std::move(pic));

        std::vector<gen::Sheet_entry> sheet;
        // Sums the pictures and the data files, whether written or unchanged. The icons are not
        // counted.
        qint64 total = 0;
        for (const gen::Picture& pic : pictures) {
            // The name part is matched anywhere in the relative path, folder included, and case
            // matters.
            if (!only.isEmpty() && !pic.path.contains(only))
                continue;
            const QImage image = pic.draw();
            const QByteArray bytes =
                pic.kind == gen::Kind::Jpeg ? gen::Jpeg_with_exif_header(image, pic.jpegQuality) : gen::Png_bytes(image);
            bool changed = false;
            const QString path = out_dir + "/" + pic.path;
            // The first failure ends the run; files written before it stay in place.
            if (!Write_if_changed(path, bytes, changed)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            total += bytes.size();
            std::printf("%-40s %4d x %-4d %7.1f KB %s\n", qPrintable(pic.path), image.width(), image.height(),
                        bytes.size() / 1024.0, changed ? "written" : "unchanged");
            // Drawing can take a while, so each line is pushed out at once, even when the output
            // goes to a pipe.
            std::fflush(stdout);
            // The sheet shows what a player gets: the file as written, decoded again.
            QImage decoded;
            if (!decoded.loadFromData(bytes, pic.kind == gen::Kind::Jpeg ? "JPEG" : "PNG")) {
                std::fprintf(stderr, "%s does not decode\n", qPrintable(pic.path));
                return 1;
            }
            QString name = pic.path;
            // Cuts the extension at the last dot, so a name like a/b.png is labelled a/b.
            name.truncate(name.lastIndexOf('.'));
            sheet.push_back({name, decoded, pic.kind});
        }
        // The data files are written only in a run without --only, even if the name part would
        // match their paths.
        if (only.isEmpty()) {
            const struct {
                const char* path;
                QByteArray bytes;
            } data[] = {{"json/periodic_table.json", gen::Periodic_table_json()},
                        {"json/solar_system.json", gen::Solar_system_json()}};
            for (const auto& d : data) {
                bool changed = false;
                const QString path = out_dir + "/" + d.path;
                if (!Write_if_changed(path, d.bytes, changed)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
                total += d.bytes.size();
                std::printf("%-40s %19.1f KB %s\n", d.path, d.bytes.size() / 1024.0, changed ? "written" : "unchanged");
            }
        }
        std::printf("total %.1f KB in %s\n", total / 1024.0, qPrintable(out_dir));
        if (!sheet_path.isEmpty()) {
            QDir().mkpath(QFileInfo(sheet_path).absolutePath());
            // The sheet holds just the pictures drawn in this run, so --only narrows it too.
            if (!gen::Draw_contact_sheet(sheet).save(sheet_path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(sheet_path));
                return 1;
            }
            std::printf("contact sheet: %s\n", qPrintable(sheet_path));
        }
        if (!icon_dir.isEmpty()) {
            for (const gen::Icon_file& icon : gen::Icon_files()) {
                // The same filter applies to the icons' paths: --only 48 keeps 48x48 and drops the
                // others.
                if (!only.isEmpty() && !icon.path.contains(only))
                    continue;
                bool changed = false;
                const QString path = icon_dir + "/" + icon.path;
                if (!Write_if_changed(path, icon.bytes, changed)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 1;
                }
                std::printf("%-40s %19.1f KB %s\n", qPrintable(icon.path), icon.bytes.size() / 1024.0,
                            changed ? "written" : "unchanged");
            }
            std::printf("icons in %s\n", qPrintable(icon_dir));
        }
    } catch (const std::exception& e) {
        // Failures thrown while drawing or encoding end up here, for instance those of the JPEG
        // and PNG encoders.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
