// Shared free functions: name tables, general utilities, the settings file and the login
// identity, and the asset archive with its loaders.
#pragma once

#include "base/game_classes.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// ---- Name tables -------------------------------------------------------------------------

QString Currency_name(const TPayment& payment);
QString Minigame_name(TMiniGame game);
TMiniGame Minigame_from_name(const QString& name); // raises "Unknown minigame"
QString Area_name(TArea area);
QString Platform_name(std::uint16_t platform);    // 1 "ANDROID", 2 "WINDOWS", else empty

// ---- General utilities ---------------------------------------------------------------------

TIdent New_ident();
QString Ident_without_dashes(const TIdent& id);
bool Coin_flip();
QString Replace_text(const QString& text, const QString& search, const QString& replacement);
QString Remove_text(const QString& text, const QString& search);
// Relative asset names are written with "\" (or "/"); this turns either into this
// platform's separator.
QString Path_to_native(const QString& path);
// Asks the system to open a URL or file with its default opener. Tests replace the opener.
void Shell_open(const QString& target);
using TShellOpener = std::function<void(const QString&)>;
void Set_shell_opener(TShellOpener opener); // empty: the system's default opener again

// ---- Settings file and device identity -----------------------------------------------------

// "settings.ini" in the current working directory.
QString Settings_file_path();
QString Read_setting(const QString& section, const QString& key, const QString& defaultValue);
// Raises an error naming the file when it cannot be written.
bool Write_setting(const QString& section, const QString& key, const QString& value);

inline constexpr char Random_alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-/*_";
QString Random_string(int count);
QString Random_prefixed_base64(const QString& text, bool withPrefix, int prefixLength);
// Makes a fresh device identifier (into DeviceUniqueID) and returns the login token for it.
QString Make_login_token();
// The device identifier inside the stored login cookie, or empty text.
QString Cookie_device_id();

// Identifier of the wallet sign-in started in this run; empty until one is started.
extern QString DeviceUniqueID;

// ---- Window size ---------------------------------------------------------------------------

// The main window's size, recorded once when it is made (-1 before); the lounge and the star
// field read it.
extern int ScreenWidth;
extern int ScreenHeight;

// ---- Asset archive and loaders ----------------------------------------------------------------

enum TImageKind { ikPNG = 0, ikJPEG = 1 };

// Folder the archive was unpacked to (with a trailing separator); empty before.
extern QString AssetsPath;

// Unpacks the archive carried as the named resource below the working directory and returns
// the path of its "Assets" folder.
QString Extract_assets(const QString& resourceName);
// Unpacks an archive held in memory below the given folder; returns the "Assets" folder.
QString Extract_assets_from(const QByteArray& archive, const QString& targetFolder);
QByteArray Resource_stream(const QString& resourceName);
QByteArray Load_asset_stream(const QString& filePath, TImageKind kind);
QImage Load_bitmap_asset(const QString& name, TImageKind kind);
void Load_image_asset(const QString& name, QImage& image, TImageKind kind);
void Load_texture_asset(const QString& name, QImage& texture, TImageKind kind);
QString Read_asset_text(const QString& name);
// Full path of an asset named relative to AssetsPath.
QString Asset_file_path(const QString& name);
