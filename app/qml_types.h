// Makes the game's process-wide objects known to QML (module "Starfreight.Core").
#pragma once

void Register_qml_types();
