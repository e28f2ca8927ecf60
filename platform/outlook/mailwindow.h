#pragma once
// The plain window a mail item is shown in when no other is installed.
#include "platform/outlook/mailitem.h"

#include <memory>

namespace outlook {

std::shared_ptr<MailWindowProvider> makeMailWindow();

}  // namespace outlook
