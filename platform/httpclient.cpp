// STUB: replaced by the platform layer
#include "platform/httpclient.h"
bool HttpResponseHead::header(const QByteArray &, QByteArray *) const { return false; }
QString HttpReply::text() const { return QString::fromUtf8(body); }
void HttpClient::globalInit() {}
bool HttpClient::get(const QString &, const HttpHeaders &, HttpReply *, QString *) { return false; }
void HttpClient::setTestCaFile(const QString &) {}
void HttpClient::setTestConnectTo(const QStringList &) {}
struct HttpStream::Private { HttpResponseHead head; };
HttpStream::HttpStream(const QString &, const HttpHeaders &, const std::atomic_bool *) : d(new Private) {}
HttpStream::~HttpStream() = default;
bool HttpStream::open(QString *) { return false; }
const HttpResponseHead &HttpStream::head() const { return d->head; }
bool HttpStream::read(int, QByteArray *, QString *) { return false; }
