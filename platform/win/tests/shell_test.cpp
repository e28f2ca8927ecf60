/*
 * Tests the splitting of a command line into program and arguments.
 */
#include "platform/win/shell.h"

#include <gtest/gtest.h>

// Quotes group a part and are dropped, unquoted spaces split even inside a path, a trailing space
// adds nothing, and an empty line gives no parts.
TEST(Shell, CommandLinesSplitLikeTheOldShell) {
    struct Case { const char* line; QStringList parts; };
    const Case cases[] = {
        {"\"/opt/hl dir/HLCube\" ", {"/opt/hl dir/HLCube"}},
        {"\"/opt/HLCubeViewer\" /home/a/My Docs/cubes", {"/opt/HLCubeViewer", "/home/a/My", "Docs/cubes"}},
        {"HLCube Anna Berg", {"HLCube", "Anna", "Berg"}},
        {"\"/a b/prog\" \"one arg\" two", {"/a b/prog", "one arg", "two"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(win::splitCommandLine(QString::fromUtf8(c.line)), c.parts) << c.line;
}
