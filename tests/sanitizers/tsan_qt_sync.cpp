// Preloaded into the ThreadSanitizer runs (scripts/sanitize.sh). Debian's Qt is not
// built with TSan, so TSan cannot see how a QThread's end is ordered: Qt signals it
// inside its own library, and whatever run() wrote would be reported as a race with
// the thread that waits for it, reads its state or deletes it. These wrappers stand in
// front of QThread's exported functions, call the real ones and tell TSan what they
// did, keyed by the QThread's address. They only cover calls made from instrumented
// code (the project and its tests); what Qt does inside its own libraries is dealt
// with in tsan.supp.
//
// Locks are not covered: the project and its tests lock with the standard library,
// which TSan sees. A QMutex, QSemaphore or QWaitCondition used there would show as
// races.
//
// Built on its own, without -fsanitize=thread: the __tsan_* calls resolve at run time
// to the runtime linked into the test executable.

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace {

template<typename F>
F real(const char *name)
{
    void *f = dlvsym(RTLD_NEXT, name, "Qt_5");
    if (!f)
        f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "tsan_qt_sync: %s not found in Qt\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

} // namespace

#define REAL(type, name) static const auto real_fn = real<type>(name)

extern "C" {

// Whatever a thread did in run() happens before wait() returns true, before
// isFinished() says true or isRunning() false, and before the QThread is destroyed.
// A direct connection to finished(), made when the thread starts, runs in the
// finishing thread right after run() and releases there.
void _ZN7QThread5startENS_8PriorityE(QThread *thread, QThread::Priority priority)
{
    REAL(void (*)(QThread *, QThread::Priority), "_ZN7QThread5startENS_8PriorityE");
    QObject::connect(thread, &QThread::finished, [thread] { __tsan_release(thread); });
    real_fn(thread, priority);
}

bool _ZN7QThread4waitE14QDeadlineTimer(QThread *thread, QDeadlineTimer deadline)
{
    REAL(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real_fn(thread, deadline);
    if (ended)
        __tsan_acquire(thread);
    return ended;
}

bool _ZN7QThread4waitEm(QThread *thread, unsigned long time)
{
    REAL(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = real_fn(thread, time);
    if (ended)
        __tsan_acquire(thread);
    return ended;
}

bool _ZNK7QThread10isFinishedEv(const QThread *thread)
{
    REAL(bool (*)(const QThread *), "_ZNK7QThread10isFinishedEv");
    const bool finished = real_fn(thread);
    if (finished)
        __tsan_acquire(const_cast<QThread *>(thread));
    return finished;
}

bool _ZNK7QThread9isRunningEv(const QThread *thread)
{
    REAL(bool (*)(const QThread *), "_ZNK7QThread9isRunningEv");
    const bool running = real_fn(thread);
    if (!running)
        __tsan_acquire(const_cast<QThread *>(thread));
    return running;
}

void _ZN7QThreadD2Ev(QThread *thread)
{
    REAL(void (*)(QThread *), "_ZN7QThreadD2Ev");
    __tsan_acquire(thread);
    real_fn(thread);
}

void _ZN7QThreadD1Ev(QThread *thread)
{
    REAL(void (*)(QThread *), "_ZN7QThreadD1Ev");
    __tsan_acquire(thread);
    real_fn(thread);
}

void _ZN7QThreadD0Ev(QThread *thread)
{
    REAL(void (*)(QThread *), "_ZN7QThreadD0Ev");
    __tsan_acquire(thread);
    real_fn(thread);
}

} // extern "C"
