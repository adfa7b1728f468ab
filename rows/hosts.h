#pragma once

#include <QString>

// The site's hosts. They are put into patterns as they stand, so each dot
// matches any character.
inline const QString PAGE_HOST = QStringLiteral("wallhaven.cc");
inline const QString THUMB_HOST = QStringLiteral("th.wallhaven.cc");
inline const QString FULL_IMAGE_HOST = QStringLiteral("w.wallhaven.cc");
