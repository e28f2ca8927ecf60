/*
 * Hands the program-wide printer chooser on to the platform layer.
 */
#include "common/runtime/printtarget.h"

namespace hl {

void setPrintTargetChooser(PrintTargetChooser chooser) { win::setPrintTargetChooser(std::move(chooser)); }

}  // namespace hl
