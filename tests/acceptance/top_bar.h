// Reading the game's top bar from the screen: the same toolkit draws the expected text in a
// window of the test's own (ReferenceBar.qml), away from the game window, and the two
// drawings are compared pixel by pixel.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdlib>
#include <memory>

class TReferenceBar {
public:
    // Shows the reference window at the screen's top-left corner; false when it cannot.
    bool Show(const QString& qmlFile)
    {
        view_ = std::make_unique<QQuickView>();
        view_->setFlags(Qt::FramelessWindowHint | Qt::Window);
        view_->setTitle(QStringLiteral("robot reference"));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->setSource(QUrl::fromLocalFile(qmlFile));
        if (view_->status() != QQuickView::Ready)
            return false;
        view_->setGeometry(0, 0, 130, 49);
        view_->show();
        return QTest::qWaitForWindowExposed(view_.get());
    }
    void Hide() { view_.reset(); }

    // The bar as it looks with this text.
    QImage Drawing(const QString& text)
    {
        view_->rootObject()->setProperty("text", text);
        QTest::qWait(100);
        return view_->grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    // Pixels of the top bar's text area that differ clearly from the drawing.
    static int Difference(const QImage& shot, const QImage& drawing)
    {
        int differ = 0;
        for (int y = 0; y < drawing.height(); ++y)
            for (int x = 0; x < drawing.width(); ++x) {
                const QRgb a = shot.pixel(x, y), b = drawing.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 || std::abs(qBlue(a) - qBlue(b)) > 48)
                    ++differ;
            }
        return differ;
    }

private:
    std::unique_ptr<QQuickView> view_;
};
