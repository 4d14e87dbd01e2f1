// Pictures made at run time (cut tiles, loaded textures) reach the views through one image
// provider: a process-wide store of images by key, seen in QML as "image://game/<key>".
// Any thread may put or drop images; the provider reads them on the view's loader thread.
#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

class TGameImageProvider : public QQuickImageProvider {
public:
    TGameImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

void Game_image_put(const QString& key, const QImage& image);
void Game_image_remove_prefix(const QString& prefix);
QImage Game_image(const QString& key);
bool Game_image_exists(const QString& key);
// "image://game/<key>"
QString Game_image_url(const QString& key);
// A fresh prefix for one frame's pictures ("<name>/<n>/").
QString Game_image_prefix(const QString& name);
// Adds the provider under "game" to an engine that has none yet.
void Install_game_image_provider(QQmlEngine* engine);
