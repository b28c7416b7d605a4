// What the window tests share: a toolkit running on a private Xvfb display
// for the whole test program, and helpers to let it paint.
#pragma once
#include <functional>
#include <string>

// The X display the test program's Xvfb serves, such as ":7".
const std::string& test_display_name();

// Runs the toolkit's pending events for about ms milliseconds.
void pump_events(int ms);
// Runs pending events until done() holds or ms milliseconds have passed;
// returns done().
bool pump_until(const std::function<bool()>& done, int ms);
