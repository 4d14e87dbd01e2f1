// The delivery game's background: a star field of three parallax layers scrolling down, with
// the bullets of both sides on a layer above, composed once per tick into one picture.
//
// Every bitmap is made once, at creation, in Format_ARGB32_Premultiplied; a tick moves,
// blits and copies without allocating. The buffer and the bullets layer are painted through
// painters that stay open for the compositor's lifetime, so their pixels change in place:
// take QImage::copy() for a snapshot, never a shallow copy.
#pragma once

#include "base/game_functions.h"
#include "shmup/game_shmup.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <array>
#include <map>
#include <memory>

class TStars;

class TLayers {
public:
    // Screen-sized bitmaps: "stars1", "stars2", "stars3", "bullets", then the buffer. The sizes
    // are the main window's; raises "The screen size is not known" while they are unset.
    explicit TLayers(int offsetY, int screenWidth = ScreenWidth, int screenHeight = ScreenHeight);
    ~TLayers();
    TLayers(const TLayers&) = delete;
    TLayers& operator=(const TLayers&) = delete;

    std::map<QString, std::unique_ptr<QImage>> dict; // the named layers, owned
    QImage buffer;                                   // the composed picture
    QRect ScreenRect;                                // (0, offsetY) and the screen's size
    bool invalidated = false;
    std::unique_ptr<TStars> Stars; // set by the creator after construction
    // The bullets the bullets layer holds, as the stages last painted them (room for a busy
    // ambush is made at creation). The layer is transparent everywhere else, as long as only
    // the stages paint into it.
    std::vector<TBulletPicture> painted_bullets;
    // Tells this compositor from any other made in the process (a view keeps the textures it
    // made from one compositor's bitmaps until another one comes).
    const std::uint64_t serial;

    void Invalidate() { invalidated = true; }
    // The named layer, or none.
    QImage* Layer(const QString& name) const;
    QImage& Access_bullet_layer() { return *bullets_; }
    // The open painters of the bullets layer and of the buffer.
    QPainter& Bullet_painter() { return bulletPainter_; }
    QPainter& Buffer_painter() { return bufferPainter_; }
    // Screen height: ScreenRect's bottom minus its top.
    int Screen_height() const { return ScreenRect.height(); }

    // Composes the picture when something invalidated it and copies it into target (which
    // keeps its last picture otherwise). The target is made screen-sized on first use and
    // reused from then on.
    void Push_all(QImage& target);

private:
    void Clear_buffer();
    void Draw_layer(const QString& name, double opacity);

    QImage* bullets_ = nullptr;
    // Declared after the bitmaps: closed before they go.
    QPainter bulletPainter_;
    QPainter bufferPainter_;
};

// The compositor in use; none outside a delivery game.
extern TLayers* Layers;

class TStarLayer {
public:
    // Plots aDensity one-pixel stars of starColor at random places within the viewport's size
    // into the compositor's bitmap "stars" + aLayerIndex (cleared first).
    TStarLayer(int aLayerIndex, int aSpeed, int aDensity, QRgb starColor, const QSizeF& aViewport);

    int vertical_position = 0; // scroll offset in pixels
    int scroll_speed = 0;      // pixels per tick
    int layer_index = 0;
    QImage* bitmap = nullptr; // the compositor's layer bitmap (not owned)
};

struct TStarLayerDefinition {
    int speed;
    int density;
    QRgb color;
};
// The shipped star field: layer 1 slow grey, 2 light grey, 3 fast white.
inline constexpr std::array<TStarLayerDefinition, 3> Star_layer_definitions = {{
    {1, 200, 0xFF808080u},
    {2, 150, 0xFFD3D3D3u},
    {3, 100, 0xFFFFFFFFu},
}};

class TStars {
public:
    // Needs Layers to exist; raises "The star field needs its compositor" otherwise.
    explicit TStars(const QSizeF& aViewport);

    std::array<std::unique_ptr<TStarLayer>, 3> StarLayers; // layers 1, 2, 3

    // Scrolls every layer and invalidates the compositor.
    void Move();
    // Draws the three layers onto the compositor's buffer, two blits each.
    void Push_all_to_buffer();
};
