#pragma once
// The application's windows: explorers (folder windows) and inspectors (item windows).
// The in-process application shows none, so both collections are empty and adding a window
// is refused; the calendar host brings them.
#include "platform/outlook/outlookobject.h"

#include <memory>

namespace outlook {

class Explorer;
class Folder;
class Inspector;

class Explorers {
public:
    virtual ~Explorers() = default;
    virtual int Count() const { return 0; }
    virtual std::shared_ptr<Explorer> Item(int index) const;
    virtual std::shared_ptr<Explorer> Add(const std::shared_ptr<Folder>& folder, int displayMode = 0);
};

class Inspectors {
public:
    virtual ~Inspectors() = default;
    virtual int Count() const { return 0; }
    virtual std::shared_ptr<Inspector> Item(int index) const;
};

}  // namespace outlook
