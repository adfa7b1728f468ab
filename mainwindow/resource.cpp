// STUB: replaced by the icon module
