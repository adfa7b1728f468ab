/*
 * Hands the compiled-in icon tables to Qt in the tree format that the running Qt can read. load()
 * derives the format from qVersion(), stores it with the matching tree table in the namespace
 * variables, and only then calls qInitResources(), which reads them. qCleanupResources() passes
 * the same variables back, so they must keep their values in between.
 */
#include "mainwindow/resource.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

// Defined by Qt's core library; rcc's generated code declares them the same way.
QT_BEGIN_NAMESPACE
bool qRegisterResourceData(int, const unsigned char *, const unsigned char *, const unsigned char *);
bool qUnregisterResourceData(int, const unsigned char *, const unsigned char *,
                             const unsigned char *);
QT_END_NAMESPACE

namespace resource {

#include "icon_tables.inc"

QList<int> qt_version;
int rcc_version = 0;
const unsigned char *qt_resource_struct = nullptr;

QList<int> versionParts(const char *version)
{
    QList<int> parts;
    const QList<QByteArray> texts = QByteArray(version).split('.');
    // A part that is no number becomes 0, so "5.8.x" gives {5, 8, 0}.
    for (const QByteArray &text : texts)
        parts.append(text.toInt());
    return parts;
}

int formatVersionFor(const QList<int> &version)
{
    static const QList<int> firstV2 = {5, 8, 0};
    // {5, 7, 1} is lower at its second part and gives 1.
    const bool lower = std::lexicographical_compare(version.cbegin(), version.cend(),
                                                    firstV2.cbegin(), firstV2.cend());
    return lower ? 1 : 2;
}

void qInitResources()
{
    qRegisterResourceData(rcc_version, qt_resource_struct, qt_resource_name, qt_resource_data);
}

void qCleanupResources()
{
    qUnregisterResourceData(rcc_version, qt_resource_struct, qt_resource_name, qt_resource_data);
}

bool load()
{
    static bool loaded = false;
    if (loaded)
        return false;
    loaded = true;
    qt_version = versionParts(qVersion());
    rcc_version = formatVersionFor(qt_version);
    qt_resource_struct = rcc_version == 1 ? qt_resource_struct_v1 : qt_resource_struct_v2;
    qInitResources();
    return true;
}

} // namespace resource
