#include "shmup/delivery_picture.h"

#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_shmup_layers.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <array>
#include <memory>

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
    // The library's pictures never change once loaded: a shared copy is enough.
    picture_ = frame_ && !key_.isEmpty() ? frame_->Picture(key_) : QImage();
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

// ---- The star field --------------------------------------------------------------------------

namespace {

// The scene graph's part of one star field, made for one compositor: per star layer, two
// copies of the layer's stars, each moved by a transform (the upper one down by the scroll
// offset, the other one screen height above it, where the bottom strip wraps round to the
// top; the item clips what falls outside), then the bullets. Textures are freed with the node,
// on the render thread.
class TStarFieldNode : public QSGNode {
public:
    std::uint64_t serial = 0; // the compositor the stars were taken from
    std::array<std::array<QSGTransformNode*, 2>, 3> moves{};
    std::unique_ptr<QSGTexture> bulletPlayer;
    std::unique_ptr<QSGTexture> bulletEnemy;
    QSGNode* bullets = nullptr; // one image node per bullet shown
};

// The lit pixels of a star layer's bitmap, each a square of two triangles one pixel across,
// in its colour. Read once: the bitmap never changes after it was made.
QSGGeometryNode* Star_node(const QImage& bitmap)
{
    int lit = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        lit += int(std::count_if(row, row + bitmap.width(), [](QRgb p) { return qAlpha(p) != 0; }));
    }
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), lit * 6);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    QSGGeometry::ColoredPoint2D* v = geometry->vertexDataAsColoredPoint2D();
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
        for (int x = 0; x < bitmap.width(); ++x) {
            const QRgb p = row[x]; // premultiplied, as the material takes it
            if (qAlpha(p) == 0)
                continue;
            const auto r = uchar(qRed(p)), g = uchar(qGreen(p)), b = uchar(qBlue(p)), a = uchar(qAlpha(p));
            const float x0 = float(x), y0 = float(y), x1 = x0 + 1, y1 = y0 + 1;
            (v++)->set(x0, y0, r, g, b, a);
            (v++)->set(x1, y0, r, g, b, a);
            (v++)->set(x0, y1, r, g, b, a);
            (v++)->set(x1, y0, r, g, b, a);
            (v++)->set(x1, y1, r, g, b, a);
            (v++)->set(x0, y1, r, g, b, a);
        }
    }
    auto* node = new QSGGeometryNode;
    node->setGeometry(geometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    return node;
}

QSGImageNode* Image_node(QQuickWindow* window, QSGTexture* texture)
{
    QSGImageNode* node = window->createImageNode();
    node->setTexture(texture);
    node->setOwnsTexture(false);
    node->setFiltering(QSGTexture::Nearest);
    return node;
}

std::unique_ptr<QSGTexture> Texture_of(QQuickWindow* window, const QImage& image)
{
    if (image.isNull())
        return {};
    return std::unique_ptr<QSGTexture>(window->createTextureFromImage(image));
}

} // namespace

TStarFieldView::TStarFieldView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true); // the moved stars that fall outside the field
}

QObject* TStarFieldView::frame() const { return frame_.data(); }

void TStarFieldView::setFrame(QObject* frame)
{
    auto* f = qobject_cast<TFrame_ShipDelivery*>(frame);
    if (frame_ == f)
        return;
    frame_ = f;
    Q_EMIT frameChanged();
    update();
}

void TStarFieldView::setRevision(int revision)
{
    if (revision_ == revision)
        return;
    revision_ = revision;
    Q_EMIT revisionChanged();
    update();
}

QSGNode* TStarFieldView::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<TStarFieldNode*>(oldNode);
    const TLayers* layers = frame_ ? frame_->Compositor() : nullptr;
    if (!layers || !layers->Stars || !window()) {
        delete node;
        return nullptr;
    }
    if (node && node->serial != layers->serial) {
        delete node;
        node = nullptr;
    }
    if (!node) {
        node = new TStarFieldNode;
        node->serial = layers->serial;
        for (size_t i = 0; i < node->moves.size(); ++i)
            for (QSGTransformNode*& move : node->moves[i]) {
                move = new QSGTransformNode;
                move->appendChildNode(Star_node(*layers->Stars->StarLayers[i]->bitmap));
                node->appendChildNode(move);
            }
        node->bullets = new QSGNode;
        node->appendChildNode(node->bullets);
    }
    // Layer rows 0 .. H - v go to v .. H, the bottom strip of v rows to the top.
    for (size_t i = 0; i < node->moves.size(); ++i) {
        const QImage& bitmap = *layers->Stars->StarLayers[i]->bitmap;
        const double h = bitmap.height();
        const float sx = float(width() / bitmap.width()), sy = float(height() / h);
        const double v = std::clamp(double(layers->Stars->StarLayers[i]->vertical_position), 0.0, h);
        const double offsets[2] = {v, v - h};
        for (size_t k = 0; k < 2; ++k) {
            QMatrix4x4 m;
            m.translate(0, float(offsets[k]) * sy);
            m.scale(sx, sy);
            node->moves[i][k]->setMatrix(m);
        }
    }
    // The bullets, one node each, with the texture of their side's sprite (made with the
    // side's first bullet).
    const std::vector<TBulletPicture>& shown = frame_->Bullets_shown();
    const TShmupManager* game = frame_->Manager();
    const auto texture_for = [&](bool enemy) -> QSGTexture* {
        std::unique_ptr<QSGTexture>& texture = enemy ? node->bulletEnemy : node->bulletPlayer;
        if (!texture && game)
            texture = Texture_of(window(), game->sprites.value(QLatin1String(enemy ? Sprite_bullet_enemy : Sprite_bullet_player)));
        return texture.get();
    };
    const QImage& first = *layers->Stars->StarLayers[0]->bitmap;
    const double sx = width() / first.width(), sy = height() / first.height();
    QSGNode* child = node->bullets->firstChild();
    for (const TBulletPicture& bullet : shown) {
        QSGTexture* texture = texture_for(bullet.enemy);
        if (!texture)
            continue;
        if (!child) {
            child = Image_node(window(), texture);
            node->bullets->appendChildNode(child);
        }
        auto* image = static_cast<QSGImageNode*>(child);
        if (image->texture() != texture)
            image->setTexture(texture);
        const QRectF& r = bullet.rect;
        image->setRect(QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
        image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
        child = child->nextSibling();
    }
    // Nodes of bullets gone since the last frame.
    while (child) {
        QSGNode* next = child->nextSibling();
        node->bullets->removeChildNode(child);
        delete child;
        child = next;
    }
    return node;
}
