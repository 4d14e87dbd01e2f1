/*
 * Holds the zoom factor as one of the listed steps and saves each change. Stored text is matched
 * to a step at the start; the zoom methods pass their new factor through Set_factor, which signals
 * before it writes.
 */
#include "app/window_zoom.h"

#include "base/error_report.h"
#include "base/game_functions.h"

#include <QLocale>

#include <cmath>

namespace {

const QString kSection = QStringLiteral("View");
const QString kKey = QStringLiteral("Zoom");

int Step_index(double factor)
{
    const QList<double>& steps = Zoom_steps();
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (std::abs(steps[i] - factor) < 1e-6)
            return int(i);
    return 0;
}

} // namespace

const QList<double>& Zoom_steps()
{
    static const QList<double> steps{1.0, 1.25, 1.5, 1.75, 2.0};
    return steps;
}

double Parse_zoom(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return 1.0;
    // The listed step is returned, not the parsed number, so that Set_factor can compare exactly.
    for (double step : Zoom_steps())
        if (std::abs(step - value) < 1e-6)
            return step;
    return 1.0;
}

TWindowZoom::TWindowZoom(QObject* parent) : QObject(parent)
{
    factor_ = Parse_zoom(Read_setting(kSection, kKey, QStringLiteral("1")));
}

void TWindowZoom::Zoom_in()
{
    const QList<double>& steps = Zoom_steps();
    // At 2.0 the index 4 + 1 is held to 4, so the factor stays and nothing is written.
    Set_factor(steps[qMin(Step_index(factor_) + 1, int(steps.size()) - 1)]);
}

void TWindowZoom::Zoom_out()
{
    Set_factor(Zoom_steps()[qMax(Step_index(factor_) - 1, 0)]);
}

void TWindowZoom::Zoom_reset() { Set_factor(1.0); }

void TWindowZoom::Set_factor(double factor)
{
    if (factor == factor_)
        return;
    factor_ = factor;
    Q_EMIT factorChanged();
    // A failed write is reported, but the new zoom stays for this run.
    if (!Write_setting(kSection, kKey, QLocale::c().toString(factor)))
        Report_error(QStringLiteral("The zoom could not be saved"));
}
