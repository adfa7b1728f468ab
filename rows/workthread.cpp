// STUB: replaced by the download worker
#include "rows/workthread.h"
void path_exists_make(const QString &) {}
bool parseContentLength(const QByteArray &, qint64 *) { return false; }
bool isSafeFileName(const QString &, QString *) { return false; }
WorkThread::WorkThread(const QString &image_full_url) : image_full_url(image_full_url) {}
WorkThread::~WorkThread() = default;
void WorkThread::abandonAll() {}
void WorkThread::run() {}
