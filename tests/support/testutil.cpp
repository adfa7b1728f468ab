/*
 * Generates repeatable noise and runs a test inside a temporary folder.
 */
#include "support/testutil.h"

#include <QDir>

QByteArray noiseBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the high byte, because the low bits of this generator repeat quickly.
        out[i] = char(seed >> 24);
    }
    return out;
}

ScopedWorkDir::ScopedWorkDir() : previous_(QDir::currentPath())
{
    entered_ = dir_.isValid() && QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // Leave the folder before it is removed.
    QDir::setCurrent(previous_);
}
