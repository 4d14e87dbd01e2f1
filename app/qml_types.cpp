/*
 * Registers three process-wide objects as QML singletons, once per process: MainForm must be set
 * before the first call, as later calls change nothing.
 */
#include "app/qml_types.h"

#include "app/MainUnit.h"
#include "base/error_report.h"
#include "base/message_box.h"

#include <QQmlEngine>

void Register_qml_types()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qmlRegisterSingletonInstance("Starfreight.Core", 1, 0, "MainForm", MainForm);
    qmlRegisterSingletonInstance("Starfreight.Core", 1, 0, "ErrorReport", ErrorReport());
    qmlRegisterSingletonInstance("Starfreight.Core", 1, 0, "MessageBox", MessageBox());
}
