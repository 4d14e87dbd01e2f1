/*
 * Composes a scrolling star field with the bullets on top into one picture. Moving the stars marks
 * the compositor as out of date; the next push clears the buffer, has the stars draw themselves,
 * lays the bullets over them and copies the result out. The global Layers must point at the
 * compositor before a star field is built, since the star layers look up their bitmaps there and
 * draw through its open buffer painter.
 */
#include "shmup/game_shmup_layers.h"

#include "base/game_errors.h"
#include "base/game_random.h"

#include <atomic>
#include <cstring>

TLayers* Layers = nullptr;

namespace {

constexpr QImage::Format Layer_format = QImage::Format_ARGB32_Premultiplied;
constexpr size_t Bullet_pictures_room = 256;
std::atomic<std::uint64_t> compositors_made{0};

QString Star_layer_name(int layerIndex)
{
    return QStringLiteral("stars") + QString::number(layerIndex);
}

QImage Make_bitmap(int width, int height, QRgb fill)
{
    QImage image(width, height, Layer_format);
    if (image.isNull())
        throw TGameError(QStringLiteral("Cannot make a %1 by %2 layer bitmap").arg(width).arg(height));
    // A new QImage holds uninitialised pixels, so the fill is what makes a layer start transparent
    // and the buffer opaque black.
    image.fill(fill);
    return image;
}

void Open_painter(QPainter& painter, QImage& image)
{
    if (!painter.begin(&image))
        throw TGameError(QStringLiteral("Cannot paint on a layer bitmap"));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

// ---- Compositor ----------------------------------------------------------------------------

TLayers::TLayers(int offsetY, int screenWidth, int screenHeight) : serial(++compositors_made)
{
    if (screenWidth <= 0 || screenHeight <= 0)
        throw TGameError(QStringLiteral("The screen size is not known"));
    ScreenRect = QRect(0, offsetY, screenWidth, screenHeight);
    for (int i = 1; i <= 3; ++i)
        dict.emplace(Star_layer_name(i), std::make_unique<QImage>(Make_bitmap(screenWidth, screenHeight, 0)));
    auto bullets = std::make_unique<QImage>(Make_bitmap(screenWidth, screenHeight, 0));
    // Moving the unique_ptr into the map leaves the QImage where it is, so this pointer stays
    // valid as long as the map entry does.
    bullets_ = bullets.get();
    dict.emplace(QStringLiteral("bullets"), std::move(bullets));
    buffer = Make_bitmap(screenWidth, screenHeight, 0xFF000000u);
    painted_bullets.reserve(Bullet_pictures_room);
    Open_painter(bulletPainter_, *bullets_);
    Open_painter(bufferPainter_, buffer);
}

TLayers::~TLayers()
{
    // A compositor that is no longer the current one must not clear the pointer to its successor.
    if (Layers == this)
        Layers = nullptr;
}

QImage* TLayers::Layer(const QString& name) const
{
    const auto it = dict.find(name);
    return it == dict.end() ? nullptr : it->second.get();
}

void TLayers::Clear_buffer()
{
    bufferPainter_.setOpacity(1.0);
    // Source mode overwrites the old picture instead of blending with it; SourceOver is put back
    // because the layers drawn next are mostly transparent.
    bufferPainter_.setCompositionMode(QPainter::CompositionMode_Source);
    bufferPainter_.fillRect(buffer.rect(), QColor::fromRgba(0xFF000000u));
    bufferPainter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TLayers::Draw_layer(const QString& name, double opacity)
{
    const QImage* layer = Layer(name);
    if (!layer)
        return;
    bufferPainter_.setOpacity(opacity);
    // Source and target are the same rectangle, so the pixels are neither shifted nor scaled.
    bufferPainter_.drawImage(ScreenRect, *layer, ScreenRect);
    bufferPainter_.setOpacity(1.0);
}

void TLayers::Push_all(QImage& target)
{
    if (!invalidated)
        return;
    invalidated = false;
    Clear_buffer();
    if (Stars)
        Stars->Push_all_to_buffer();
    Draw_layer(QStringLiteral("bullets"), 1.0);

    // The whole picture, copied into the target's own pixels.
    if (target.size() != buffer.size() || target.format() != buffer.format())
        target = QImage(buffer.size(), buffer.format());
    const qsizetype rowBytes = qsizetype(buffer.width()) * 4;
    // bits() detaches a shared image first, so a shallow copy of the target taken earlier keeps
    // its old picture.
    uchar* dst = target.bits();
    const uchar* src = buffer.constBits();
    if (target.bytesPerLine() == buffer.bytesPerLine()) {
        std::memcpy(dst, src, size_t(buffer.sizeInBytes()));
    } else {
        // Row lengths in bytes differ here, so each row is copied alone and only its pixels, 4
        // bytes each.
        for (int y = 0; y < buffer.height(); ++y)
            std::memcpy(dst + y * target.bytesPerLine(), src + y * buffer.bytesPerLine(), size_t(rowBytes));
    }
}

// ---- Star field ----------------------------------------------------------------------------

TStarLayer::TStarLayer(int aLayerIndex, int aSpeed, int aDensity, QRgb starColor, const QSizeF& aViewport)
    : scroll_speed(aSpeed), layer_index(aLayerIndex)
{
    if (!Layers)
        throw TGameError(QStringLiteral("The star field needs its compositor"));
    bitmap = Layers->Layer(Star_layer_name(aLayerIndex));
    if (!bitmap)
        throw TGameError(QStringLiteral("Missing layer: ") + Star_layer_name(aLayerIndex));
    const int w = qRound(aViewport.width());
    const int h = qRound(aViewport.height());
    bitmap->fill(0u);
    for (int i = 0; i < aDensity; ++i) {
        // Two stars may land on the same pixel, so aDensity is an upper limit.
        const int x = Random_int(w);
        const int y = Random_int(h);
        // A viewport larger than the screen would put stars outside the bitmap: those are
        // left out.
        if (x < bitmap->width() && y < bitmap->height())
            bitmap->setPixel(x, y, starColor);
    }
}

TStars::TStars(const QSizeF& aViewport)
{
    if (!Layers)
        throw TGameError(QStringLiteral("The star field needs its compositor"));
    for (size_t i = 0; i < StarLayers.size(); ++i) {
        const TStarLayerDefinition& d = Star_layer_definitions[i];
        StarLayers[i] = std::make_unique<TStarLayer>(int(i) + 1, d.speed, d.density, d.color, aViewport);
    }
}

void TStars::Move()
{
    if (!Layers)
        return;
    const int h = Layers->Screen_height();
    for (auto& layer : StarLayers) {
        layer->vertical_position += layer->scroll_speed;
        // The offset may rest at h, which draws the same as 0. With h = 600 and speed 3, 599
        // becomes 602 and wraps to 2. One subtraction is enough while the speed does not exceed h.
        if (layer->vertical_position > h)
            layer->vertical_position -= h;
    }
    Layers->Invalidate();
}

void TStars::Push_all_to_buffer()
{
    if (!Layers)
        return;
    QPainter& painter = Layers->Buffer_painter();
    painter.setOpacity(1.0);
    // Layers 1 to 3 are blended in order, so the faster stars cover the slower ones.
    for (auto& layer : StarLayers) {
        const QImage& image = *layer->bitmap;
        const int w = image.width();
        const int h = image.height();
        const int v = layer->vertical_position;
        // Rows 0 .. h - v go down to rows v .. h; the bottom strip wraps round to the top.
        if (h - v > 0)
            painter.drawImage(QPoint(0, v), image, QRect(0, 0, w, h - v));
        // With h = 600 and v = 2, rows 0 to 597 went to 2 to 599, and rows 598 and 599 fill rows 0
        // and 1. At v = h this blit alone draws the whole layer.
        if (v > 0)
            painter.drawImage(QPoint(0, 0), image, QRect(0, h - v, w, v));
    }
}
