#pragma once

// What every benchmark prints: figures with their targets, references without, and the
// summary line counting the targets met.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSerialPort>

#include <cstdio>
#include <functional>

namespace BenchReport {

inline int targets = 0;
inline int met = 0;

inline void reference(const char* metric, double value, const char* unit)
{
    std::printf("%s: %.2f %s (reference)\n", metric, value, unit);
    std::fflush(stdout);
}

inline void figure(const char* metric, double value, const char* unit, bool ok, const char* target)
{
    ++targets;
    met += ok ? 1 : 0;
    std::printf("%s: %.2f %s (target %s)\n", metric, value, unit, target);
    std::fflush(stdout);
}

// "bench <name>: N of M targets met"
inline void summary(const char* name)
{
    std::printf("bench %s: %d of %d targets met\n", name, met, targets);
    std::fflush(stdout);
}

// Runs the event loop until condition holds; false after timeoutMs.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Bare exchanges: each request written once its predecessor's answer is complete.
inline double bareExchanges(const QString& portName, const QList<QPair<QByteArray, int>>& requests)
{
    QSerialPort port(portName);
    if (!port.open(QIODevice::ReadWrite))
        return -1;
    port.setBaudRate(115200);
    QElapsedTimer clock;
    clock.start();
    for (const auto& request : requests) {
        port.write(request.first);
        QByteArray answer;
        if (!waitFor(
                [&] {
                    answer += port.readAll();
                    return answer.size() >= request.second;
                },
                3000))
            return -1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    port.close();
    return ms;
}

} // namespace BenchReport
