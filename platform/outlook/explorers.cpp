#include "platform/outlook/explorers.h"

#include "platform/vb/error.h"

namespace outlook {

std::shared_ptr<Explorer> Explorers::Item(int index) const {
    throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: explorer %1.").arg(index));
}

std::shared_ptr<Explorer> Explorers::Add(const std::shared_ptr<Folder>&, int) {
    throw vb::Error(err::OperationFailed, QStringLiteral("This application shows no folder windows."));
}

std::shared_ptr<Inspector> Inspectors::Item(int index) const {
    throw vb::Error(err::ArrayIndexOutOfBounds, QStringLiteral("Array index out of bounds: inspector %1.").arg(index));
}

}  // namespace outlook
