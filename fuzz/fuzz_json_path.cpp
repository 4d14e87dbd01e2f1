// The message reading functions: Package_type, Json_value_at_path and Data_object_text.
#include "fuzz_common.h"

#include "net/Sockets_Data.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    return 0;
}

// Runs three readers over the same text. Each call has a try of its own, so an exception from one
// reader or path does not keep the others from seeing the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = Fuzz_text(data, size);
    static const QString paths[] = {QStringLiteral("cmdType"), QStringLiteral("data"), QStringLiteral("data.Wallet"),
                                    QStringLiteral("data.Credit"), QStringLiteral("data.playerID"),
                                    QStringLiteral("destination"), QStringLiteral("a.b.c"), QString(), QStringLiteral(".")};
    try {
        (void)Package_type(text);
    } catch (const std::exception&) {
    }
    for (const QString& path : paths) {
        try {
            (void)Json_value_at_path(text, path);
        } catch (const std::exception&) {
        }
    }
    try {
        (void)Data_object_text(text);
    } catch (const std::exception&) {
    }
    // The first line of the input as a path into the rest.
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    // Leaves out inputs without a line break (-1) and those whose first line is empty (0). For
    // "a.b", a line break and "{}", the path is "a.b" and the text "{}".
    if (nl > 0) {
        try {
            (void)Json_value_at_path(text.mid(nl + 1), text.left(nl));
        } catch (const std::exception&) {
        }
    }
    return 0;
}
