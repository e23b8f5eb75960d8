// A language package of 10,000 entries (the most an archive may hold) staged
// for one device: how long stage() takes, and how long another device's
// firmware operation waits for the firmware folder lock meanwhile
// (lock_wait_s: from the moment staging holds the lock until it lets go).
#include "connectlib/common/firmware_folder_lock.h"
#include "connectlib/common/language_staging.h"
#include "tests/connectlib/worker/zip_archive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using ConnectLib::FirmwareFolderLock;
using ConnectLib::LanguageStaging;

// Files of a few hundred bytes in 100 folders below "SYS", all in the one
// language kept.
QByteArray package(int entries)
{
    std::vector<ConnectLib::Test::ArchiveEntry> files;
    files.reserve(std::size_t(entries));
    for (int i = 0; i < entries; ++i)
        files.emplace_back(QStringLiteral("SYS/L%1/en.%2.txt").arg(i % 100).arg(i),
                           QByteArray(300 + i % 200, char('a' + i % 26)));
    const QString path = QDir::tempPath() + QStringLiteral("/bench-package.zip");
    if (!ConnectLib::Test::writeArchive(path, files))
        return QByteArray();
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile::remove(path);
    return bytes;
}

void BM_StageLanguagePackage(benchmark::State& state)
{
    const QByteArray bytes = package(int(state.range(0)));
    if (bytes.isEmpty()) {
        state.SkipWithError("the package could not be written");
        return;
    }
    const QStringList langs{QStringLiteral("en")};
    double staging = 0;
    double waiting = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        ConnectLib::CPStateFlags flags = ConnectLib::GENERAL_ERROR;
        QElapsedTimer clock;
        clock.start();
        std::thread stager([&] {
            QString failure;
            flags = LanguageStaging::stage(0xbe0c, bytes, langs, std::nullopt, failure);
            done = true;
        });
        // Another device's operation asks for the lock once staging holds it.
        double waited = 0;
        for (;;) {
            FirmwareFolderLock probe(std::try_to_lock);
            if (!probe.ownsLock())
                break;
            if (done)
                break;
            probe.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!done) {
            QElapsedTimer wait;
            wait.start();
            FirmwareFolderLock other;
            waited = double(wait.nsecsElapsed()) / 1e9;
        }
        stager.join();
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        if (flags != ConnectLib::OK) {
            state.SkipWithError("the package was refused");
            return;
        }
        state.SetIterationTime(elapsed);
        staging += elapsed;
        waiting += waited;
    }
    const double rounds = double(state.iterations());
    state.counters["stage_s"] = staging / rounds;
    state.counters["lock_wait_s"] = waiting / rounds;
}
BENCHMARK(BM_StageLanguagePackage)->Arg(10000)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
