#include "RivirOzid/HookEvent.h"
