// The asset archive resource is compiled into this library; this function makes sure the
// linker keeps it and registers it with the resource system.
#include <QtCore/qglobal.h>

void Starfreight_init_assets_resource()
{
    Q_INIT_RESOURCE(starfreight_assets);
}
