/*
 * Runs the lounge floor: a circle for each player, the own one steered by the joystick and the
 * others gliding to their reported positions. Avatars finds a circle by player ID; the circles
 * themselves are either in the list model, which the view draws, or in waiting_ when the floor is
 * full. One timer drives steering and glides, dozes when nothing moves and is woken by a joystick
 * push or a new glide. Adding, removing and freeing circles must keep the map, the model, waiting_
 * and gliding_ in step, since all of them hold plain pointers.
 */
#include "screens/Frame_Lounge.h"

#include "base/game_shell.h"
#include "base/error_report.h"
#include "base/game_errors.h"
#include "base/game_functions.h"
#include "model/Client_Multiplayer.h"
#include "net/Sockets_Data.h"
#include "screens/Frame_Joystick.h"
#include "screens/lounge_circles.h"

#include <QFile>
#include <QImage>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

TFrameLounge* FrameLounge = nullptr;

// The order matters: Send_emoji takes the position in this array as its index, and index 4 stands
// for Vexmoor_text.
const QString TFrameLounge::Emoji_texts[4] = {
    QString::fromUtf8("\xF0\x9F\x91\x8D"),      // U+1F44D
    QString::fromUtf8("\xF0\x9F\x99\x82"),      // U+1F642
    QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F"), // U+2764 U+FE0F
    QString::fromUtf8("\xF0\x9F\x9A\x80"),      // U+1F680
};
const QString TFrameLounge::Vexmoor_text = QStringLiteral(":vexmoor:");

namespace {
constexpr int Avatar_size = 64;
constexpr float Friction = 0.9f;

// Compares with a small tolerance, so a tiny rest left by float arithmetic counts as standing
// still.
bool Is_zero(const TVector& v)
{
    return std::fabs(v.X) < 0.0001f && std::fabs(v.Y) < 0.0001f && std::fabs(v.W) < 0.0001f;
}
} // namespace

// ---- Avatar --------------------------------------------------------------------------------

TLoungeAvatar::TLoungeAvatar(const TPlayerData& PlayerData, QObject* parent)
    : QObject(parent),
      playerID_(PlayerData.PlayerID.Text()),
      userName_(PlayerData.UserName),
      own_(Players && Players->CurrentPlayer && Players->CurrentPlayer->PlayerID.Text() == playerID_),
      position_(PlayerData.Position),
      shown_(PlayerData.Position),
      color_(PlayerData.Avatar ? PlayerData.Avatar->Color : 0)
{
    setObjectName(QStringLiteral("avatar") + Ident_without_dashes(PlayerData.PlayerID));
}

TLoungeAvatar::~TLoungeAvatar() = default;

// position_ is where the player is, shown_ where the circle is drawn. With glide_ticks above 0
// only position_ changes here, and Glide_step brings shown_ after it; with 0 both jump and a
// running glide ends.
void TLoungeAvatar::Set_position(TPointF p, int glide_ticks)
{
    if (position_ != p) {
        position_ = p;
        Q_EMIT positionChanged();
    }
    if (glide_ticks > 0 && shown_ != p) {
        // A new report while gliding turns the glide towards it from where the circle is now.
        glide_ticks_ = glide_ticks;
        return;
    }
    glide_ticks_ = 0;
    if (shown_ != p) {
        shown_ = p;
        Q_EMIT shownChanged();
    }
}

bool TLoungeAvatar::Glide_step()
{
    if (glide_ticks_ <= 0)
        return false;
    // The count goes down first, so the divisor below is the number of steps left including this
    // one. With three steps and 9 units to go, the shares are 1/3 and 1/2, giving 3 and 6, and the
    // last step sets the target exactly, without rounding error.
    if (--glide_ticks_ == 0) {
        shown_ = position_;
    } else {
        // An equal share of the way left for each step left.
        const float share = 1.0f / float(glide_ticks_ + 1);
        shown_.X += (position_.X - shown_.X) * share;
        shown_.Y += (position_.Y - shown_.Y) * share;
    }
    Q_EMIT shownChanged();
    return glide_ticks_ > 0;
}

QString TLoungeAvatar::circleSource() const { return Lounge_circle_url(color_); }

void TLoungeAvatar::Set_color(TAlphaColor c) { SF_SET(color_, c, colorChanged); }

void TLoungeAvatar::CreateChatBubble()
{
    ChatBubble = std::make_unique<TChatBubble>();
}

void TLoungeAvatar::SaySomething(const QString& msg)
{
    if (!ChatBubble)
        CreateChatBubble();
    // Size counts UTF-16 code units: a single emoji such as U+1F44D takes two and is shown large,
    // and so is any text of one or two characters.
    ChatBubble->Font_size = msg.size() > 2 ? 12.0 : 36.0;
    // The bubble shows a few lines; a longer text is kept only as far as it could show, so
    // that a huge message costs the view no huge layout.
    qsizetype keep = std::min(msg.size(), qsizetype(Max_bubble_length));
    // A cut between the halves of a surrogate pair would leave a broken character before the
    // ellipsis, so the whole pair is dropped.
    if (keep < msg.size() && msg[keep - 1].isHighSurrogate())
        --keep;
    ChatBubble->Content = keep < msg.size() ? msg.first(keep) + QChar(0x2026) : msg;
    ChatBubble->Show();
    Q_EMIT bubbleChanged();
}

void TLoungeAvatar::Click()
{
    Guarded([this] { TAvatar::AvatarOnClick(this); });
}

// ---- The floor's list -----------------------------------------------------------------------

int TLoungeAvatarsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(avatars_.size());
}

QVariant TLoungeAvatarsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != AvatarRole)
        return {};
    return QVariant::fromValue(avatars_[index.row()]);
}

QHash<int, QByteArray> TLoungeAvatarsModel::roleNames() const
{
    return {{AvatarRole, "avatar"}};
}

void TLoungeAvatarsModel::Append(const QList<TLoungeAvatar*>& avatars)
{
    // An empty batch must not reach beginInsertRows, whose last row would then lie before its
    // first.
    if (avatars.isEmpty())
        return;
    const int row = int(avatars_.size());
    beginInsertRows(QModelIndex(), row, row + int(avatars.size()) - 1);
    avatars_.append(avatars);
    endInsertRows();
}

bool TLoungeAvatarsModel::Remove(TLoungeAvatar* avatar)
{
    const int row = int(avatars_.indexOf(avatar));
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    avatars_.removeAt(row);
    endRemoveRows();
    return true;
}

// Empties the model and hands the circles to the caller, which has to delete them; the view has
// been told of the reset by the time they are returned.
QList<TLoungeAvatar*> TLoungeAvatarsModel::Take_all()
{
    if (avatars_.isEmpty())
        return {};
    beginResetModel();
    QList<TLoungeAvatar*> taken = std::exchange(avatars_, {});
    endResetModel();
    return taken;
}

// ---- Frame ---------------------------------------------------------------------------------

TFrameLounge::TFrameLounge(QObject* parent) : TFrame(parent), avatars_(new TLoungeAvatarsModel(this))
{
    // About 30 ticks a second. Friction, acceleration and glides are all counted per tick, so
    // another interval changes the speed of every movement.
    TimerLounge.setInterval(33);
    connect(&TimerLounge, &QTimer::timeout, this, [this] {
        TimerLoungeTimer();
        if (Nothing_moves()) {
            TimerLounge.stop();
            // Marks the stop as a doze, the one kind of stop that Wake_clock may end.
            dozing_ = true;
        }
    });
    // Until the view reports it: the window below its 49-high top bar.
    const double w = ScreenWidth > 0 ? ScreenWidth : 320;
    const double h = ScreenHeight > 0 ? ScreenHeight - 49 : 551;
    Viewport_bounds = QRectF(0, 0, w, h);
}

TFrameLounge::~TFrameLounge()
{
    TimerLounge.stop();
    Free_avatars();
}

// Holds only the drawn circles; those in waiting_ are left out.
QList<QObject*> TFrameLounge::avatarList() const
{
    QList<QObject*> list;
    list.reserve(avatars_->Avatars().size());
    for (TLoungeAvatar* a : avatars_->Avatars())
        list.append(a);
    return list;
}

void TFrameLounge::MakeFrame()
{
    FrameLounge = new TFrameLounge(Shell().Frame_owner());
    FrameLounge->Setup_lounge();
    // Every player the registry lists is on the floor, where it was last reported.
    if (Players)
        for (TPlayerData* listed : Players->GetLoungePlayers())
            FrameLounge->Create_new_avatar(*listed);
    if (Players)
        Players->PrepareCurrentPlayer();
    Shell().Frames_changed();
    Shell().Set_activity_rectangle_visible(true);
    Shell().Set_main_rectangle_visible(false);
    Shell().Set_drawer_target(QStringLiteral("Viewport2D"));
}

void TFrameLounge::ReleaseFrame()
{
    // The global is cleared before the shell is told, so whoever looks at FrameLounge from then on
    // finds no lounge. The frame itself lives until the event loop deletes it, which is why its
    // clock is stopped and its circles are freed here already.
    TFrameLounge* frame = FrameLounge;
    FrameLounge = nullptr;
    Shell().Frames_changed();
    if (frame) {
        frame->TimerLounge.stop();
        // Without this a late joystick change could wake the clock of a frame that is on its way
        // out.
        frame->dozing_ = false;
        frame->Free_avatars();
        frame->deleteLater();
    }
}

void TFrameLounge::Setup_lounge()
{
    Avatars.clear();
    Place_controls();
    joystick_ = new TFrameJoystick(this);
    joystick_->return_to_center_on_release = true;
    // A push has to restart a dozing clock. A return to zero needs no wake: if the circle is still
    // coasting, the clock is still running.
    connect(joystick_, &TFrameJoystick::vectorChanged, this, [this] {
        if (!Is_zero(joystick_->vector_joystick))
            Wake_clock();
    });
}

void TFrameLounge::Set_viewport_size(double width, double height)
{
    // A view without a size yet is ignored, so the last usable bounds stay in force for the
    // movement limits.
    if (width <= 0 || height <= 0)
        return;
    const QRectF bounds(0, 0, width, height);
    if (bounds == Viewport_bounds)
        return;
    Viewport_bounds = bounds;
    Place_controls();
}

void TFrameLounge::Place_controls()
{
    logoutWidth_ = ScreenWidth > 0 ? ScreenWidth : Viewport_bounds.width();
    // Both drawer circles are centred on the floor's bottom-right corner.
    const double right = Viewport_bounds.right();
    const double bottom = Viewport_bounds.bottom();
    // Half the sizes of the two circles, 80 and 220, taken from the corner to get their top-left
    // points. On a floor of 320 by 551 these are (240, 471) and (100, 331).
    const double h = std::round(160 / 2.0);
    const double k = std::round(440 / 2.0);
    quickDrawPosition_ = QPointF(right - h, bottom - h);
    drawerPosition_ = QPointF(right - k, bottom - k);
    Q_EMIT placementChanged();
}

QString TFrameLounge::vexmoorSource() const
{
    if (AssetsPath.isEmpty())
        return QString();
    // The asset is stored without the first bytes of its PNG signature; the view gets a
    // complete copy beside it.
    const QString copy = AssetsPath + QStringLiteral("vexmoor.png");
    // The copy is made once and reused from then on. When it can't be made the result is an empty
    // text, and the next call tries again.
    if (!QFile::exists(copy)) {
        QImage image;
        try {
            Load_image_asset(QStringLiteral("vexmoor"), image, ikPNG);
        } catch (const std::exception& e) {
            Report_error(Error_message(e));
            return QString();
        }
        if (image.isNull() || !image.save(copy, "PNG"))
            return QString();
    }
    return QUrl::fromLocalFile(copy).toString();
}

void TFrameLounge::Free_avatars()
{
    // The view lets go of the circles before they go.
    const QList<TLoungeAvatar*> avatars = avatars_->Take_all();
    const QList<TLoungeAvatar*> waiting = std::exchange(waiting_, {});
    // The map and the glide set are emptied before the circles are deleted, so neither is left
    // with a dangling pointer.
    Avatars.clear();
    gliding_.clear();
    qDeleteAll(avatars);
    qDeleteAll(waiting);
    Q_EMIT avatarsChanged();
    if (!waiting.isEmpty())
        Q_EMIT notShownCountChanged();
}

// A waiting player is known to the lounge but not shown, so being in Avatars is not enough.
bool TFrameLounge::Shown(const QString& PlayerID) const
{
    TLoungeAvatar* avatar = Avatars.value(PlayerID, nullptr);
    return avatar && !waiting_.contains(avatar);
}

void TFrameLounge::Create_new_avatar(const TPlayerData& PlayerData)
{
    Create_new_avatars({&PlayerData});
}

void TFrameLounge::Create_new_avatars(const QList<const TPlayerData*>& players)
{
    // All IDs are checked, against the floor and within the batch, before anything is changed: a
    // duplicate raises the error with no circle made.
    QSet<QString> ids;
    ids.reserve(players.size());
    for (const TPlayerData* p : players) {
        const QString id = p->PlayerID.Text();
        if (Avatars.contains(id) || ids.contains(id))
            throw TGameError(QStringLiteral("Duplicates not allowed"));
        ids.insert(id);
    }
    // Those who waited first, then the newcomers. The own circle is always drawn; another
    // player's while there is room, leaving a place for the own one.
    Fill_floor();
    const bool ownDrawn = Players && Avatars.contains(Players->CurrentPlayer->PlayerID.Text());
    // One place is set aside for the own circle, which is therefore not counted among the others.
    // If the limit were 100 and 40 circles were drawn, the own one included, there would be room
    // for 99 - 39 = 60 more.
    qsizetype othersRoom = Max_shown_avatars - 1 - (avatars_->Avatars().size() - (ownDrawn ? 1 : 0));
    QList<TLoungeAvatar*> made;
    made.reserve(std::min(players.size(), qsizetype(Max_shown_avatars)));
    Avatars.reserve(Avatars.size() + players.size());
    const qsizetype waitingBefore = waiting_.size();
    for (const TPlayerData* p : players) {
        auto* avatar = new TLoungeAvatar(*p, this);
        Avatars.insert(avatar->playerID(), avatar);
        if (avatar->own()) {
            made.append(avatar);
        } else if (othersRoom > 0) {
            made.append(avatar);
            --othersRoom;
        } else {
            waiting_.append(avatar);
        }
    }
    // The whole batch goes in as one insertion, so the view is notified once and not per player.
    avatars_->Append(made);
    if (!made.isEmpty())
        Q_EMIT avatarsChanged();
    if (waiting_.size() != waitingBefore)
        Q_EMIT notShownCountChanged();
}

// Moves waiting circles into the model, first come first drawn, as far as there is room. It runs
// both directly, before newcomers are placed, and from the event loop after a removal; a run that
// finds no room or nobody waiting changes nothing.
void TFrameLounge::Fill_floor()
{
    // Cleared before the early return, or later removals would never schedule another run.
    fill_scheduled_ = false;
    const bool ownDrawn = Players && Avatars.contains(Players->CurrentPlayer->PlayerID.Text());
    const qsizetype room = Max_shown_avatars - 1 - (avatars_->Avatars().size() - (ownDrawn ? 1 : 0));
    if (room <= 0 || waiting_.isEmpty())
        return;
    const qsizetype n = std::min(room, waiting_.size());
    const QList<TLoungeAvatar*> drawn = waiting_.first(n);
    waiting_.remove(0, n);
    avatars_->Append(drawn);
    Q_EMIT avatarsChanged();
    Q_EMIT notShownCountChanged();
}

// The circle must exist already; an unknown player raises an error. The own circle never glides,
// because it is moved in small steps on the clock's ticks anyway.
void TFrameLounge::MovePlayer(const TPlayerData& PlayerData)
{
    TLoungeAvatar* avatar = Avatars.value(PlayerData.PlayerID.Text(), nullptr);
    if (!avatar)
        throw TGameError(QStringLiteral("Item not found"));
    // Another player's circle glides while the clock runs; without it (the lounge left) it
    // jumps.
    const bool glide = !avatar->own() && Clock_on();
    avatar->Set_position(PlayerData.Position, glide ? Glide_ticks : 0);
    // Asks the circle rather than the glide flag: a report of the place where it is already drawn
    // starts no glide, and then it must not stay in the set.
    if (avatar->Gliding()) {
        gliding_.insert(avatar);
        Wake_clock();
    } else {
        gliding_.remove(avatar);
    }
}

void TFrameLounge::AvatarTalking(const TPackedMessage& PackedMessage)
{
    // A sender without a circle on the floor is passed over without an error, unlike in
    // MovePlayer.
    if (TLoungeAvatar* avatar = Avatars.value(PackedMessage.senderID, nullptr))
        avatar->SaySomething(PackedMessage.msg);
}

void TFrameLounge::RemovePlayer(const QString& PlayerID)
{
    // Taken out of the map first, so the ID can be used again at once although the circle is
    // deleted later. An unknown ID is ignored.
    TLoungeAvatar* avatar = Avatars.take(PlayerID);
    if (!avatar)
        return;
    gliding_.remove(avatar);
    if (avatars_->Remove(avatar)) {
        // A drawn player's place goes to the one that has waited longest, once the players
        // leaving together have gone (a whole crowd leaving draws no circle on its way out).
        if (!avatar->own() && !waiting_.isEmpty() && !fill_scheduled_) {
            // The flag lets several removals in one turn of the event loop share a single queued
            // run.
            fill_scheduled_ = true;
            QMetaObject::invokeMethod(this, &TFrameLounge::Fill_floor, Qt::QueuedConnection);
        }
        Q_EMIT avatarsChanged();
    } else if (waiting_.removeOne(avatar)) {
        Q_EMIT notShownCountChanged();
    }
    // The view lets go of the row's delegate at the next turn of the event loop; the circle
    // goes after it, so nothing the delegate still binds to goes first.
    avatar->deleteLater();
}

void TFrameLounge::TimerLoungeTimer()
{
    Guarded([this] { Move_own_avatar(); });
    Advance_glides();
}

// Starts the clock from any state, also after a logout has stopped it; Wake_clock does so only out
// of a doze.
void TFrameLounge::Start_clock()
{
    dozing_ = false;
    TimerLounge.start();
}

void TFrameLounge::Wake_clock()
{
    if (!dozing_)
        return; // running, or stopped for good
    dozing_ = false;
    TimerLounge.start();
}

// Three things keep the clock going: a glide, a held joystick, and the speed the own circle still
// has after the joystick is let go. Without an own circle the third doesn't count.
bool TFrameLounge::Nothing_moves() const
{
    if (!gliding_.isEmpty())
        return false;
    if (joystick_ && !Is_zero(joystick_->vector_joystick))
        return false;
    const TLoungeAvatar* own = Players ? Avatars.value(Players->CurrentPlayer->PlayerID.Text(), nullptr) : nullptr;
    return !own || Is_zero(own->Movement.vector_final);
}

void TFrameLounge::Advance_glides()
{
    for (auto it = gliding_.begin(); it != gliding_.end();) {
        if ((*it)->Glide_step())
            ++it;
        else
            it = gliding_.erase(it);
    }
}

void TFrameLounge::Apply_friction(TVector& v)
{
    v.X *= Friction;
    v.Y *= Friction;
    v.W *= Friction;
    // Speeds below 1 are cut to zero, since multiplying by 0.9 alone would keep the clock awake
    // long after visible movement ended. From a speed of 100 the circle coasts for 44 ticks, about
    // 1.5 seconds.
    const double length = std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.W) * v.W);
    if (length < 1.0)
        v = TVector{};
}

void TFrameLounge::Move_own_avatar()
{
    if (!Players || !joystick_)
        return;
    TPlayerData* own = Players->CurrentPlayer.get();
    TLoungeAvatar* avatar = Avatars.value(own->PlayerID.Text(), nullptr);
    // Happens when the clock ticks while the own player has no circle, which is why logging out
    // stops the clock before removing it.
    if (!avatar)
        throw TGameError(QStringLiteral("Item not found"));
    TMovement& m = avatar->Movement;
    TVector& v = m.vector_final;
    m.vector_acceleration = joystick_->vector_joystick;
    const TVector& a = m.vector_acceleration;
    if (Is_zero(a))
        Apply_friction(v);
    // While the joystick is held there is no friction and no speed limit.
    v.X += a.X;
    v.Y += a.Y;
    v.W += a.W;
    if (Is_zero(v))
        return;
    const double nx = double(own->Position.X) + double(v.X) / 100.0;
    const double ny = double(own->Position.Y) + double(v.Y) / 100.0;
    const QRectF& b = Viewport_bounds;
    // Left and top edges count as inside, right and bottom ones don't. On a floor 320 wide, x may
    // run from 0 to just under 256, as the far corner lies 64 further. A refused move leaves the
    // speed as it was.
    auto inside = [&b](double x, double y) { return x >= b.left() && x < b.right() && y >= b.top() && y < b.bottom(); };
    // Both corners inside, or no move at all (neither axis).
    if (!inside(nx, ny) || !inside(nx + Avatar_size, ny + Avatar_size))
        return;
    // The registry's record is changed first, because MovePlayer reads the new place from it.
    own->Position = TPointF{static_cast<float>(nx), static_cast<float>(ny)};
    MovePlayer(*own);
    Players->Push_update_position();
}

void TFrameLounge::Emoji_quick_drawClick() { SF_SET(emojiDrawerVisible_, true, emojiDrawerChanged); }

void TFrameLounge::emoji_returnClick() { SF_SET(emojiDrawerVisible_, false, emojiDrawerChanged); }

void TFrameLounge::Send_emoji(int index)
{
    Guarded([&] {
        // The drawer closes before sending, whatever becomes of the message. An index outside 0 to
        // 4 leaves the text empty, and Send_chat_message sends no empty text.
        SF_SET(emojiDrawerVisible_, false, emojiDrawerChanged);
        QString text;
        if (index >= 0 && index < 4)
            text = Emoji_texts[index];
        else if (index == 4)
            text = Vexmoor_text;
        Send_chat_message(text);
    });
}

void TFrameLounge::Button_logoutClick()
{
    Guarded([this] {
        // Stopped for good, not dozing: a joystick still held can't wake the clock once the own
        // circle is gone.
        TimerLounge.stop();
        dozing_ = false;
        if (Players) {
            Players->Push_update_moving_to_area(aActivity);
            RemovePlayer(Players->CurrentPlayer->PlayerID.Text());
        }
        Shell().Restore_multiviews();
    });
}
