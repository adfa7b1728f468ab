#include "platform/console.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <mutex>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A standard mutex rather than a QMutex: ThreadSanitizer sees it without help.
std::mutex &consoleMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool capturing = false;   // guarded by consoleMutex()
QStringList captured;     // guarded by consoleMutex()

// Writes all of `data` to standard output, retrying short writes.
void writeAll(const QByteArray &data)
{
#ifdef Q_OS_WIN
    static const bool utf8Console = [] { SetConsoleOutputCP(CP_UTF8); return true; }();
    Q_UNUSED(utf8Console)
    std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
    std::fflush(stdout);
#else
    // Anything still buffered by stdio goes first so the order stays right.
    std::fflush(stdout);
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // nowhere to write to: the line is lost, the program goes on
        }
        p += n;
        left -= n;
    }
#endif
}

} // namespace

void Console::printLine(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const std::lock_guard<std::mutex> lock(consoleMutex());
    if (capturing)
        captured.append(line);
    writeAll(bytes);
}

void Console::setCapturing(bool on)
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    capturing = on;
}

QStringList Console::takeCaptured()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    QStringList lines;
    lines.swap(captured);
    return lines;
}
