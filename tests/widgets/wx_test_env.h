// What the window tests share: a toolkit running on a private Xvfb display
// for the whole test program, and helpers to let it paint.
#pragma once
#include <functional>
#include <string>
#include <vector>

// The X display the test program's Xvfb serves, such as ":7".
const std::string& test_display_name();
// The display's pixels as R, G, B bytes (1920 x 1080); empty when the capture
// failed. work_dir holds the capture on the way.
std::vector<unsigned char> capture_test_screen(const std::string& work_dir);

// Runs the toolkit's pending events for about ms milliseconds.
void pump_events(int ms);
// Runs pending events until done() holds or ms milliseconds have passed;
// returns done().
bool pump_until(const std::function<bool()>& done, int ms);
