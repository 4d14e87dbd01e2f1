// TPlayerData::LoadFromJSON on any text; a player that loads is written back and read again.
#include "fuzz_common.h"

#include "model/game_playerdata.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz_app_up(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto player = TPlayerData::LoadFromJSON(Fuzz_text(data, size));
        if (player)
            (void)TPlayerData::LoadFromJSON(player->SaveIntoJSON());
    } catch (const std::exception&) {
    }
    return 0;
}
