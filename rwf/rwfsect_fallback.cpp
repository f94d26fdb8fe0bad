// Builds the 4.x section readers here only when asked for with
// RW_OWN_SECTIONS; otherwise the 4.1x reader's unit provides them.
#ifdef RW_OWN_SECTIONS
#include "rwf/rwfsect_fallback.inc"
#endif
