#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

// Makes the folder `path` (with its parents) when nothing of that name exists.
void path_exists_make(const QString &path);

// Downloads one full-size image into "wallhaven", reporting progress in percent.
// Create it with new: it deletes itself (deleteLater) when its thread has ended.
class WorkThread : public QThread
{
    Q_OBJECT

public:
    explicit WorkThread(const QString &image_full_url);
    ~WorkThread() override;

    // Abandons every running download and waits for their threads (GUI thread only).
    static void abandonAll();

    QString image_full_url;

Q_SIGNALS:
    void thread_step(int percent);
    // The download ended without a whole file; the line saying why is printed already.
    void download_failed();

protected:
    void run() override;

private:
    std::atomic_bool abort_{false};
    // Set by the body when it stopped because of abort_, before the file was saved.
    std::atomic_bool abandoned_{false};
};

// Reads a "content-length" value as a whole decimal number of bytes.
bool parseContentLength(const QByteArray &value, qint64 *length);

// Whether `name` may be written in the download folder; `why` says what is wrong with it.
bool isSafeFileName(const QString &name, QString *why);
// The same under the given rules: Windows adds reserved device names and <>:"|?*.
bool isSafeFileName(const QString &name, QString *why, bool windowsRules);
