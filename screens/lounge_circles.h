// The lounge's circles as pictures: one antialiased disc with a thin black rim per colour,
// made once and shared by every circle of that colour. A picture is four corners for the
// renderer, where a rounded rectangle of the same size is hundreds of points of geometry.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

class TLoungeCircleProvider : public QQuickImageProvider {
public:
    TLoungeCircleProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    // id: "circle/AARRGGBB" (hexadecimal ARGB).
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// A disc of the colour (ARGB) filling a square of the given side, with a 1-pixel black rim
// just inside its edge.
QImage Lounge_circle_image(quint32 argb, int side);
// "image://lounge/circle/AARRGGBB"
QString Lounge_circle_url(quint32 argb);
// Adds the provider under "lounge" to an engine that has none yet.
void Install_lounge_image_provider(QQmlEngine* engine);
