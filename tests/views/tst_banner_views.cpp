// The delivery game's stage banner stays readable over every planet picture of the game: the
// letters stand out from the pixels right around them by a contrast of at least 4.5 to 1.
#include "view_harness.h"

#include "base/error_report.h"
#include "base/game_functions.h"
#include "base/game_random.h"
#include "jobs/Frame_Jobs.h"
#include "shmup/Frame_ShipDelivery2.h"
#include "shmup/game_locations.h"
#include "shmup/game_shmup.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickView>
#include <QSignalSpy>

#include <cmath>

using namespace view_harness;

namespace {

// Relative luminance of a colour (sRGB channels linearised, then weighted).
double Luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Mean luminance of a picture, from a sample of its pixels.
double Mean_luminance(const QImage& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8) {
            sum += Luminance(image.pixelColor(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace

class TestBannerViews : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    QPointer<TFrame_ShipDelivery> frame_;
    QPointer<QQuickView> view_;
    TJob job_;
    QQuickItem* backdrop_ = nullptr; // the picture (or plain black) behind the banner
    QList<QPoint> glyphs_;           // the letters' pixels, found over black
    QList<QPoint> around_;           // the pixels right around them
    QString palest_;

    // A backdrop over the game's whole scene and under the banner.
    void Set_backdrop(const QString& qml)
    {
        delete backdrop_;
        backdrop_ = nullptr;
        QQmlComponent component(view_->engine());
        component.setData(qml.toUtf8(), QUrl());
        auto* item = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(Find(view_->rootObject(), QStringLiteral("MainViewport2D")));
        item->setZ(1000);
        backdrop_ = item;
    }
    QImage Shot()
    {
        QTest::qWait(30);
        return view_->grabWindow();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qInstallMessageHandler(Collect);
        Choose_render_loop();
        Set_random_seed(20261216);
        Starfreight_init_assets_resource();
        QVERIFY(QDir::setCurrent(work_.path()));
        AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
        Load_solar_system();
        job_.ID = 7;
        job_.reward.value = 100;
        AcceptedJob = &job_;
        TFrame_ShipDelivery::Set_journey_maker(
            [] { return std::make_unique<TJourney>(QStringList{QStringLiteral("Varuna"), QStringLiteral("Luna")}); });
        frame_ = new TFrame_ShipDelivery();
        QSignalSpy finished(frame_.data(), &TFrame_ShipDelivery::loadingFinished);
        view_ = new QQuickView();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setInitialProperties({{QStringLiteral("frame"), QVariant::fromValue<QObject*>(frame_.data())}});
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(320, 600);
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/shmup/Frame_ShipDelivery2.qml")));
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(Warnings().join('\n')));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_));
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        frame_->Timer.stop();
        frame_->TimerTimer(); // the first stage's banner, fully shown
        QVERIFY(frame_->stageText().startsWith(QLatin1String("STAGE 1/")));
        QCOMPARE(frame_->locationText(), QStringLiteral("Varuna -> Luna"));
        QCOMPARE(frame_->bannerOpacity(), 1.0);

        // Over plain black, the letters are the banner's palest pixels (their fully covered ones); the pixels 2 to 3 away
        // from them that are not part of a letter's soft edge are those "right around" them.
        Set_backdrop(QStringLiteral("import QtQuick\nRectangle { width: 320; height: 600; color: \"black\" }"));
        const QImage black = Shot();
        QRect area;
        for (const char* name : {"Label_stage", "Label_location"}) {
            QQuickItem* label = Find(view_->rootObject(), QLatin1String(name));
            QVERIFY(label && label->isVisible());
            area |= label->mapRectToScene(label->boundingRect()).toAlignedRect();
        }
        area &= QRect(0, 0, black.width(), black.height());
        const QColor text = Find(view_->rootObject(), QStringLiteral("Label_stage"))->property("color").value<QColor>();
        const QRect whole(0, 0, black.width(), black.height());
        QList<bool> glyph(qsizetype(black.width()) * black.height(), false);
        const auto is_glyph = [&](int x, int y) { return whole.contains(x, y) && glyph[qsizetype(y) * black.width() + x]; };
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (Luminance(black.pixelColor(x, y)) >= 0.95 * Luminance(text)) {
                    glyphs_ << QPoint(x, y);
                    glyph[qsizetype(y) * black.width() + x] = true;
                }
        QVERIFY2(glyphs_.size() > 300, qPrintable(QString::number(glyphs_.size())));
        for (int y = area.top() - 3; y <= area.bottom() + 3; ++y)
            for (int x = area.left() - 3; x <= area.right() + 3; ++x) {
                if (!whole.contains(x, y) || is_glyph(x, y)
                    || Luminance(black.pixelColor(x, y)) > 0.02)
                    continue;
                int nearest = 99;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx)
                        if (is_glyph(x + dx, y + dy))
                            nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                if (nearest >= 2 && nearest <= 3)
                    around_ << QPoint(x, y);
            }
        QVERIFY2(around_.size() > 300, qPrintable(QString::number(around_.size())));
    }
    void cleanupTestCase()
    {
        delete backdrop_;
        delete view_.data(); // the view goes before the frame it shows
        delete frame_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        TFrame_ShipDelivery::Set_journey_maker({});
        QTRY_COMPARE(TFrame_ShipDelivery::Loading_tasks_running(), 0);
        AcceptedJob = nullptr;
        Free_solar_system();
        QCOMPARE(ErrorReport()->count(), 0);
        QVERIFY2(Warnings().isEmpty(), qPrintable(Warnings().join(QLatin1Char('\n'))));
    }

    void bannerContrast_data()
    {
        QTest::addColumn<QString>("picture");
        // Every picture of the planets' folder, read as the game reads it, then kept as a
        // plain file for the backdrop to show.
        QStringList names = QDir(QDir(AssetsPath).filePath(QStringLiteral("planets"))).entryList(QDir::Files);
        names.sort();
        QVERIFY2(names.size() >= 10, qPrintable(names.join(QLatin1Char(' '))));
        double palest = -1;
        for (const QString& name : std::as_const(names)) {
            const QImage image = Load_bitmap_asset(QStringLiteral("planets\\") + name, ikJPEG);
            QVERIFY(!image.isNull());
            const QString p = QDir(work_.path()).filePath(name + QStringLiteral(".png"));
            QVERIFY(image.save(p));
            QTest::newRow(qPrintable(name)) << p;
            const double l = Mean_luminance(image);
            if (l > palest) {
                palest = l;
                palest_ = p;
            }
        }
    }
    // The picture stretched over the view, in five positions, so that every band of it passes
    // under the banner; the letters against the lightest pixel around them.
    void bannerContrast()
    {
        QFETCH(QString, picture);
        const double text = Luminance(Find(view_->rootObject(), QStringLiteral("Label_stage"))->property("color").value<QColor>());
        for (int offset : {-240, -120, 0, 120, 240}) {
            // Black where the shifted picture leaves the view uncovered.
            Set_backdrop(QStringLiteral("import QtQuick\nRectangle { width: 320; height: 600; color: \"black\"\n"
                                        "Image { objectName: \"Backdrop\"; y: %1; width: 320; height: 600; fillMode: Image.Stretch; source: \"%2\" } }")
                             .arg(offset)
                             .arg(QUrl::fromLocalFile(picture).toString()));
            QQuickItem* image = Find(backdrop_, QStringLiteral("Backdrop"));
            QVERIFY(image);
            QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
            const QImage shot = Shot();
            if (picture == palest_ && offset == 0) {
                QDir().mkpath(QStringLiteral(STARFREIGHT_GRAB_DIR));
                QVERIFY(shot.save(QStringLiteral(STARFREIGHT_GRAB_DIR "/delivery-banner-palest.png")));
            }
            double lightest = 0;
            for (const QPoint& p : std::as_const(around_))
                lightest = std::max(lightest, Luminance(shot.pixelColor(p)));
            double dimmest_letter = 1;
            for (const QPoint& p : std::as_const(glyphs_))
                dimmest_letter = std::min(dimmest_letter, Luminance(shot.pixelColor(p)));
            const double contrast = Contrast(text, lightest);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("offset %1: %2 : 1").arg(offset).arg(contrast, 0, 'f', 2)));
            // The letters themselves are drawn in their colour over the picture too.
            QVERIFY2(Contrast(dimmest_letter, lightest) >= 4.5, qPrintable(QStringLiteral("offset %1: letters down to %2, around up to %3").arg(offset).arg(dimmest_letter).arg(lightest)));
        }
    }
};

QTEST_MAIN(TestBannerViews)
#include "tst_banner_views.moc"
