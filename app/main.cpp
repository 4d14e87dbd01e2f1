// The program body.
#include "app/MainUnit.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "jobs/game_image_provider.h"
#include "net/Sockets_Client.h"
#include "screens/Frame_Profile.h"
#include "screens/lounge_circles.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// The plugins are linked statically, so they have to be named here for the linker to keep them and
// their QML types.
Q_IMPORT_QML_PLUGIN(StarfreightPlugin)
Q_IMPORT_QML_PLUGIN(Starfreight_CorePlugin)

void Starfreight_init_assets_resource();

namespace {

void Print_error(const QString& what)
{
    std::fprintf(stderr, "starfreight: %s\nTry 'starfreight --help'.\n", qPrintable(what));
}

// --help, --version and a bad value of the game's own options answer before anything needs a
// display. Returns the exit code, or -1 to go on.
int Answered_early(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // This pass runs without an application object, on the raw arguments, which can still include
    // Qt's own options.
    const TCommandLine line = Parse_command_line(arguments, TParseStage::BeforeQt);
    switch (line.outcome) {
    case TCommandLineOutcome::Help:
    case TCommandLineOutcome::Version:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLineOutcome::Error:
        Print_error(line.text);
        return 2;
    case TCommandLineOutcome::Run:
        break;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int early = Answered_early(argc, argv); early >= 0)
        return early;
    Starfreight_init_assets_resource();
    // Comes before any window exists, because Qt reads the render loop setting once, when it sets
    // up the scene graph.
    Choose_render_loop();
    int result = 0;
    {
        // The connection needs the application object for its network events, so the modules
        // start right after it is made (and stop before it goes).
        QGuiApplication app(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("Starfreight"));
        QGuiApplication::setApplicationVersion(QStringLiteral(STARFREIGHT_VERSION));
        QGuiApplication::setDesktopFileName(QStringLiteral("starfreight"));
        // The desktop theme's icon is preferred; the bundled picture is the fallback when the
        // theme has none.
        QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("starfreight"), QIcon(QStringLiteral(":/icons/starfreight.png"))));
        // Qt has taken its own options (-platform and the like) out of the arguments by now.
        const TCommandLine line = Parse_command_line(QCoreApplication::arguments());
        if (line.outcome == TCommandLineOutcome::Error) {
            Print_error(line.text);
            return 2;
        }
        const TDataFolder folder = Choose_data_folder(
            line.options, QCoreApplication::applicationDirPath(), QStringLiteral(STARFREIGHT_BUILD_FOLDER),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::currentPath());
        QString error;
        // A folder that cannot be entered ends the program with 1 before any module has started,
        // so there is nothing to shut down.
        if (!Enter_data_folder(folder, &error)) {
            std::fprintf(stderr, "starfreight: %s\n", qPrintable(error));
            return 1;
        }
        // The address has to be set before Module_startup, which starts connecting in the
        // background.
        Set_server_address(line.options.serverHost, line.options.serverPort);
        TFrameProfile::Set_login_page(line.options.loginPage);
        // Qt Quick Controls takes its style when first loaded, so it is chosen ahead of the
        // engine.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        Module_startup();

        TMainForm form;
        MainForm = &form;
        form.FormCreate(320, 600);

        // Made after the form and so destroyed before it: the engine goes while the form object
        // still exists.
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        Install_game_image_provider(&engine);
        Install_lounge_image_provider(&engine);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Starfreight/app/MainUnit.qml")));
        if (engine.rootObjects().isEmpty()) {
            std::fprintf(stderr, "starfreight: the main window could not be loaded\n");
            // A failed load still runs the whole teardown below and only changes the exit code.
            result = 1;
        } else {
            result = app.exec();
        }
        form.FormDestroy();
        // The event loop has ended, so deletions queued with deleteLater are carried out here,
        // before the modules those objects may use are shut down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainForm = nullptr;
        Module_shutdown();
    }
    return result;
}
