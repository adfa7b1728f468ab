// STUB: replaced by the loopback servers
#include "support/testserver.h"
