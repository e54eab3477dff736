#include "RivirOzid/Text.h"
