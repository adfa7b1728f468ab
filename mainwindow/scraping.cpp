// STUB: replaced by scraping
#include "mainwindow/scraping.h"
QString Scraping::thumbnailPattern() { return {}; }
QString Scraping::furtherResultsPattern() { return {}; }
QStringList Scraping::thumbnailUrls(const QString &) { return {}; }
bool Scraping::furtherResultsLink(const QString &, QString *) { return false; }
QString Scraping::decodeHtmlEntities(const QString &text) { return text; }
bool Scraping::pageAddresses(const QString &, QString *, QString *) { return false; }
