#include "rows/workthread.h"

#include "platform/console.h"
#include "platform/httpclient.h"
#include "rows/headers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSet>

#include <climits>
#include <memory>

namespace {

constexpr int chunk_size = 1024;
constexpr int maxFileNameBytes = 255;

// Workers that exist now; touched in the GUI thread only.
QSet<WorkThread *> &registry()
{
    static QSet<WorkThread *> workers;
    return workers;
}

void assertGuiThread()
{
    Q_ASSERT(!QCoreApplication::instance()
             || QThread::currentThread() == QCoreApplication::instance()->thread());
}

void printFailure(const QString &url, const QString &why)
{
    Console::printLine(QStringLiteral("下载失败：%1：%2").arg(url, why));
}

// Size times 100 over the announced length, truncated; kept within int for
// bodies far longer than announced.
int percentOf(qint64 size, qint64 content_size)
{
    const double percent = double(size * 100) / double(content_size);
    if (percent >= double(INT_MAX))
        return INT_MAX;
    return int(percent);
}

} // namespace

void path_exists_make(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    // mkpath takes a folder another thread made in the meantime as success.
    QDir().mkpath(path);
}

bool parseContentLength(const QByteArray &value, qint64 *length)
{
    const QByteArray digits = value.trimmed();
    if (digits.isEmpty())
        return false;
    qint64 result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (result > (LLONG_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    if (length)
        *length = result;
    return true;
}

bool isSafeFileName(const QString &name, QString *why, bool windowsRules)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (name.isEmpty())
        return refuse(QStringLiteral("empty file name"));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse(QStringLiteral("file name \"%1\" names a folder").arg(name));
    // What file systems hold in one name (ext4 counts bytes, NTFS UTF-16 units:
    // the bytes are never fewer).
    const int bytes = name.toUtf8().size();
    if (bytes > maxFileNameBytes)
        return refuse(QStringLiteral("file name is %1 bytes long, more than %2").arg(bytes).arg(maxFileNameBytes));
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return refuse(QStringLiteral("file name holds a path separator"));
        if (c.category() == QChar::Other_Control)
            return refuse(QStringLiteral("file name holds a control character"));
        if (windowsRules && QStringLiteral("<>:\"|?*").contains(c))
            return refuse(QStringLiteral("file name holds \"%1\"").arg(c));
    }
    if (windowsRules) {
        // Windows opens the device for these, whatever the extension.
        const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
        static const QStringList devices = {
            QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),
            QStringLiteral("NUL"),  QStringLiteral("COM1"), QStringLiteral("COM2"),
            QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
            QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
            QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"),
            QStringLiteral("LPT3"), QStringLiteral("LPT4"), QStringLiteral("LPT5"),
            QStringLiteral("LPT6"), QStringLiteral("LPT7"), QStringLiteral("LPT8"),
            QStringLiteral("LPT9")};
        if (devices.contains(stem.trimmed()))
            return refuse(QStringLiteral("file name \"%1\" is a device name").arg(name));
    }
    return true;
}

bool isSafeFileName(const QString &name, QString *why)
{
#ifdef Q_OS_WIN
    return isSafeFileName(name, why, true);
#else
    return isSafeFileName(name, why, false);
#endif
}

WorkThread::WorkThread(const QString &image_full_url) : image_full_url(image_full_url)
{
    assertGuiThread();
    registry().insert(this);
    // Nobody owns a worker: it frees itself once its thread has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

WorkThread::~WorkThread()
{
    assertGuiThread();
    registry().remove(this);
    if (isRunning()) {
        // Only reached by a caller that broke the rule; still never destroy a running thread.
        abort_ = true;
        wait();
    }
}

void WorkThread::abandonAll()
{
    assertGuiThread();
    const QList<WorkThread *> workers = registry().values();
    for (WorkThread *worker : workers)
        worker->abort_ = true;
    for (WorkThread *worker : workers) {
        worker->wait();
        if (worker->abandoned_)
            Console::printLine(QStringLiteral("下载已放弃：%1").arg(worker->image_full_url));
        // Its thread has ended; no event loop may be left to run its deleteLater.
        delete worker;
    }
}

namespace {

// Every "content-length" value of an answer, in order.
QList<QByteArray> contentLengths(const HttpResponseHead &head)
{
    QList<QByteArray> values;
    for (const auto &h : head.headers) {
        if (h.first.compare("content-length", Qt::CaseInsensitive) == 0)
            values << h.second.trimmed();
    }
    return values;
}

// An uncompressed body must be as long as every length its answer gave and as
// the length libcurl framed the transfer by; anything else is not known whole.
// A chunked body is framed by its chunks, whatever length is announced.
bool wholeBody(const HttpStream &answer, qint64 size, QString *why)
{
    if (answer.decodes())
        return true;
    const QList<QByteArray> lengths = answer.head().header("transfer-encoding", nullptr)
                                          ? QList<QByteArray>()
                                          : contentLengths(answer.head());
    for (const QByteArray &value : lengths) {
        qint64 length = -1;
        if (!parseContentLength(value, &length) || length != size) {
            *why = QStringLiteral("the body has %1 bytes, the answer announced %2")
                       .arg(size)
                       .arg(QString::fromLatin1(lengths.join(", ")));
            return false;
        }
    }
    const qint64 framed = answer.framedLength();
    if (framed >= 0 && framed != size) {
        *why = QStringLiteral("the body has %1 bytes, the transfer was framed as %2").arg(size).arg(framed);
        return false;
    }
    return true;
}

} // namespace

void WorkThread::run()
{
    qint64 size = 0;
    qint64 content_size = 0;
    bool haveLength = false;
    QString error;
    std::unique_ptr<HttpStream> answer;
    // The address whose answer is in hand: the file is named after it.
    QString answeredUrl;

    // The name is known from the address: one the folder cannot hold is refused
    // before anything is asked for. The ".png" address keeps its length.
    QString why;
    QString retryUrl = image_full_url;
    retryUrl.replace(QLatin1String(".jpg"), QLatin1String(".png"));
    for (const QString &url : {image_full_url, retryUrl}) {
        if (!isSafeFileName(url.section(QLatin1Char('/'), -1), &why)) {
            printFailure(url, why);
            Q_EMIT download_failed();
            return;
        }
    }

    // GET, print the address, read the length. The answer is kept even when
    // its length is unusable: it stays the one in hand unless a later one comes.
    auto attempt = [&]() -> bool {
        auto stream = std::make_unique<HttpStream>(image_full_url, HEADERS, &abort_);
        if (!stream->open(&error)) {
            // A length libcurl itself refuses ("abc", "-1") still came as an
            // answer; it has no body to keep.
            if (stream->headRefused())
                Console::printLine(image_full_url);
            return false;
        }
        answer = std::move(stream);
        answeredUrl = image_full_url;
        Console::printLine(image_full_url);
        const QList<QByteArray> lengths = contentLengths(answer->head());
        if (lengths.isEmpty()) {
            error = QStringLiteral("%1: the answer has no \"content-length\"").arg(image_full_url);
            return false;
        }
        if (!parseContentLength(lengths.first(), &content_size)) {
            error = QStringLiteral("%1: \"content-length\" is not a whole number: %2")
                        .arg(image_full_url, QString::fromLatin1(lengths.first()));
            return false;
        }
        for (const QByteArray &value : lengths) {
            if (value != lengths.first()) {
                error = QStringLiteral("%1: the answer gives differing \"content-length\" values: %2")
                            .arg(image_full_url, QString::fromLatin1(lengths.join(", ")));
                return false;
            }
        }
        return true;
    };
    haveLength = attempt();
    if (!haveLength) {
        if (abort_) {
            abandoned_ = true;
            return;
        }
        image_full_url.replace(QLatin1String(".jpg"), QLatin1String(".png"));
        haveLength = attempt();
        if (!haveLength) {
            if (abort_) {
                abandoned_ = true;
                return;
            }
            Console::printLine(error);
        }
    }
    if (!answer) {
        printFailure(image_full_url, QStringLiteral("no answer"));
        Q_EMIT download_failed();
        return;
    }

    path_exists_make(QStringLiteral("wallhaven"));
    // After a retry that brought an answer this is the ".png" address; when only
    // the first attempt answered, its bytes keep the first address's name.
    const QString picname = answeredUrl.section(QLatin1Char('/'), -1);

    if (answer->head().status != 200)
        return;

    if (!QFileInfo(QStringLiteral("wallhaven")).isDir()) {
        printFailure(image_full_url, QStringLiteral("\"wallhaven\" is not a folder"));
        Q_EMIT download_failed();
        return;
    }

    // Written beside the final name and renamed into place only when whole;
    // a second worker with the same name gets a temporary file of its own.
    QSaveFile file(QStringLiteral("wallhaven/") + picname);
    if (!file.open(QIODevice::WriteOnly)) {
        printFailure(image_full_url, QStringLiteral("cannot create the file: ") + file.errorString());
        Q_EMIT download_failed();
        return;
    }
    // A length of 0 with a body following tells nothing about progress either.
    const bool countable = haveLength && content_size > 0;
    QByteArray chunk;
    while (answer->read(chunk_size, &chunk, &error)) {
        if (file.write(chunk) != chunk.size()) {
            file.cancelWriting();
            printFailure(image_full_url, QStringLiteral("cannot write the file: ") + file.errorString());
            Q_EMIT download_failed();
            return;
        }
        if (abort_) {
            file.cancelWriting();
            abandoned_ = true;
            return;
        }
        size += chunk.size();
        if (countable)
            Q_EMIT thread_step(percentOf(size, content_size));
    }
    if (!error.isEmpty()) {
        file.cancelWriting();
        if (abort_) {
            abandoned_ = true;
            return;
        }
        printFailure(image_full_url, QStringLiteral("the body broke off: ") + error);
        Q_EMIT download_failed();
        return;
    }
    // Never a short file saved as whole.
    if (!wholeBody(*answer, size, &why)) {
        file.cancelWriting();
        printFailure(image_full_url, why);
        Q_EMIT download_failed();
        return;
    }
    if (!file.commit()) {
        printFailure(image_full_url, QStringLiteral("cannot save the file: ") + file.errorString());
        Q_EMIT download_failed();
        return;
    }
    if (!countable && !(haveLength && size == 0))
        Q_EMIT thread_step(100);
}
