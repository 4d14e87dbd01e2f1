#include "shmup/delivery_picture.h"

#include "shmup/Frame_ShipDelivery2.h"

#include <QPainter>

#include <cstring>

TDeliveryPicture::TDeliveryPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

QObject* TDeliveryPicture::frame() const { return frame_.data(); }

void TDeliveryPicture::setFrame(QObject* frame)
{
    auto* f = qobject_cast<TFrame_ShipDelivery*>(frame);
    if (frame_ == f)
        return;
    frame_ = f;
    Q_EMIT frameChanged();
    update();
}

void TDeliveryPicture::setKey(const QString& key)
{
    if (key_ == key)
        return;
    key_ = key;
    Q_EMIT keyChanged();
    update();
}

void TDeliveryPicture::setRevision(int revision)
{
    if (revision_ == revision)
        return;
    revision_ = revision;
    Q_EMIT revisionChanged();
    update();
}

QSGNode* TDeliveryPicture::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    // Copied into a buffer of our own, reused from tick to tick, so that the game keeps
    // writing into its picture without detaching it.
    const QImage source = frame_ && !key_.isEmpty() ? frame_->Picture(key_) : QImage();
    if (source.isNull())
        picture_ = QImage();
    else if (picture_.size() == source.size() && picture_.format() == source.format()
             && picture_.bytesPerLine() == source.bytesPerLine())
        std::memcpy(picture_.bits(), source.constBits(), size_t(source.sizeInBytes()));
    else
        picture_ = source.copy();
    return QQuickPaintedItem::updatePaintNode(node, data);
}

void TDeliveryPicture::paint(QPainter* painter)
{
    if (picture_.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, picture_.size() != size().toSize());
    painter->drawImage(boundingRect(), picture_);
}

TPlanetTexture::TPlanetTexture(QQuick3DObject* parent) : QQuick3DTextureData(parent) {}

QObject* TPlanetTexture::frame() const { return frame_.data(); }

void TPlanetTexture::setFrame(QObject* frame)
{
    auto* f = qobject_cast<TFrame_ShipDelivery*>(frame);
    if (frame_ == f)
        return;
    frame_ = f;
    Q_EMIT frameChanged();
    Upload();
}

void TPlanetTexture::setRevision(int revision)
{
    if (revision_ == revision)
        return;
    revision_ = revision;
    Q_EMIT revisionChanged();
    Upload();
}

void TPlanetTexture::Upload()
{
    QImage image = frame_ ? frame_->Picture(QStringLiteral("planet")) : QImage();
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_RGBA8888);
        image.fill(Qt::black);
    }
    image.convertTo(QImage::Format_RGBA8888);
    setSize(image.size());
    setFormat(QQuick3DTextureData::RGBA8);
    setHasTransparency(false);
    setTextureData(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
}
