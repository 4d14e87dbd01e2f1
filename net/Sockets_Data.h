// The protocol: message types, the JSON reading functions, the dispatch of every incoming
// message to its handler, the requests the protocol builds itself, and the one way out to
// the server (SendToServer).
#pragma once

#include "base/game_classes.h"
#include "base/game_packages.h"
#include "base/json_writer.h"

#include <QString>

#include <cstdint>

// The chat log in which chat lines and connection failures are written: the chat screen hands
// itself over when it is made and takes itself back when it goes.
class TChatLog {
public:
    virtual ~TChatLog() = default;
    virtual void Append_line(const QString& line) = 0;
};

// What the handlers tell the screens. The start-up installs the sink; without one (a test of
// the protocol alone) the messages change only the process-wide state.
class TProtocolSink {
public:
    virtual ~TProtocolSink() = default;
    // A chat message arrived (after its line went into the chat log).
    virtual void Avatar_talking(const TPackedMessage&) {}
    // "UserData" filled LoggedIn: the player is signed in.
    virtual void Signed_in() {}
    // "UpdateUserCredit" changed the balance.
    virtual void Credits_changed(std::int64_t) {}
    // A "JobList" arrived, as its whole text.
    virtual void Job_list(const QString&) {}
    // The same, with the message as the dispatch has read it, so that it need not be read
    // again; unless overridden, the text alone goes on to Job_list.
    virtual void Job_list_read(const QString& text, const TJson&) { Job_list(text); }
};
TProtocolSink& Protocol_sink();
void Set_protocol_sink(TProtocolSink* sink); // not owned; none: back to no sink


// The "cmdType" text of a type.
QString Package_type_name(TPackageType type);

// ---- Reading messages ----------------------------------------------------------------------

// The type named by "cmdType" (exact letters and case); raises "Unknown package type" for any
// other text and the not-found error for a message without "cmdType".
TPackageType Package_type(const QString& text);
// The value at a dotted path ("cmdType", "data.Wallet") as text: a string's value or a
// number's text as the message writes it ("1500", "1.0", "2e3"). Raises "Path not found: <path>" when nothing is there (also for text
// that is not JSON) and a conversion error for a value that is neither string nor number.
QString Json_value_at_path(const QString& text, const QString& path);
// The compact JSON text of the "data" member; raises an error when the text is not a JSON
// object or has no "data".
QString Data_object_text(const QString& text);
// The elements of the array at "data", in order; raises an error when there is none.
TJson Data_array(const QString& text);
// A chat message from the text of a JSON object ("senderID", "senderName", "msg", "stamp");
// raises a conversion error for anything that is not an object.
TPackedMessage Chat_message_from_json(const QString& objectText);

// The same functions over an already parsed message (Handle_message parses once). Without the
// message's text a number read as floating point keeps a point or an exponent (2e3 is given
// as "2000.0"), so it is still no integer text.
QString Json_value_at_path(const TJson& message, std::string_view path);
TPackageType Package_type(const TJson& message);
TPackedMessage Chat_message_from_json(const TJson& object);

// ---- Incoming messages ---------------------------------------------------------------------

// Classifies one message from the server and runs its handler. Raises the handler's error;
// the connection's delivery reports it and goes on with the next message.
void Handle_message(const QString& text);

// The chat log's time of a stamp: hours, minutes and seconds of the sender's local clock,
// separated by the locale's time separator.
QString Chat_time_text(std::int64_t stamp);
// The log's line for an own chat line that could not be sent.
QString Chat_not_sent_line(const QString& senderName, const QString& msg, std::int64_t stamp);

// ---- Outgoing requests ---------------------------------------------------------------------

// Seconds since 1970-01-01 00:00:00 of the local clock read as if it were universal time.
std::int64_t Local_time_stamp();

// Sends "CookieLogin" when a login cookie is stored; errors are swallowed.
void Cookie_login();
// Asks for the user's data after a confirmed wallet sign-in.
void Send_user_data_request(const QString& wallet);
// Sends a chat message when the own player has a name and the text is not empty (while the
// connection is down it waits a few seconds for it).
void Send_chat_message(const QString& text);
// Subscribes to job lists (now, or on the next connection).
void Send_job_list_subscription();
// Reports a won job when signed in and a login cookie is stored; it stays pending until paid.
void Send_job_completed(std::int32_t jobID);
// The text of that report.
QString Job_completed_text(std::int32_t jobID, const QString& deviceID);
// The fixed text of the wallet sign-in subscription: the one message without "data".
inline constexpr char User_login_subscription_text[] = "{\"cmdType\":\"UserLoginSubscription\"}";

// ---- The connection as the game uses it ----------------------------------------------------

bool Server_connected();
// Writes one message to the server, or leaves it to the session while the connection is down
// (net/Session.h). Without a connection at all (before start-up, after shutdown) the chat
// log gains "Cannot connect to server" and the result is false.
bool SendToServer(const QString& text);

// The chat log in which connection failures and chat lines are written; none at start.
extern TChatLog* ChatMemo;
void Set_chat_memo(TChatLog* memo);
