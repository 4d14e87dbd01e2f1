// The program body.
#include "app/MainUnit.h"
#include "app/startup.h"
#include "jobs/game_image_provider.h"
#include "screens/lounge_circles.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(StarfreightPlugin)
Q_IMPORT_QML_PLUGIN(Starfreight_CorePlugin)

void Starfreight_init_assets_resource();

int main(int argc, char* argv[])
{
    Starfreight_init_assets_resource();
    Choose_render_loop();
    int result = 0;
    {
        // The connection needs the application object for its network events, so the modules
        // start right after it is made (and stop before it goes).
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("Starfreight"));
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        Module_startup();

        TMainForm form;
        MainForm = &form;
        form.FormCreate(320, 600);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        Install_game_image_provider(&engine);
        Install_lounge_image_provider(&engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/app/MainUnit.qml")));
        if (engine.rootObjects().isEmpty()) {
            std::fprintf(stderr, "starfreight: the main window could not be loaded\n");
            result = 1;
        } else {
            result = app.exec();
        }
        form.FormDestroy();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainForm = nullptr;
        Module_shutdown();
    }
    return result;
}
