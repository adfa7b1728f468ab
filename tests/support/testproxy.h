#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A tunnelling HTTP proxy on 127.0.0.1 (port chosen by the system), as company
// proxies are: it answers CONNECT with "200 Connection established" and then
// relays bytes both ways. Every tunnel goes to 127.0.0.1 at the port the
// CONNECT line names, whatever its host. Anything but CONNECT gets 405.
class TestProxy
{
public:
    TestProxy();
    ~TestProxy();
    TestProxy(const TestProxy &) = delete;
    TestProxy &operator=(const TestProxy &) = delete;

    quint16 port() const;
    QString url() const; // "http://127.0.0.1:PORT", as https_proxy takes it

    // Tunnels opened so far, and the CONNECT targets ("host:port") in order.
    int tunnels() const;
    QStringList targets() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Sets https_proxy (and clears no_proxy) for its own lifetime only.
class ScopedProxyEnvironment
{
public:
    explicit ScopedProxyEnvironment(const QString &proxyUrl);
    ~ScopedProxyEnvironment();
    ScopedProxyEnvironment(const ScopedProxyEnvironment &) = delete;
    ScopedProxyEnvironment &operator=(const ScopedProxyEnvironment &) = delete;

private:
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    QList<Saved> saved_;
};
