#pragma once
// How long an end-to-end test waits for what it expects (a window, a file, a program's end):
// generous, since a machine running the whole suite beside other work can take many times
// what a step takes alone. Every wait ends as soon as what it waits for is there, so the
// limit costs nothing while the test passes.
constexpr int kEventWaitMs = 120000;
