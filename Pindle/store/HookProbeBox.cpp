/*
 * Hands out one process-wide probe box, built on first use.
 */
#include "store/HookProbeBox.h"

namespace pindle::HookProbe {

Box& Box::shared() {
    static Box box;
    return box;
}

}  // namespace pindle::HookProbe
