// Shared declarations of the asset generator.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace gen {

enum class Kind { Png, Jpeg };

// One picture of the archive: its path below the asset folder (with extension), its kind and
// the code that draws it.
struct Picture {
    QString path;
    Kind kind;
    std::function<QImage()> draw;
    int jpegQuality = 85;
};

std::vector<Picture> Planet_pictures();
std::vector<Picture> Sprite_pictures();
std::vector<Picture> Space_pictures();

// The player's ship, nose up, painted into a 256 x 256 frame in the painter's current
// coordinates; the painter's state is left as it was. Small renderings want a heavier outline
// and no panel lines, which would only blur into the wings there.
struct Sparrow_style {
    double outline = 3;
    bool panel_lines = true;
};
void Paint_sparrow(QPainter& p, const Sparrow_style& style = {});

// The application icon, as files below an icon theme folder: "hicolor/<n>x<n>/apps/
// starfreight.png" for each raster size and "hicolor/scalable/apps/starfreight.svg".
struct Icon_file {
    QString path;
    QByteArray bytes;
};
std::vector<Icon_file> Icon_files();

// The two data files, as the exact bytes to write.
QByteArray Periodic_table_json();
QByteArray Solar_system_json();

// JPEG bytes of an image that start with FF D8 FF E1 (an Exif APP1 segment right after the
// start-of-image marker) instead of the JFIF APP0 segment the encoder writes.
QByteArray Jpeg_with_exif_header(const QImage& image, int quality);
QByteArray Png_bytes(const QImage& image);

// One picture on the contact sheet.
struct Sheet_entry {
    QString name;
    QImage image;
    Kind kind;
};
QImage Draw_contact_sheet(const std::vector<Sheet_entry>& entries);

} // namespace gen
