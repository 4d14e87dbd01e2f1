// Extract_assets_from on damaged archives, unpacked below a fresh folder each time.
#include "fuzz_common.h"

#include "base/game_functions.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir target(QDir::currentPath() + QStringLiteral("/x-XXXXXX"));
    try {
        (void)Extract_assets_from(Fuzz_bytes(data, size), target.path());
    } catch (const std::exception&) {
    }
    return 0;
}
