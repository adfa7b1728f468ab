/*
 * Defines the one header list that WorkThread passes to HttpStream when downloading.
 */
#include "rows/headers.h"

const HttpHeaders HEADERS = {
    {QByteArrayLiteral("User-Agent"),
     QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                       "(KHTML, like Gecko) Chrome/113.0.0.0 Safari/537.36")},
};
