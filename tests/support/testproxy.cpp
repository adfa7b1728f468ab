/*
 * Runs a small CONNECT proxy on loopback with POSIX sockets, and swaps the process's proxy
 * variables for the length of a scope. The constructor listens before it starts the acceptor
 * thread, so the port is known as soon as the object exists. The acceptor gives each client a
 * thread of its own, which reads the request head, records the target, connects upstream and
 * copies bytes until one side ends. Waits for input go in 100 ms steps and look at a shared stop
 * flag, which is what lets the destructor join the threads.
 */
#include "support/testproxy.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Loops because send() may take only part of the data: when 4 of 10 bytes go out, the next turn
// sends the other 6.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // Without MSG_NOSIGNAL a write to a closed peer would raise SIGPIPE, which by default ends
        // the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The caller owns the returned descriptor; -1 means that nothing is left open.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct TestProxy::Private
{
    int listenFd = -1;
    quint16 port = 0;
    // Atomic because the acceptor and the tunnel threads read it without taking the mutex.
    std::atomic_bool stopping{false};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> tunnels; // guarded by mutex
    QStringList targets;              // guarded by mutex

    // Polls in short steps so that the destructor's stop is seen soon.
    bool waitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!stopping) {
            // A timeout gives 0 and goes round to look at `stopping` again. A hang-up also counts
            // as readable, and the caller's recv() then reports it.
            const int rc = ::poll(&p, 1, 100);
            if (rc > 0)
                return true;
            if (rc < 0)
                return false;
        }
        return false;
    }

    // Owns `client` and closes it on each way out.
    void serve(int client)
    {
        // The CONNECT request's head, bounded.
        QByteArray head;
        char buf[16 * 1024];
        while (!head.contains("\r\n\r\n") && head.size() < 64 * 1024) {
            if (!waitReadable(client)) {
                closeFd(client);
                return;
            }
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) {
                closeFd(client);
                return;
            }
            head.append(buf, int(n));
        }
        const int end = head.indexOf("\r\n\r\n");
        const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
        // `end` is still -1 when the loop above stopped at the size bound, so an endless head is
        // refused here too.
        if (end < 0 || request.size() < 3 || request.at(0) != "CONNECT") {
            const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(client, refusal, sizeof refusal - 1);
            closeFd(client);
            return;
        }
        const QByteArray target = request.at(1);
        // "example.com:8443" gives 8443. Without a number after the last colon the result is 0,
        // which leads to the 502 below.
        const quint16 port = quint16(target.mid(target.lastIndexOf(':') + 1).toUInt());
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the answer goes out, so a client that has seen the 200 finds its
            // target listed.
            targets << QString::fromLatin1(target);
        }
        const int upstream = port ? connectLoopback(port) : -1;
        if (upstream < 0) {
            const char failure[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(client, failure, sizeof failure - 1);
            closeFd(client);
            return;
        }
        // What a real proxy sends: a status line and no headers at all.
        const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        bool ok = sendAll(client, established, sizeof established - 1);
        // Bytes the client sent after its CONNECT head belong to the tunnel.
        const QByteArray early = head.mid(end + 4);
        if (ok && !early.isEmpty())
            ok = sendAll(upstream, early.constData(), size_t(early.size()));
        while (ok && !stopping) {
            pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            const int rc = ::poll(p, 2, 100);
            if (rc < 0)
                break;
            for (int i = 0; i < 2 && ok; ++i) {
                // poll() reports POLLHUP and POLLERR unasked; recv() must run for them too, or the
                // loop would spin on a dead socket.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                // 1 - i is the other end of the tunnel. The end of either stream closes both
                // directions.
                ok = n > 0 && sendAll(p[1 - i].fd, buf, size_t(n));
            }
        }
        closeFd(upstream);
        closeFd(client);
    }
};

TestProxy::TestProxy() : d(new Private)
{
    d->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system choose; getsockname() below reads the choice back.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (d->listenFd < 0 || ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(d->listenFd, 256) != 0
        || ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        qFatal("testproxy: cannot listen on 127.0.0.1");
    d->port = ntohs(addr.sin_port);
    d->acceptor = std::thread([this] {
        while (d->waitReadable(d->listenFd)) {
            const int client = ::accept(d->listenFd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> lock(d->mutex);
            d->tunnels.emplace_back([this, client] { d->serve(client); });
        }
    });
}

TestProxy::~TestProxy()
{
    // The flag comes first, since both kinds of thread leave their loops only on seeing it or on a
    // socket's end.
    d->stopping = true;
    d->acceptor.join();
    // The acceptor has ended: no thread is added any more.
    for (std::thread &t : d->tunnels)
        t.join();
    ::close(d->listenFd);
}

quint16 TestProxy::port() const
{
    return d->port;
}

QString TestProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

int TestProxy::tunnels() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->targets.size();
}

QStringList TestProxy::targets() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->targets;
}

ScopedProxyEnvironment::ScopedProxyEnvironment(const QString &proxyUrl)
{
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    // Cleared only after all are saved, so that no setting from outside can override or bypass the
    // proxy under test.
    for (const Saved &s : qAsConst(saved_))
        qunsetenv(s.name);
    qputenv("https_proxy", proxyUrl.toLatin1());
}

ScopedProxyEnvironment::~ScopedProxyEnvironment()
{
    for (const Saved &s : qAsConst(saved_)) {
        // qgetenv() gives an empty value for unset and for empty variables alike; the flag tells
        // which one to restore.
        if (s.set)
            qputenv(s.name, s.value);
        else
            qunsetenv(s.name);
    }
}
