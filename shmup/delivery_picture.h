// The delivery game's pictures as the view draws them: a sprite or the planet's texture, taken
// from the delivery frame by key, and the star field with the bullets under them.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQuick3D/QQuick3DTextureData>
#include <QtQml/qqmlregistration.h>

class TFrame_ShipDelivery;

class TDeliveryPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeliveryPicture)
    Q_PROPERTY(QObject* frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    explicit TDeliveryPicture(QQuickItem* parent = nullptr);

    QObject* frame() const;
    void setFrame(QObject* frame);
    QString key() const { return key_; }
    void setKey(const QString& key);
    int revision() const { return revision_; }
    void setRevision(int revision);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void frameChanged();
    void keyChanged();
    void revisionChanged();

protected:
    // Runs while the UI thread waits: takes the picture that paint() (on the render thread,
    // later) draws, so the painting never reads the game while it changes.
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QPointer<TFrame_ShipDelivery> frame_;
    QString key_;
    int revision_ = 0;
    QImage picture_;
};

// The texture of the planet's sphere: the frame's current planet picture, uploaded again when
// its revision changes.
class TPlanetTexture : public QQuick3DTextureData {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlanetTexture)
    Q_PROPERTY(QObject* frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    explicit TPlanetTexture(QQuick3DObject* parent = nullptr);

    QObject* frame() const;
    void setFrame(QObject* frame);
    int revision() const { return revision_; }
    void setRevision(int revision);

Q_SIGNALS:
    void frameChanged();
    void revisionChanged();

private:
    void Upload();
    QPointer<TFrame_ShipDelivery> frame_;
    int revision_ = -1;
};

// The star field and the bullets under the game's pictures, drawn by the scene graph: each star
// layer's stars are taken once from its bitmap as one-pixel squares, drawn twice, moved by the
// layer's scroll offset (the bottom strip wrapping round to the top), and each bullet shown is
// its sprite's texture at its place. A tick changes only where things are drawn; no picture is
// painted or uploaded again.
class TStarFieldView : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StarField)
    Q_PROPERTY(QObject* frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    explicit TStarFieldView(QQuickItem* parent = nullptr);

    QObject* frame() const;
    void setFrame(QObject* frame);
    int revision() const { return revision_; }
    void setRevision(int revision);

Q_SIGNALS:
    void frameChanged();
    void revisionChanged();

protected:
    // Runs while the UI thread waits: reads the scroll offsets and the bullets shown.
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    QPointer<TFrame_ShipDelivery> frame_;
    int revision_ = 0;
};
