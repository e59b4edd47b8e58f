/*
 * Supplies the definition for the service that RunWatcher.h declares to its users.
 */
#include "RunWatcher.h"

DEFINE_ART_SERVICE(arttest::RunWatcher)
