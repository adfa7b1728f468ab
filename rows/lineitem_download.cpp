// STUB: replaced by the download side of the row
#include "rows/lineitem.h"
#include "rows/workthread.h"
LineItem::~LineItem() = default;
void LineItem::download() {}
void LineItem::step_add(int n) { step = n; }
void LineItem::listen_step() {}
