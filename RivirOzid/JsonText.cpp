#include "RivirOzid/JsonText.h"
