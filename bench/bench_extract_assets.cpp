// Unpacking the shipped asset archive at start-up, beside the system's unzip of the same
// archive for comparison. Throughput is counted in unpacked bytes.
#include "base/game_functions.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// Declared outside the unnamed namespace, since inside it this would be a separate internal
// function and fail to link.
void Starfreight_init_assets_resource();

namespace {

// Adds up file sizes through all subfolders; hidden files are left out, as the filter lacks
// QDir::Hidden.
qint64 Unpacked_size(const QString& folder)
{
    qint64 total = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void BM_Extract_assets(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString home = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QString path;
    for (auto _ : state)
        path = Extract_assets(QStringLiteral("ASSETS_RESOURCE"));
    // Measured once and multiplied: 10 iterations of 50 MB count as 500 MB. This precedes the
    // return to home because a relative path resolves against the current directory.
    state.SetBytesProcessed(state.iterations() * Unpacked_size(path));
    state.counters["archive_MB"] = Resource_stream(QStringLiteral("ASSETS_RESOURCE")).size() / 1e6;
    QDir::setCurrent(home);
}
BENCHMARK(BM_Extract_assets)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_unzip_command(benchmark::State& state)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        state.SkipWithError("unzip is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("assets.zip"));
    QFile out(archive);
    out.open(QIODevice::WriteOnly);
    out.write(Resource_stream(QStringLiteral("ASSETS_RESOURCE")));
    // Closing flushes the buffered bytes, so the unzip process finds them all on disk.
    out.close();
    const QString target = dir.filePath(QStringLiteral("unzipped"));
    for (auto _ : state) {
        QProcess p;
        // From the second iteration on the files already exist; -o overwrites them without a
        // prompt that would stall the run.
        p.start(unzip, {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), target});
        p.waitForFinished(-1);
    }
    state.SetBytesProcessed(state.iterations() * Unpacked_size(target));
}
// Real time, because the child process's work does not show in this process's CPU time.
BENCHMARK(BM_unzip_command)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Comes first because both benchmarks read ASSETS_RESOURCE.
    Starfreight_init_assets_resource();
    return Run_benchmarks<QCoreApplication>(argc, argv);
}
