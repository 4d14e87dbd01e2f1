// The game's vocabulary: identifiers, payments, jobs, chat messages, owned assets and the
// small records that describe movement and item effects.
#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

// An identifier: at most 36 single-byte characters held inline. Identifiers made by the
// client are upper-case GUIDs without braces (8-4-4-4-12). Equality is exact and
// case-sensitive.
class TIdent {
public:
    static constexpr int Capacity = 36;

    TIdent() = default;
    TIdent(const QString& text) { Assign(text); }
    TIdent(const char* text) { Assign(QString::fromLatin1(text)); }

    void Assign(const QString& text);
    // Assigns single-byte characters as they are, the first Capacity of them.
    void Assign_latin1(std::string_view bytes);
    QString Text() const { return QString::fromLatin1(chars_.data(), length_); }
    // The characters without making a string of them.
    QLatin1String Latin1() const { return QLatin1String(chars_.data(), length_); }
    operator QString() const { return Text(); }
    int Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }

    friend bool operator==(const TIdent& a, const TIdent& b)
    {
        return a.length_ == b.length_ && std::equal(a.chars_.begin(), a.chars_.begin() + a.length_, b.chars_.begin());
    }

private:
    std::uint8_t length_ = 0;
    std::array<char, Capacity> chars_{};
};

inline size_t qHash(const TIdent& id, size_t seed = 0) { return qHash(id.Text(), seed); }

enum TGameCurrency : std::uint8_t { TGC_credits = 0, TGC_Vexmoor = 1 };
enum TMiniGame : std::uint8_t { TMG_PushTheButton = 0, TMG_ShipLanding = 1, TMG_TelescopeImage = 2, TMG_Delivery = 3 };
enum TArea : std::uint8_t { aLounge = 0, aActivity = 1, aVoid = 2 };
enum TEffectTarget { tetNone, tetSelf, tetWorld };
enum TEffect { teAvatarColorChange };
enum TAsset_type { TAT_ship, TAT_rover, TAT_property };

struct TPayment {
    TGameCurrency currency = TGC_credits;
    std::int32_t value = 0; // whole units of the currency
};

struct TConsumableEffect {
    TEffect effect_function = teAvatarColorChange;
    TEffectTarget apply_effect_on = tetNone;
};

// Three floats, as the 2D vector type of the UI toolkit: X, Y and W.
struct TVector {
    float X = 0, Y = 0, W = 0;
    friend bool operator==(const TVector&, const TVector&) = default;
};

struct TMovement {
    TVector vector_final;        // the velocity
    TVector vector_acceleration; // the push of this tick
};

// One job offered on the job board.
class TJob {
public:
    std::int32_t ID = 0;
    TMiniGame gameType = TMG_PushTheButton;
    TPayment reward;
    double created = 0;  // days since 1899-12-30
    bool active = false;
    TIdent locked_by_playerID;
};

// An owned asset; a signed 64-bit fixed-point value with four decimals.
class TAsset {
public:
    TIdent assetID;
    TAsset_type assetType = TAT_ship;
    QString NFT_contract_address;
    QString name;
    std::int64_t value = 0; // in ten-thousandths
};

// A player's assets. Nothing in the client fills one; player records carry it empty.
class TAssets {
public:
    QHash<TIdent, TAsset*> items;
};

// One chat message as it travels on the wire and as the lounge shows it.
class TPackedMessage {
public:
    QString senderID;
    QString senderName;
    QString msg;
    std::int64_t stamp = 0; // seconds since 1970-01-01 of the sender's local clock
};
