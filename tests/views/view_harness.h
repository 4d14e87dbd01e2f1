// Loads the game's main window for view tests: the real QML module, the real main window
// object, and a record of every warning the views print.
#pragma once

#include "app/MainUnit.h"
#include "app/startup.h"
#include "jobs/game_image_provider.h"
#include "screens/lounge_circles.h"
#include "screens/Frame_Chat.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(StarfreightPlugin)
Q_IMPORT_QML_PLUGIN(Starfreight_CorePlugin)

// The software GL driver is unloaded when the window goes and keeps a few bytes until the
// process ends; once unloaded, the leak checker can no longer tell they are the driver's
// (and not ours). View tests keep every library loaded to the end, so that the checker's list
// of system libraries applies and any leak it reports is really the game's.
extern "C" int dlclose(void*)
{
    return 0;
}

void Starfreight_init_assets_resource();

namespace view_harness {

inline QStringList& Warnings()
{
    static QStringList list;
    return list;
}

inline void Collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        Warnings() << message;
    fprintf(stderr, "%s\n", qPrintable(message));
}

// Every item below root in the visual tree (popups such as the drawers included, since they
// live in the window's overlay).
inline void Collect_items(QQuickItem* root, QList<QQuickItem*>& out)
{
    out << root;
    for (QQuickItem* child : root->childItems())
        Collect_items(child, out);
}

// Finds a view item by its object name (the control names of the layouts), below a root item;
// a visible one is preferred.
inline QQuickItem* Find(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> all;
    Collect_items(root, all);
    QQuickItem* hidden = nullptr;
    for (QQuickItem* item : std::as_const(all)) {
        if (item->objectName() != name)
            continue;
        if (item->isVisible())
            return item;
        if (!hidden)
            hidden = item;
    }
    return hidden;
}

inline QQuickItem* Find(QQuickWindow* window, const QString& name)
{
    return Find(window->contentItem(), name);
}

// As Find, with a warning naming the item when there is none (the test's next step fails on it).
inline QQuickItem* Must_find(QQuickWindow* window, const QString& name)
{
    QQuickItem* item = Find(window, name);
    if (!item)
        qWarning("no item %s", qPrintable(name));
    return item;
}

// The Accept button of the job board's card in the given row, from the top; none past the last.
inline QQuickItem* Card_accept(QQuickWindow* window, int row)
{
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    QList<QQuickItem*> accepts;
    for (QQuickItem* i : std::as_const(all))
        if (i->objectName() == QLatin1String("Accept") && i->isVisible())
            accepts << i;
    std::sort(accepts.begin(), accepts.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
    return row < accepts.size() ? accepts[row] : nullptr;
}

inline int Count(QQuickWindow* window, const QString& name)
{
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    return int(std::count_if(all.begin(), all.end(), [&](QQuickItem* i) { return i->objectName() == name; }));
}

inline void Save_grab(QQuickWindow* window, const QString& name)
{
    QDir().mkpath(QStringLiteral(STARFREIGHT_GRAB_DIR));
    window->grabWindow().save(QStringLiteral(STARFREIGHT_GRAB_DIR "/") + name + QStringLiteral(".png"));
}

// A point of the item that a person can see and press: on its middle row, as near its centre
// as no player's circle covers it (circles may stand over the lounge's bars).
inline QPoint Visible_point(QQuickWindow* window, QQuickItem* item)
{
    QList<QQuickItem*> all;
    Collect_items(window->contentItem(), all);
    QList<QRectF> circles;
    for (QQuickItem* i : std::as_const(all))
        if (i->isVisible() && i->objectName().startsWith(QLatin1String("avatar")))
            circles << QRectF(i->mapToScene(QPointF(0, 0)), i->size());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (int d = 0; d <= item->width() / 2; d += 4)
        for (int side : {1, -1}) {
            const QPointF p = centre + QPointF(side * d, 0);
            if (std::none_of(circles.begin(), circles.end(), [&](const QRectF& r) { return r.adjusted(-2, -2, 2, 2).contains(p); }))
                return p.toPoint();
        }
    return centre.toPoint();
}

// Whether the named drawer ("MultiView_jobs", "MultiView_chat") has slid all the way out. A
// drawer the player closes drops the form's flag at once and then slides out; until it has gone,
// its dimmed backdrop over the whole window takes any press, so the player's next swipe from the
// other edge would move the closing drawer instead. How long the slide takes depends on the
// machine's load: wait for this, never for a fixed time.
inline bool Slid_out(QQuickWindow* window, const char* drawer)
{
    const QObject* found = window->findChild<QObject*>(QString::fromLatin1(drawer));
    return found && !found->property("visible").toBool();
}

// A drag with the mouse, in small steps as a hand would make it.
inline void Mouse_drag(QQuickWindow* window, QPoint from, QPoint to, int steps = 12)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        QTest::mouseMove(window, p, 16);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to, 16);
}

inline void Touch_drag(QQuickWindow* window, QPointingDevice* device, QPoint from, QPoint to, int steps = 12)
{
    QTest::touchEvent(window, device).press(0, from, window);
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(16);
        QTest::touchEvent(window, device).move(0, from + (to - from) * i / steps, window);
    }
    QTest::touchEvent(window, device).release(0, to, window);
}

// The game's main window as the program makes it, in a working folder of its own: the main
// window object, the QML engine with the game's module, and the window itself, shown.
class TGameWindow {
public:
    QTemporaryDir work;
    TMainForm* form = nullptr;
    QQmlApplicationEngine* engine = nullptr;
    QQuickWindow* window = nullptr;

    // Makes and shows the window; false (with a warning) when it cannot be shown.
    bool Open()
    {
        qInstallMessageHandler(Collect);
        Starfreight_init_assets_resource();
        Choose_render_loop();
        if (!work.isValid() || !QDir::setCurrent(work.path()))
            return false;
        form = new TMainForm();
        MainForm = form;
        form->FormCreate(320, 600);
        engine = new QQmlApplicationEngine();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        Install_game_image_provider(engine);
        Install_lounge_image_provider(engine);
        engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/app/MainUnit.qml")));
        if (engine->rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window || !QTest::qWaitForWindowExposed(window))
            return false;
        // The first show runs the start sequence; the chat frame is its last visible step.
        return QTest::qWaitFor([] { return FrameChat != nullptr; });
    }

    // Closes the window the way the program does and releases everything.
    void Close()
    {
        if (form)
            form->FormDestroy();
        delete engine;
        engine = nullptr;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete form;
        form = nullptr;
        MainForm = nullptr;
        // No worker thread of the shared pool outlives the test.
        QThreadPool::globalInstance()->waitForDone();
    }
};

} // namespace view_harness
