/*
 * Draws the lounge's discs and serves them to QML as images. A colour travels as text:
 * Lounge_circle_url() writes it into the address, and requestImage() parses it back and has
 * Lounge_circle_image() paint it.
 */
#include "screens/lounge_circles.h"

#include <QPainter>
#include <QQmlEngine>

namespace {
constexpr int Circle_side = 64;
const QString Provider_name = QStringLiteral("lounge");
const QString Circle_prefix = QStringLiteral("circle/");
} // namespace

QImage Lounge_circle_image(quint32 argb, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the corners outside the disc must be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(QColor::fromRgba(argb));
    // The rim's centre line half a pixel inside the square, so the whole rim is drawn.
    painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
    return image;
}

QString Lounge_circle_url(quint32 argb)
{
    // Zero-padded to eight digits: 0x0000FF00 becomes "0000ff00".
    return QStringLiteral("image://lounge/circle/%1").arg(argb, 8, 16, QLatin1Char('0'));
}

QImage TLoungeCircleProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    bool ok = false;
    // A wrong prefix or bad digits leave ok false, which yields a null image.
    const quint32 argb = id.startsWith(Circle_prefix) ? id.mid(Circle_prefix.size()).toUInt(&ok, 16) : 0;
    int side = requestedSize.width() > 0 ? requestedSize.width() : Circle_side;
    // Bounds the side before the image is allocated.
    side = qBound(1, side, 1024);
    const QImage image = ok ? Lounge_circle_image(argb, side) : QImage();
    if (size)
        *size = image.size();
    return image;
}

void Install_lounge_image_provider(QQmlEngine* engine)
{
    // The engine takes ownership of the provider.
    if (engine && !engine->imageProvider(Provider_name))
        engine->addImageProvider(Provider_name, new TLoungeCircleProvider());
}
