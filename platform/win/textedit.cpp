#include "platform/win/textedit.h"

#include <QMimeData>

namespace win {

bool hasPayload(const QMimeData* source) { return source && !source->formats().isEmpty(); }

}  // namespace win
