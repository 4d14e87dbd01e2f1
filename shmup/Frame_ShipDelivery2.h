// The cargo delivery game's screen.
#pragma once

#include "jobs/mini_game_frame.h"

class TFrame_ShipDelivery : public TMiniGameFrame {
    Q_OBJECT
public:
    explicit TFrame_ShipDelivery(QObject* parent = nullptr);
    ~TFrame_ShipDelivery() override;
};
