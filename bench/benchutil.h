#pragma once

// Small helpers shared by the benchmark programs.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <sys/resource.h>
#include <time.h>

namespace bench {

// CLOCK_MONOTONIC is one clock for every process of the machine, so a child can
// report a moment that the parent compares with its own.
inline qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double cpuSeconds(const rusage &ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline double selfCpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return cpuSeconds(ru);
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
inline bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write("5") == 1;
}

// Results travel from child to driver as "key=value" lines in a file.
inline bool writeResults(const QString &path, const QMap<QString, QString> &values)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        f.write(it.key().toUtf8() + '=' + it.value().toUtf8() + '\n');
    return true;
}

inline QMap<QString, QString> readResults(const QString &path)
{
    QMap<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

} // namespace bench
