// The settings file reader: the bytes become settings.ini, then Read_setting, Cookie_device_id
// and one Write_setting run on it.
#include "fuzz_common.h"

#include "base/game_functions.h"

#include <QFile>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    return 0;
}

// Puts the raw bytes in place as the settings file, without any text conversion, and reads them
// through the normal settings functions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The inner block ends the file object's life, which flushes and closes it before the
        // readers open the same path.
        QFile f(Settings_file_path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    try {
        (void)Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QString());
        (void)Read_setting(QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("x"));
        (void)Cookie_device_id();
        // Writes into whatever the input left behind, then reads the same key back.
        Write_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QStringLiteral("fuzz"));
        (void)Read_setting(QStringLiteral("LoginCookie"), QStringLiteral("ID"), QString());
    } catch (const std::exception&) {
    }
    QFile::remove(Settings_file_path());
    return 0;
}
