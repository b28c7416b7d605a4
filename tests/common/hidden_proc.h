// /proc hidden from one process, for tests of what the code does when the
// kernel's own texts there (/proc/self/status, /proc/self/fd/N) cannot be
// read: a mount namespace of the process's own with an empty tmpfs over /proc.
#pragma once

#include <string>

// Hides /proc from this process and the children it starts later. Meant for a
// forked child of a test: the namespace is the whole process's, and threads
// sharing its file system state keep it from being made. Needs root. false,
// with the reason in *problem, when it could not be done.
bool hide_proc(std::string* problem);

// Runs body in a forked child with /proc hidden; body's return value is the
// child's exit status. The child's status, or -1 with the reason in *problem
// when /proc could not be hidden there (the caller skips its test).
int run_with_proc_hidden(int (*body)(void*), void* argument, std::string* problem);
