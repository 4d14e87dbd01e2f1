// The game's session with the server, kept across connections: what goes out while the
// connection is down, what a new connection must ask again, and won jobs until they are paid.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class TWebsocketsClient;

// Made with the client at module start-up; gone at shutdown.
void Session_startup(TWebsocketsClient& client);
void Session_shutdown();

// One message on its way out: written at once when connected. While the connection is
// down it waits, in order, for the next one:
// - chat lines and lounge position reports wait at most Session_transient_wait_ms (only the
//   latest position report is kept); a chat line that gives up is marked in the chat log
//   as not sent;
// - the cookie sign-in, the wallet sign-in subscription, the job-list subscription and
//   lounge entries and exits are not kept: a new connection asks for what the game is in;
// - everything else waits until it can go (at most Session_outbox_capacity messages, the
//   oldest dropped first).
// False only when there is no connection to wait for (before start-up, after shutdown).
bool Session_send(const QString& text);
inline constexpr int Session_transient_wait_ms = 5000;
inline constexpr int Session_outbox_capacity = 256;
// Messages waiting for the connection.
int Session_outbox_size();

// The wallet sign-in the game waits for is subscribed again on each new connection until its
// "UserLogin" arrives or the player gives up.
bool Wallet_sign_in_waiting();
void Cancel_wallet_sign_in();

// ---- Won jobs ------------------------------------------------------------------------------
// A won job's "JobCompleted" stays pending until the server's "UpdateUserCredit" that
// follows it. Pending jobs are kept in a file beside the settings file (owner-only, written
// whole), so a game closed before the payment sends them again after its next sign-in.

QString Pending_jobs_file_path();
QList<std::int32_t> Pending_jobs();
// A job won now: pending, and reported at once when signed in and connected.
void Job_won(std::int32_t jobID);
// Signed in (a "UserData" arrived): every pending job not yet reported on this connection
// is reported.
void Report_pending_jobs();
// An "UpdateUserCredit" arrived: the oldest report still waiting for it is settled.
void Job_payment_confirmed();
// The job the latest "UpdateUserCredit" settled; none when no report was waiting for it.
std::optional<std::int32_t> Last_paid_job();
