// The game's command line, and the folder where it keeps its files.
//
//   starfreight [--server HOST:PORT] [--login-page URL] [--data DIR] [--help] [--version]
#pragma once

#include <QString>
#include <QStringList>

struct TGameOptions
{
    QString serverHost;  // the build setting unless --server gave one
    int serverPort = 0;  // 2022 unless --server gave one
    QString loginPage;   // the build setting unless --login-page gave one
    QString dataFolder;  // --data, or empty: the game decides (Choose_data_folder)
};

enum class TCommandLineOutcome { Run, Help, Version, Error };

struct TCommandLine
{
    TCommandLineOutcome outcome = TCommandLineOutcome::Run;
    TGameOptions options;
    QString text; // the help or version text, or what was wrong
};

// Reads the arguments (the program's name first). --help and --version win over everything
// else, so they answer even beside an option the game does not know. Before the application
// object has taken Qt's own options (-platform and the like) out of the list, options and
// arguments the game does not know are let pass (BeforeQt); after it, they are errors.
enum class TParseStage { BeforeQt, AfterQt };
TCommandLine Parse_command_line(const QStringList& arguments, TParseStage stage = TParseStage::AfterQt);

// "host", "host:port", "[v6 address]" or "[v6 address]:port"; false for anything else, a port
// outside 1..65535 included. The port stays as it was when the text names none.
bool Parse_server_address(const QString& text, QString* host, int* port);

// Where the game keeps settings.ini, its Assets and its pending wins.
struct TDataFolder
{
    QString path;
    bool ownerOnly = false; // the per-user data folder: made and kept readable by its owner only
};
// --data when given; the working folder when the game runs from the folder it was built in
// (developers, tests, scripts/run.sh); the per-user data folder (appData) once installed.
TDataFolder Choose_data_folder(const TGameOptions& options, const QString& programFolder, const QString& buildFolder,
                               const QString& appData, const QString& workingFolder);

// Makes the folder (owner-only when new, and kept so when ownerOnly) and makes it the
// working folder, which is where every file of the game lives. False with the reason when
// it cannot be made or entered.
bool Enter_data_folder(const TDataFolder& folder, QString* error);
