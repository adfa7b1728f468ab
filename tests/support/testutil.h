#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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
