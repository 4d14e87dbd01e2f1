// The window's zoom: the whole window (every screen, drawer and box) drawn at 1x to 2x of its
// 320 by 600 layout. The player steps it with Ctrl+= / Ctrl+- and puts it back with Ctrl+0;
// the choice is kept in settings.ini ([View] Zoom) and comes back at the next start.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// The zoom steps, smallest first.
const QList<double>& Zoom_steps();

// The stored text of a zoom as a factor; anything that is not one of the steps reads as 1.
double Parse_zoom(const QString& text);

class TWindowZoom : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowZoom)
    QML_SINGLETON
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged)
public:
    // Starts at the zoom kept in the settings.
    explicit TWindowZoom(QObject* parent = nullptr);

    double factor() const { return factor_; }

    // One step up or down (no further than the ends), or back to 1x; each change is kept.
    Q_INVOKABLE void Zoom_in();
    Q_INVOKABLE void Zoom_out();
    Q_INVOKABLE void Zoom_reset();

Q_SIGNALS:
    void factorChanged();

private:
    void Set_factor(double factor);

    double factor_ = 1.0;
};
