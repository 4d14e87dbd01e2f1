// Reading text contrast off a grab of the window: WCAG relative luminance and contrast ratio,
// and the contrast of the words a text item draws against what lies right behind them.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>

namespace contrast {

inline double Luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double Ratio(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in an area of a grab: the background is the area's most
// common colour, the text the pixel furthest from it (a glyph's solid core).
inline double Text_contrast(const QImage& shot, const QRect& area, QRgb* background = nullptr, QRgb* ink = nullptr)
{
    std::map<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    if (counts.empty())
        return 0;
    const QRgb bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    QRgb best = bg;
    double most = 1;
    for (const auto& [c, n] : counts) {
        const double k = Ratio(c, bg);
        if (k > most) {
            most = k;
            best = c;
        }
    }
    if (background)
        *background = bg;
    if (ink)
        *ink = best;
    return most;
}

inline bool Is_text(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// The words an item shows: the item itself when it is a text with words, else the first
// visible text with words below it (a button's label, an empty field's placeholder).
inline QQuickItem* Words_of(QQuickItem* item)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (Is_text(item) && !item->property("text").toString().isEmpty())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = Words_of(child))
            return found;
    return nullptr;
}

// Where a text item's words are painted, in scene coordinates: its content box placed by its
// alignment and padding inside the item, with a pixel of room around it.
inline QRect Words_area(QQuickItem* text)
{
    const double w = text->width(), h = text->height();
    const double cw = std::min(w, text->property("contentWidth").toDouble());
    const double ch = std::min(h, text->property("contentHeight").toDouble());
    const double left = text->property("leftPadding").toDouble(), right = text->property("rightPadding").toDouble();
    const double top = text->property("topPadding").toDouble(), bottom = text->property("bottomPadding").toDouble();
    const int h_align = text->property("effectiveHorizontalAlignment").toInt();
    const int v_align = text->property("verticalAlignment").toInt();
    double x = left;
    if (h_align & Qt::AlignRight)
        x = w - right - cw;
    else if (h_align & Qt::AlignHCenter)
        x = left + (w - left - right - cw) / 2;
    double y = top;
    if (v_align & Qt::AlignBottom)
        y = h - bottom - ch;
    else if (v_align & Qt::AlignVCenter)
        y = top + (h - top - bottom - ch) / 2;
    x = std::clamp(x, 0.0, std::max(0.0, w - cw));
    y = std::clamp(y, 0.0, std::max(0.0, h - ch));
    return QRectF(text->mapToScene(QPointF(x, y)), QSizeF(cw, ch)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// The contrast of the words an item shows (see Words_of) in a grab of its window; the words
// of a box are read inside the box only. 0 when it shows none.
inline double Words_contrast(const QImage& shot, QQuickItem* item, QRgb* background = nullptr, QRgb* ink = nullptr)
{
    QQuickItem* words = Words_of(item);
    if (!words)
        return 0;
    QRect area = Words_area(words);
    if (area.width() <= 2 || area.height() <= 2) // an edit that tells no content box: all of it
        area = words->mapRectToScene(QRectF(0, 0, words->width(), words->height())).toAlignedRect();
    if (words != item)
        area &= item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    return Text_contrast(shot, area, background, ink);
}

} // namespace contrast
