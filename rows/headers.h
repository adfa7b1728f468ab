#pragma once

#include "platform/httpclient.h"

// Sent with every request of the program; its User-Agent replaces the client's own.
extern const HttpHeaders HEADERS;
