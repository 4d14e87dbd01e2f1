#include "shmup/Frame_ShipDelivery2.h"

TFrame_ShipDelivery::TFrame_ShipDelivery(QObject* parent)
    : TMiniGameFrame(QStringLiteral("../shmup/Frame_ShipDelivery2.qml"), parent)
{
}

TFrame_ShipDelivery::~TFrame_ShipDelivery() = default;
