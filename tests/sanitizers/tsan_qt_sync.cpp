// Preloaded into the ThreadSanitizer runs (scripts/sanitize.sh). Debian's Qt is not
// built with TSan, so TSan cannot see that QMutex, QSemaphore, QWaitCondition and
// QThread order memory: every access guarded by one of them would be reported as a
// race. These wrappers stand in front of Qt's exported functions, call the real ones and
// tell TSan what they did (release before unlocking, acquire after locking), keyed by
// the object's address. They only cover calls made from instrumented code (the project
// and its tests); Qt's calls inside its own libraries go straight to the real functions
// and are dealt with in tsan.supp.
//
// Built on its own, without -fsanitize=thread: the __tsan_* calls resolve at run time
// to the runtime linked into the test executable.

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

// QDeadlineTimer's layout; it is trivially copyable, so it travels in registers.
struct DeadlineTimer
{
    long long t1;
    unsigned t2;
    int type;
};

} // namespace

#define REAL(type, name) static const auto real_fn = real<type>(name)

namespace {

// Stands in for a functor that QMetaObject::invokeMethod hands to another thread: the
// sender released the functor before Qt queued it, and whichever thread runs or frees
// it acquires it first.
class HandedOverSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase *inner) : QSlotObjectBase(&impl), inner_(inner) {}

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *slot = static_cast<HandedOverSlot *>(self);
        __tsan_acquire(slot->inner_);
        switch (which) {
        case Destroy:
            slot->inner_->destroyIfLastRef();
            delete slot;
            break;
        case Call:
            slot->inner_->call(receiver, args);
            break;
        case Compare:
            *ret = slot->inner_->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *inner_;
};

} // namespace

extern "C" {

// QMutex::lock(), QMutex::tryLock(int), QMutex::unlock()
void _ZN6QMutex4lockEv(void *m)
{
    REAL(void (*)(void *), "_ZN6QMutex4lockEv");
    real_fn(m);
    __tsan_acquire(m);
}

bool _ZN6QMutex7tryLockEi(void *m, int timeout)
{
    REAL(bool (*)(void *, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real_fn(m, timeout);
    if (locked)
        __tsan_acquire(m);
    return locked;
}

void _ZN6QMutex6unlockEv(void *m)
{
    REAL(void (*)(void *), "_ZN6QMutex6unlockEv");
    __tsan_release(m);
    real_fn(m);
}

// The slow paths of QBasicMutex's inline lock() and unlock() (its fast paths are
// atomics in Qt's headers, which TSan sees).
void _ZN11QBasicMutex12lockInternalEv(void *m)
{
    REAL(void (*)(void *), "_ZN11QBasicMutex12lockInternalEv");
    real_fn(m);
    __tsan_acquire(m);
}

bool _ZN11QBasicMutex12lockInternalEi(void *m, int timeout)
{
    REAL(bool (*)(void *, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real_fn(m, timeout);
    if (locked)
        __tsan_acquire(m);
    return locked;
}

void _ZN11QBasicMutex14unlockInternalEv(void *m)
{
    REAL(void (*)(void *), "_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(m);
    real_fn(m);
}

// QWaitCondition::wait(QMutex *, QDeadlineTimer) and wait(QMutex *, unsigned long):
// the mutex is unlocked while waiting and locked again before it returns.
bool _ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer(void *c, void *m, DeadlineTimer deadline)
{
    REAL(bool (*)(void *, void *, DeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(m);
    const bool woken = real_fn(c, m, deadline);
    __tsan_acquire(m);
    return woken;
}

bool _ZN14QWaitCondition4waitEP6QMutexm(void *c, void *m, unsigned long time)
{
    REAL(bool (*)(void *, void *, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(m);
    const bool woken = real_fn(c, m, time);
    __tsan_acquire(m);
    return woken;
}

// QSemaphore::acquire(int), tryAcquire(int), tryAcquire(int, int), release(int)
void _ZN10QSemaphore7acquireEi(void *s, int n)
{
    REAL(void (*)(void *, int), "_ZN10QSemaphore7acquireEi");
    real_fn(s, n);
    __tsan_acquire(s);
}

bool _ZN10QSemaphore10tryAcquireEi(void *s, int n)
{
    REAL(bool (*)(void *, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool got = real_fn(s, n);
    if (got)
        __tsan_acquire(s);
    return got;
}

bool _ZN10QSemaphore10tryAcquireEii(void *s, int n, int timeout)
{
    REAL(bool (*)(void *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool got = real_fn(s, n, timeout);
    if (got)
        __tsan_acquire(s);
    return got;
}

void _ZN10QSemaphore7releaseEi(void *s, int n)
{
    REAL(void (*)(void *, int), "_ZN10QSemaphore7releaseEi");
    __tsan_release(s);
    real_fn(s, n);
}

// QThread: whatever a thread did in run() happens before wait() returns true, before
// isFinished() says true or isRunning() false, and before the QThread is destroyed. Qt signals the end of a
// thread inside its own library; a direct connection to finished(), made when the
// thread starts, runs in the finishing thread right after run() and releases there.
void _ZN7QThread5startENS_8PriorityE(QThread *thread, QThread::Priority priority)
{
    REAL(void (*)(QThread *, QThread::Priority), "_ZN7QThread5startENS_8PriorityE");
    QObject::connect(thread, &QThread::finished, [thread] { __tsan_release(thread); });
    real_fn(thread, priority);
}

bool _ZN7QThread4waitE14QDeadlineTimer(QThread *thread, DeadlineTimer deadline)
{
    REAL(bool (*)(QThread *, DeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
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

// QMetaObject::invokeMethodImpl(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
// behind the invokeMethod(context, functor, type) template.
bool _ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type, void *ret)
{
    REAL(bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *),
         "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto *handedOver = new HandedOverSlot(slot);
    __tsan_release(slot);
    return real_fn(object, handedOver, type, ret);
}

} // extern "C"
