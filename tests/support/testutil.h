#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class MainWindow;
class TestServer;

// Under the sanitizers memory figures are not the program's: AddressSanitizer keeps freed
// memory in quarantine, and both add shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLENVORA_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLENVORA_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_IS_MEASURABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_IS_MEASURABLE 0
#endif
#endif
#ifndef MEMORY_IS_MEASURABLE
#define MEMORY_IS_MEASURABLE 1
#endif

// `data` deflated whole by zlib with these window bits (31: gzip, 15: zlib's
// wrapper, which HTTP calls "deflate", -15: raw deflate); level -1 is zlib's default.
QByteArray deflated(const QByteArray &data, int windowBits, int level = -1, int memLevel = 8);

// Bytes that do not compress, so a compressed body keeps about their length.
QByteArray noiseBytes(int size, quint32 seed = 1);

// A fresh temporary folder as the current directory, so that downloads into
// "wallhaven" stay out of the source tree; the previous one comes back when it goes.
class ScopedWorkDir
{
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir &) = delete;
    ScopedWorkDir &operator=(const ScopedWorkDir &) = delete;

    // False when the folder could not be made or entered.
    bool isValid() const { return entered_; }
    QString path() const { return dir_.path(); }

private:
    QString previous_;
    QTemporaryDir dir_;
    bool entered_ = false;
};

// The set-up each download test starts from, in init(): a fresh working folder in
// `dir` and the console lines of earlier tests dropped; with `imageHost`, also a fresh
// HTTPS server there that w.wallhaven.cc is pinned to. False when the folder could not
// be made or entered.
bool startDownloadTest(std::unique_ptr<ScopedWorkDir> *dir,
                       std::unique_ptr<TestServer> *imageHost = nullptr);

// A window, shown and exposed, as the program shows it.
std::unique_ptr<MainWindow> shownWindow();
// Runs a search of `address` in `w` and returns the console lines it printed.
QStringList searchFor(MainWindow &w, const QString &address);

// A download worker for `url`, run to its end (it frees itself), and its progress
// steps, counted in its own thread. `ended` is false when it ran past `timeoutMs`.
struct WorkerRun
{
    bool ended = false;
    int steps = 0;
    int last = 0; // the last percentage reported
};
WorkerRun runCountingSteps(const QString &url, int timeoutMs);

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 procStatusKiB(const char *field);

// Holds every caller of wait() until `count` callers are waiting, or until `limit` has
// passed since the first came; after that nobody waits. A server's fallback handler
// that waits here (one connection thread per request) answers only once all `count`
// requests are in, so that they are surely in flight together when the client sends
// them together; the server's peakInFlight() tells whether it did.
class Rendezvous
{
public:
    Rendezvous(int count, std::chrono::milliseconds limit) : count_(count), limit_(limit) {}
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int count_;
    const std::chrono::milliseconds limit_;
    int arrived_ = 0;      // guarded by mutex_
    bool open_ = false;    // guarded by mutex_
    std::chrono::steady_clock::time_point deadline_; // guarded by mutex_, set by the first
};
