#pragma once

#include <QString>
#include <QStringList>

// Reading the site's result pages and working out paging addresses.
namespace Scraping {

QString thumbnailPattern();
QString furtherResultsPattern();

// Thumbnail addresses of a page, in page order, duplicates kept.
QStringList thumbnailUrls(const QString &page);

// The first further-results link of a page with its HTML character references
// decoded (the site writes "&" as "&amp;"); false when there is none.
bool furtherResultsLink(const QString &page, QString *link);

QString decodeHtmlEntities(const QString &text);

// Next and previous page of an address holding "page=": the text before the
// first "page=", then "page=" and the number after the last one plus or minus
// one. False when that number is no whole number (or there is no "page=").
bool pageAddresses(const QString &address, QString *next, QString *previous);

} // namespace Scraping
