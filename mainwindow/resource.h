#pragma once

#include <QList>

// The three top-bar icons, compiled into the program and registered with Qt's
// resource system under ":/svgs/res/".
namespace resource {

// rcc's tables for res/icons.qrc: file bodies, names, and the tree in both
// format versions.
extern const unsigned char qt_resource_data[];
extern const unsigned char qt_resource_name[];
extern const unsigned char qt_resource_struct_v1[];
extern const unsigned char qt_resource_struct_v2[];

// Set by load(): the running Qt version, and the tree format handed to Qt.
extern QList<int> qt_version;
extern int rcc_version;
extern const unsigned char *qt_resource_struct;

// Splits a version text such as "5.15.2" at every "." into whole numbers.
QList<int> versionParts(const char *version);

// The tree format that a Qt of this version reads: 2 from 5.8.0 on, 1 below.
// Parts compare as numbers from the left; a list that ends first is the lower.
int formatVersionFor(const QList<int> &version);

void qInitResources();
void qCleanupResources();

// Registers the icons once per run; later calls do nothing. Needs no
// application object, so start-up calls it before creating one.
// True when this call did the registration.
bool load();

} // namespace resource
