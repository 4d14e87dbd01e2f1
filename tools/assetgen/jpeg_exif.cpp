/*
 * Turns images into the bytes of a JPEG or PNG file in memory, without touching the disk. For
 * JPEG, the encoder's leading JFIF segments are cut out and a fixed Exif segment takes their
 * place. A failed encoding is reported as a std::runtime_error.
 */
#include "assetgen.h"

#include <QBuffer>
#include <QImageWriter>

#include <stdexcept>

namespace gen {

QByteArray Jpeg_with_exif_header(const QImage& image, int quality)
{
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setQuality(quality);
        writer.setOptimizedWrite(true);
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
            throw std::runtime_error("JPEG encoding failed: " + writer.errorString().toStdString());
    }
    // The cast is needed where char is signed: there 0xFF would read as -1 and match no marker.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(encoded.at(i)); };
    if (encoded.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        throw std::runtime_error("the encoder wrote no JPEG start-of-image marker");
    // Drop the JFIF APP0 segment(s) that follow the start-of-image marker.
    qsizetype pos = 2;
    // The stored length counts its own two bytes but not the marker, hence the extra 2: a length
    // of 00 10 moves pos from 2 to 20.
    while (pos + 4 <= encoded.size() && byte(pos) == 0xFF && byte(pos + 1) == 0xE0)
        pos += 2 + ((byte(pos + 2) << 8) | byte(pos + 3));
    // A minimal Exif APP1 segment: "Exif\0\0", a big-endian TIFF header and an empty IFD.
    static const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0x00, 0x00, 'M', 'M',
                                         0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    QByteArray out("\xFF\xD8", 2);
    // 24 bytes: the marker's 2 and the 0x16 = 22 that the length field states.
    out.append(reinterpret_cast<const char*>(app1), sizeof app1);
    out.append(encoded.mid(pos));
    return out;
}

QByteArray Png_bytes(const QImage& image)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(0); // PNG: quality 0 selects the strongest deflate level
    // An image without alpha is stored as three bytes per pixel.
    const QImage out = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                               : image.convertToFormat(QImage::Format_RGB888);
    if (!writer.write(out))
        throw std::runtime_error("PNG encoding failed: " + writer.errorString().toStdString());
    return encoded;
}

} // namespace gen
