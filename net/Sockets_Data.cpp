/*
 * Turns the server's JSON text messages into changes of the game's state, and the player's actions
 * into messages to the server. Handle_message parses a text, picks a handler by its cmdType, and
 * the handler reads fields by dotted path before it updates the player registry, LoggedIn, the
 * chat log or the protocol sink. A message that cannot be read raises TGameError, which passes on
 * to the caller of Handle_message. Requests go the other way: a data object is wrapped by Envelope
 * and handed through Send_envelope and SendToServer to the session. The chat log and the sink are
 * set from outside and may be absent.
 */
#include "net/Sockets_Data.h"

#include "base/game_errors.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "model/game_json_objects.h"
#include "model/game_login.h"
#include "net/Session.h"
#include "net/Sockets_Client.h"

#include <QDateTime>
#include <QLocale>

#include <charconv>

// Not owned here: Set_chat_memo stores the pointer and nothing in this code deletes it. Null means
// there is no chat log, so it is tested before use.
TChatLog* ChatMemo = nullptr;

namespace {

// Stands in while no sink is set, so that handlers can call Protocol_sink() without a null test.
TProtocolSink No_screens;
TProtocolSink* protocol_sink = nullptr;


// The view need not end in a zero byte, so its length is passed along.
QString Path_text(std::string_view path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Being noreturn, it lets callers use a pointer right after their null test without an else
// branch.
[[noreturn]] void Path_not_found(std::string_view path)
{
    throw TGameError(QStringLiteral("Path not found: %1").arg(Path_text(path)));
}

// The value at a dotted path, or none. Each part names a member of the current object.
const TJson* Value_at(const TJson* root, std::string_view path)
{
    // A null root gives null. Callers rely on this: they pass null for a text that did not parse,
    // and it ends in the same "Path not found" error as a missing member.
    const TJson* current = root;
    while (current) {
        // For "data.Credit" the first round looks up "data" and leaves "Credit"; in the second no
        // dot is found, and substr with npos takes all that is left.
        const size_t dot = path.find('.');
        const std::string_view part = path.substr(0, dot);
        if (!current->is_object())
            return nullptr;
        const auto it = current->find(part);
        if (it == current->end())
            return nullptr;
        current = &*it;
        // The last part must leave the loop here: npos + 1 wraps to 0, so remove_prefix would drop
        // nothing and the same part would be looked up again inside the value found.
        if (dot == std::string_view::npos)
            break;
        path.remove_prefix(dot + 1);
    }
    return current;
}

// A number read as floating point, when the text it came from is not at hand: the shortest
// form that reads back as the same value, with a point or an exponent kept, so that a value
// such as 1.0 never passes for the integer 1.
QString Float_text(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars writes no closing zero, hence the end taken from result.ptr.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // The "n" in the set catches "nan" and "inf", which must not get ".0" added. 3.0 is written as
    // "3" and becomes "3.0"; 1e+30 already has its exponent and stays.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

// The value at a path as text. A number is given as it is written in the message (source, its
// UTF-8 text), so that "1.0" or "2e3" is read as that text and not as a rewritten value that
// would pass for an integer.
QString Value_text(const TJson* root, std::string_view path, std::string_view source = {})
{
    const TJson* value = Value_at(root, path);
    if (!value)
        Path_not_found(path);
    switch (value->type()) {
    case TJson::value_t::string: return Json_to_qstring(value->get_ref<const std::string&>());
    case TJson::value_t::number_integer: return QString::number(value->get<std::int64_t>());
    case TJson::value_t::number_unsigned: return QString::number(value->get<std::uint64_t>());
    case TJson::value_t::number_float: {
        // The parsed value is just a double and has lost its spelling, so the path is looked up
        // again in the message text. Without a source, or when that finds nothing, the double is
        // formatted instead.
        const std::string written = source.empty() ? std::string() : Json_text_at_path(source, path);
        if (!written.empty())
            return QString::fromStdString(written);
        return Float_text(value->get<double>());
    }
    default:
        throw TGameError(QStringLiteral("Conversion error: the value at %1 is neither a string nor a number").arg(Path_text(path)));
    }
}

// Finds the type by name; a result of 0 from Package_number counts as unknown. A numeric cmdType
// is also an unknown type, while a boolean, null, array or object raises the conversion error
// instead.
TPackageType Package_type_of(const TJson* message)
{
    const TJson* value = Value_at(message, "cmdType");
    if (!value)
        Path_not_found("cmdType");
    if (value->is_string()) {
        if (const int n = Package_number(value->get_ref<const std::string&>()))
            return static_cast<TPackageType>(n);
    } else if (!value->is_number()) {
        (void)Value_text(message, "cmdType"); // raises the conversion error
    }
    throw TGameError(QStringLiteral("Unknown package type"));
}

// The reference points into the message and lives no longer than it does. A "data" member that is
// null still counts as present; only a missing one raises.
const TJson& Data_value(const TJson& message)
{
    const TJson* data = Value_at(&message, "data");
    if (!data)
        Path_not_found("data");
    return *data;
}

// A whole decimal number in signed 64 bits; anything else is not an integer.
std::int64_t Integer_from_text(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars accepts a minus but no plus, so one leading plus is skipped: "+5" gives 5. "+-5"
    // keeps its plus and is refused, as is a lone "+".
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    std::int64_t value = 0;
    const auto result = std::from_chars(first, last, value, 10);
    // Parsing must use up the whole text: "1.0" stops at the point and is refused, and
    // 9223372036854775808 is refused as one past the largest signed 64-bit value.
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != last) {
        // The text comes from the message and may be long, so the error quotes at most 40
        // characters of it.
        QString shown = text.left(40);
        if (text.size() > 40)
            shown += QStringLiteral("...");
        throw TGameError(QStringLiteral("'%1' is not a valid integer value").arg(shown));
    }
    return value;
}

// Without a registry there is no own player, so the answer is false.
bool Is_own_player(const TPlayerData& p)
{
    return Players && p.PlayerID == Players->CurrentPlayer->PlayerID;
}

// The result is not null, so callers may dereference it at once.
std::unique_ptr<TPlayerData> Player_from_data(const TJson& message)
{
    std::unique_ptr<TPlayerData> p = TPlayerData::LoadFromJSONvalue(Data_value(message));
    if (!p) // "data": null names no player
        throw TGameError(QStringLiteral("The input value is not a valid Object"));
    return p;
}

QChar Locale_time_separator()
{
    // Worked out on the first call and kept, so a later change of locale has no effect. The
    // character right after the first run of h or H is taken: "HH:mm" gives ":" and "h.mm" gives
    // ".". A letter, digit, space or quote there, or no hour at all, gives ":".
    static const QChar separator = [] {
        const QString format = QLocale().timeFormat(QLocale::ShortFormat);
        qsizetype i = 0;
        while (i < format.size() && format[i].toLower() != QLatin1Char('h'))
            ++i;
        while (i < format.size() && format[i].toLower() == QLatin1Char('h'))
            ++i;
        if (i < format.size() && !format[i].isLetterOrNumber() && !format[i].isSpace() && format[i] != QLatin1Char('\''))
            return format[i];
        return QChar(QLatin1Char(':'));
    }();
    return separator;
}

// ---- Handlers ------------------------------------------------------------------------------

void Handle_new_chat_message(const TJson& message)
{
    // Without a chat log the message is not even read: bad data raises nothing, and the sink is
    // not told either.
    if (!ChatMemo)
        return;
    const TPackedMessage m = Chat_message_from_json(Data_value(message));
    const QString time = Chat_time_text(m.stamp);
    QString line;
    line.reserve(time.size() + m.senderName.size() + m.msg.size() + 2);
    line.append(time).append(QLatin1Char(' ')).append(m.senderName).append(QLatin1Char(' ')).append(m.msg);
    ChatMemo->Append_line(line);
    Protocol_sink().Avatar_talking(m);
}

// A report about a player (a player object): the own player's is ignored and a listed
// player's moves it, both read without building a record. False for another player not
// listed yet, whose record the caller builds and adds. Raises what reading the record raises.
bool Moved_without_record(const TJson& object)
{
    // Read before the registry is looked at, so a malformed report raises even when it would be
    // ignored.
    const TPlayerData::TPlace place = TPlayerData::Read_place(object);
    // True means there is nothing left to do, and that includes having no registry. Callers that
    // get false may therefore use Players without a test.
    if (!Players || place.PlayerID == Players->CurrentPlayer->PlayerID)
        return true;
    // The identifier as text, over a buffer of this frame: the registry only looks it up.
    const QLatin1String id = place.PlayerID.Latin1();
    char16_t text[TIdent::Capacity];
    // The cast to unsigned char keeps a byte above 127 from being sign-extended into a different
    // UTF-16 unit.
    for (qsizetype i = 0; i < id.size(); ++i)
        text[i] = static_cast<unsigned char>(id[i].toLatin1());
    return Players->Move_listed_player(QString::fromRawData(reinterpret_cast<const QChar*>(text), id.size()), place.Position);
}

void Handle_lounge_player_position(const TJson& message)
{
    const TJson& data = Data_value(message);
    if (Moved_without_record(data))
        return;
    // Reached only for a player who is neither the own one nor listed yet, with the registry
    // present.
    const std::unique_ptr<TPlayerData> p = TPlayerData::LoadFromJSONvalue(data);
    Players->AddPlayerToLounge(*p);
}

void Handle_user_login(const TJson& message, std::string_view source)
{
    // Both fields are read before the device is compared, so a confirmation without a wallet
    // raises even if it is meant for another client.
    const QString id = Value_text(&message, "data.DeviceID", source);
    const QString wallet = Value_text(&message, "data.Wallet", source);
    // The test for an empty identifier keeps a client without one from accepting a message whose
    // DeviceID is empty too.
    if (DeviceUniqueID.isEmpty() || DeviceUniqueID != id)
        return; // the confirmation is not for this client
    Cancel_wallet_sign_in(); // the sign-in waited for has come
    const QString cookie = Random_prefixed_base64(DeviceUniqueID, true, 10);
    Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), cookie);
    Send_user_data_request(wallet);
}

void Handle_user_data(const TJson& message, std::string_view source)
{
    // Everything is read before anything changes.
    const QString wallet = Value_text(&message, "data.Wallet", source);
    const QString name = Value_text(&message, "data.UserName", source);
    // The conversion belongs to the reading stage: a credit such as "1.0" raises here, with
    // LoggedIn still unchanged.
    const std::int64_t credits = Integer_from_text(Value_text(&message, "data.Credit", source));
    const QString discord = Value_text(&message, "data.DiscordName", source);
    const QString avatar = Value_text(&message, "data.AvatarData", source);
    const QString created = Value_text(&message, "data.CreatedOn", source);
    const QString inventory = Value_text(&message, "data.Inventory", source);

    // Send_chat_message sends nothing while this name is empty, so setting it is also what opens
    // the chat.
    if (Players)
        Players->CurrentPlayer->UserName = name;
    LoggedIn.Wallet = wallet;
    LoggedIn.UserName = name;
    LoggedIn.Credits = credits;
    LoggedIn.DiscordName = discord;
    LoggedIn.CreatedOn = created;
    LoggedIn.AvatarData = avatar;
    LoggedIn.Inventory = inventory;
    // Set after the other fields and before the two calls below, which thus find a complete
    // record. Send_job_completed does nothing until this is true.
    LoggedIn.Status = true;
    Protocol_sink().Signed_in();
    // Won jobs the server has not confirmed yet go (again) now that the player is known.
    Report_pending_jobs();
}

void Handle_update_user_credit(const TJson& message, std::string_view source)
{
    // Read first, so that an unreadable credit raises before the payment counts as confirmed.
    const std::int64_t credits = Integer_from_text(Value_text(&message, "data.Credit", source));
    LoggedIn.Credits = credits;
    Job_payment_confirmed();
    Protocol_sink().Credits_changed(credits);
}

void Handle_player_moving_to_area(const TJson& message, std::string_view source)
{
    const std::unique_ptr<TPlayerData> p = Player_from_data(message);
    if (Is_own_player(*p))
        return;
    // Read before the registry test, so a message without a destination raises whether or not
    // there is a registry. For the own player it is not read at all.
    const QString destination = Value_text(&message, "destination", source);
    if (!Players)
        return;
    // Any destination other than the lounge takes the player off the lounge.
    if (destination == Area_name(aLounge))
        Players->AddPlayerToLounge(*p);
    else
        Players->RemovePlayerFromLounge(p->PlayerID.Text());
}

void Handle_players_in_lounge(const TJson& message)
{
    const TJson& data = Data_value(message);
    if (!data.is_array())
        throw TGameError(QStringLiteral("Conversion error: the value at data is not an array"));
    // The players are read first and added together, so a crowd arrives on the floor in one
    // go; an element that cannot be read stops the list there, after the players before it
    // are added.
    std::vector<std::unique_ptr<TPlayerData>> records;
    // The records own the players and others holds plain pointers to them. The pointers stay good
    // if the vector grows, since the objects themselves do not move, but records must outlive the
    // call that adds them.
    records.reserve(data.size());
    QList<const TPlayerData*> others;
    others.reserve(qsizetype(data.size()));
    auto add_listed = [&] {
        if (Players)
            Players->AddPlayersToLounge(others);
    };
    for (const TJson& element : data) {
        try {
            if (!element.is_object())
                throw TGameError(QStringLiteral("The input value is not a valid Object"));
            // A player already listed is moved at once; a new one waits for the others.
            if (Moved_without_record(element))
                continue;
            records.push_back(TPlayerData::LoadFromJSONvalue(element));
        } catch (...) {
            // With a listed A, a new B and an unreadable C, A has been moved already, B is added
            // here, and the error about C then goes on to the caller. Elements after C are not
            // looked at.
            add_listed();
            throw;
        }
        others.append(records.back().get());
    }
    add_listed();
}

void Handle_job_list(const QString& text, const TJson& message)
{
    // The sink gets both the original text and the parsed document. The document is released when
    // Handle_message ends, so a sink that needs it later must copy it.
    Protocol_sink().Job_list_read(text, message);
}

void Send_envelope(const TJson& message)
{
    // The result is dropped; a failed send shows only as the line SendToServer writes to the chat
    // log.
    SendToServer(Json_qstring(message));
}

} // namespace

// ---- Reading messages ----------------------------------------------------------------------

QString Package_type_name(TPackageType type)
{
    return QLatin1String(Package_name(type));
}

TPackageType Package_type(const TJson& message)
{
    return Package_type_of(&message);
}

TPackageType Package_type(const QString& text)
{
    TJson doc;
    // A text that does not parse raises "Path not found: cmdType", just like a message without
    // that member.
    return Package_type_of(Json_parse(text, doc) ? &doc : nullptr);
}

QString Json_value_at_path(const TJson& message, std::string_view path)
{
    // No source text is at hand here, so a credit written as 2e3 comes back as "2000.0"; the
    // overload taking the text gives "2e3".
    return Value_text(&message, path);
}

QString Json_value_at_path(const QString& text, const QString& path)
{
    // A string_view owns no bytes, so the converted text and path are kept in named variables
    // until Value_text has returned.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view source(utf8.constData(), static_cast<size_t>(utf8.size()));
    TJson doc;
    const bool parsed = Json_parse(source, doc);
    const QByteArray path_utf8 = path.toUtf8();
    return Value_text(parsed ? &doc : nullptr, std::string_view(path_utf8.constData(), static_cast<size_t>(path_utf8.size())), source);
}

QString Data_object_text(const QString& text)
{
    TJson doc;
    if (!Json_parse(text, doc) || !doc.is_object())
        throw TGameError(QStringLiteral("The message is not a JSON object"));
    // Written anew from the parsed value, so spacing and the spelling of numbers may differ from
    // the message.
    return Json_qstring(Data_value(doc));
}

TJson Data_array(const QString& text)
{
    TJson doc;
    const bool parsed = Json_parse(text, doc);
    const TJson* data = Value_at(parsed ? &doc : nullptr, "data");
    if (!data)
        Path_not_found("data");
    if (!data->is_array())
        throw TGameError(QStringLiteral("Conversion error: the value at data is not an array"));
    // Returned as a copy, because the document it lies in ends with this function.
    return *data;
}

TPackedMessage Chat_message_from_json(const TJson& object)
{
    if (!object.is_object())
        throw TGameError(QStringLiteral("Conversion error: a chat message must be a JSON object"));
    TPackedMessage m;
    // Members may come in any order and unknown ones are skipped. A missing one leaves the field
    // as TPackedMessage set it up, and if two keys match the same field the later in this loop
    // wins.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const TJson& v = it.value();
        if (Json_member_matches(key, "senderID"))
            m.senderID = Json_read_string(v, key);
        else if (Json_member_matches(key, "senderName"))
            m.senderName = Json_read_string(v, key);
        else if (Json_member_matches(key, "msg"))
            m.msg = Json_read_string(v, key);
        else if (Json_member_matches(key, "stamp"))
            m.stamp = Json_read_int64(v, key);
    }
    return m;
}

TPackedMessage Chat_message_from_json(const QString& objectText)
{
    TJson doc;
    if (!Json_parse(objectText, doc))
        throw TGameError(QStringLiteral("Conversion error: a chat message must be a JSON object"));
    return Chat_message_from_json(doc);
}

QString Chat_not_sent_line(const QString& senderName, const QString& msg, std::int64_t stamp)
{
    // All three places are filled in one pass, so a chat text that itself contains "%1" stays as
    // typed.
    return QStringLiteral("%1 %2 %3 (not sent)").arg(Chat_time_text(stamp), senderName, msg);
}

QString Chat_time_text(std::int64_t stamp)
{
    // Only the time of day counts: 90061 leaves 3661 and shows as 01:01:01. The remainder of a
    // negative stamp is negative or zero, so a day is added where needed: -1 becomes 86399, or
    // 23:59:59.
    std::int64_t seconds = stamp % 86400;
    if (seconds < 0)
        seconds += 86400;
    const QChar sep = Locale_time_separator();
    const auto digit = [](std::int64_t n) { return QChar(static_cast<char16_t>(u'0' + n)); };
    const std::int64_t parts[] = {seconds / 3600, (seconds / 60) % 60, seconds % 60};
    const QChar text[] = {digit(parts[0] / 10), digit(parts[0] % 10), sep, digit(parts[1] / 10), digit(parts[1] % 10),
                          sep,                  digit(parts[2] / 10), digit(parts[2] % 10)};
    return QString(text, 8);
}

// ---- Incoming messages ---------------------------------------------------------------------

void Handle_message(const QString& text)
{
    if (text.isEmpty())
        return;
    const QByteArray utf8 = text.toUtf8();
    const std::string_view source(utf8.constData(), static_cast<size_t>(utf8.size()));
    TJson doc;
    // Hands the document to Json_release on every way out, including an error raised by a handler.
    // It is declared after doc and so destroyed before it, while the document still exists.
    struct TRelease {
        TJson& doc;
        ~TRelease() { Json_release(doc); }
    } release{doc};
    const bool parsed = Json_parse(source, doc);
    // A text that is not JSON is passed on as null and raises here, so the handlers below always
    // get a parsed document.
    const TPackageType type = Package_type_of(parsed ? &doc : nullptr);
    switch (type) {
    case ptNewChatMessage: Handle_new_chat_message(doc); break;
    case ptLoungePlayerPosition: Handle_lounge_player_position(doc); break;
    case ptUserLogin: Handle_user_login(doc, source); break;
    case ptUserData: Handle_user_data(doc, source); break;
    case ptUpdateUserCredit: Handle_update_user_credit(doc, source); break;
    case ptPlayerMovingToArea: Handle_player_moving_to_area(doc, source); break;
    case ptPlayersInLounge: Handle_players_in_lounge(doc); break;
    case ptJobList: Handle_job_list(text, doc); break;
    default: break; // types only the client sends
    }
}

// ---- Outgoing requests ---------------------------------------------------------------------

std::int64_t Local_time_stamp()
{
    // The local wall-clock time is labelled as UTC, so the stamp counts local seconds and
    // Chat_time_text needs no time zone. At 14:30 in a zone two hours ahead of UTC the stamp reads
    // 14:30, not 12:30.
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
}

// Without a stored device identifier nothing is sent. Errors stop here, so the caller cannot tell
// whether a request went out.
void Cookie_login()
{
    try {
        const QString id = Cookie_device_id();
        if (id.isEmpty())
            return;
        TJson data = TJson::object();
        data["DeviceID"] = Json_from_qstring(id);
        Send_envelope(Envelope(ptCookieLogin, std::move(data)));
    } catch (...) {
        // start-up goes on signed out
    }
}

void Send_user_data_request(const QString& wallet)
{
    TJson data = TJson::object();
    data["Wallet"] = Json_from_qstring(wallet);
    Send_envelope(Envelope(ptUserData, std::move(data)));
}

void Send_chat_message(const QString& text)
{
    // A chat text is dropped without a word when there is no registry, no user name yet, or
    // nothing typed.
    if (!Players || Players->CurrentPlayer->UserName.isEmpty() || text.isEmpty())
        return;
    const std::int64_t stamp = Local_time_stamp();
    // Tested here rather than left to SendToServer, whose general line about the connection would
    // not show the player's own text.
    if (!WebsocketsClient) {
        // No connection to wait for at all (the game is shutting down).
        if (ChatMemo)
            ChatMemo->Append_line(Chat_not_sent_line(Players->CurrentPlayer->UserName, text, stamp));
        return;
    }
    TJson data = TJson::object();
    data["senderID"] = Json_from_qstring(Players->CurrentPlayer->PlayerID.Text());
    data["senderName"] = Json_from_qstring(Players->CurrentPlayer->UserName);
    data["msg"] = Json_from_qstring(text);
    data["stamp"] = stamp;
    Send_envelope(Envelope(ptNewChatMessage, std::move(data)));
}

void Send_job_list_subscription()
{
    TJson data = TJson::object();
    // Without a registry the subscription still goes out, with an empty sender.
    data["senderID"] = Json_from_qstring(Players ? Players->CurrentPlayer->PlayerID.Text() : QString());
    data["stamp"] = Local_time_stamp();
    Send_envelope(Envelope(ptJobListSubscription, std::move(data)));
}

// Sends nothing itself: the job is handed to Job_won, and only when the player is signed in and a
// device identifier is stored.
void Send_job_completed(std::int32_t jobID)
{
    if (!LoggedIn.Status)
        return;
    if (Cookie_device_id().isEmpty())
        return;
    Job_won(jobID);
}

// Only builds the text; sending it is up to the caller.
QString Job_completed_text(std::int32_t jobID, const QString& deviceID)
{
    TJson data = TJson::object();
    data["JobID"] = jobID;
    data["DeviceID"] = Json_from_qstring(deviceID);
    return Json_qstring(Envelope(ptJobCompleted, std::move(data)));
}

// ---- The connection as the game uses it ----------------------------------------------------

bool Server_connected()
{
    return WebsocketsClient && WebsocketsClient->IsConnected();
}

bool SendToServer(const QString& text)
{
    // The client is tested first, so Session_send is not called without one. Either failure writes
    // the same line to the chat log, if there is one, and returns false.
    if (!WebsocketsClient || !Session_send(text)) {
        if (ChatMemo)
            ChatMemo->Append_line(QStringLiteral("Cannot connect to server"));
        return false;
    }
    return true;
}

TProtocolSink& Protocol_sink()
{
    // Looked up on each call, so a newly set sink takes effect with the next message; a reference
    // kept by a caller would still mean the old one.
    return protocol_sink ? *protocol_sink : No_screens;
}

// The sink is not owned and must live until another is set. Null brings back the default one.
void Set_protocol_sink(TProtocolSink* sink)
{
    protocol_sink = sink;
}

// Null is allowed and must be set before the log is destroyed, since later messages would
// otherwise write to it.
void Set_chat_memo(TChatLog* memo)
{
    ChatMemo = memo;
}
