/*
 * Keeps run-time images in one table guarded by a mutex and serves them to QML. A frame takes a
 * fresh prefix, puts its images under it and drops them all by that prefix when it goes. Lookups
 * return QImage copies that share pixels, so the provider scales outside the lock.
 */
#include "jobs/game_image_provider.h"

#include <QAtomicInteger>
#include <QHash>
#include <QMutex>
#include <QQmlEngine>

namespace {
QMutex store_lock;
QHash<QString, QImage>& Store()
{
    static QHash<QString, QImage> store;
    return store;
}
QAtomicInteger<quint64> prefix_counter;
} // namespace

QImage TGameImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image = Game_image(id);
    if (size)
        *size = image.size();
    // The size reported above stays that of the stored image, even when a scaled one is returned.
    if (!image.isNull() && requestedSize.isValid() && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void Game_image_put(const QString& key, const QImage& image)
{
    QMutexLocker lock(&store_lock);
    Store().insert(key, image);
}

void Game_image_remove_prefix(const QString& prefix)
{
    QMutexLocker lock(&store_lock);
    for (auto it = Store().begin(); it != Store().end();)
        it = it.key().startsWith(prefix) ? Store().erase(it) : std::next(it);
}

QImage Game_image(const QString& key)
{
    QMutexLocker lock(&store_lock);
    return Store().value(key);
}

bool Game_image_exists(const QString& key)
{
    QMutexLocker lock(&store_lock);
    return Store().contains(key);
}

QString Game_image_url(const QString& key) { return QStringLiteral("image://game/") + key; }

QString Game_image_prefix(const QString& name)
{
    // The closing slash keeps removal exact: "telescope/1/" does not match keys under
    // "telescope/12/".
    return name + QLatin1Char('/') + QString::number(++prefix_counter) + QLatin1Char('/');
}

void Install_game_image_provider(QQmlEngine* engine)
{
    // The engine takes ownership of the provider.
    if (engine && !engine->imageProvider(QStringLiteral("game")))
        engine->addImageProvider(QStringLiteral("game"), new TGameImageProvider());
}
