// The job board's tests: the game's process-wide state, a loopback server that records every
// request, the job lists, and the unpacked asset folder for the mini-games' pictures.
#pragma once

#include "net/game_fixture.h"
#include "net/test_server.h"

#include "app/startup.h"
#include "base/message_box.h"
#include "jobs/Frame_Jobs.h"
#include "net/Sockets_Client.h"
#include "shmup/game_locations.h"

#include <QThreadPool>
#include <QtTest>

void Starfreight_init_assets_resource();

namespace jobs_fixture {

inline void Unpack_assets_once()
{
    if (!AssetsPath.isEmpty())
        return;
    Starfreight_init_assets_resource();
    AssetsPath = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
    Load_solar_system(); // the delivery game reads it when it opens
}

// A "JobList" message from entries written as JSON objects.
inline QString Job_list(const QStringList& entries)
{
    return QStringLiteral("{\"cmdType\":\"JobList\",\"data\":[") + entries.join(QLatin1Char(',')) + QStringLiteral("]}");
}

inline QString Entry(const QString& id, const QString& type, int reward, const QString& currency = QStringLiteral("\"TGC_credits\""))
{
    return QStringLiteral("{\"jobID\":%1,\"gameType\":\"%2\",\"currency\":%3,\"reward\":%4}").arg(id, type, currency).arg(reward);
}

inline QStringList Card_names()
{
    QStringList names;
    if (!FrameJobs)
        return names;
    QAbstractItemModel* m = FrameJobs->cards();
    for (int r = 0; r < m->rowCount(); ++r)
        names << m->index(r, 0).data(TJobCardsModel::JobNameRole).toString() + QLatin1Char('|') +
                     m->index(r, 0).data(TJobCardsModel::JobRewardRole).toString();
    return names;
}

// The requests of one kind the server has received.
inline QStringList Received(const TTestServer& server, const QString& cmdType)
{
    QStringList out;
    for (const QString& t : server.received)
        if (t.startsWith(QStringLiteral("{\"cmdType\":\"") + cmdType + QLatin1Char('"')))
            out << t;
    return out;
}

// Signed in with a stored cookie, so that won jobs are reported.
inline QString Sign_in()
{
    const QString device = QStringLiteral("DEV-") + New_ident().Text();
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), Random_prefixed_base64(device, true, 10));
    LoggedIn.Status = true;
    return device;
}

struct TJobsState {
    TTestServer* server = nullptr;

    void Up()
    {
        Game_state_up();
        Job_lists_startup();
        Register_mini_games();
        server = new TTestServer();
        QVERIFY(server->Listen());
        Set_server_address(QStringLiteral("127.0.0.1"), server->Port());
        Sockets_client_startup();
        QTRY_VERIFY_WITH_TIMEOUT(Server_connected(), 10000);
    }
    void Down()
    {
        MessageBox()->Reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        Game_state_down();
        Job_lists_shutdown();
        Sockets_client_shutdown();
        delete server;
        server = nullptr;
        ErrorReport()->Clear();
    }
    // Waits until the server has received n requests of a kind, then a little more to be
    // sure no further one follows.
    void Settle(const QString& cmdType, int n)
    {
        QTRY_COMPARE_WITH_TIMEOUT(Received(*server, cmdType).size(), n, 3000);
        QTest::qWait(100);
        QCOMPARE(Received(*server, cmdType).size(), n);
    }
};

} // namespace jobs_fixture
