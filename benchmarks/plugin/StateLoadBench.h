#pragma once
// The state load benchmark measures a first load in a process of its own:
// the program runs itself again with a flag and a state file.

/// When the arguments ask for it, loads the state file named there into a
/// fresh processor, prints the load's time, peak memory growth and lyric
/// lines, and returns the exit code; otherwise returns -1.
int runFirstLoadIfAsked(int argc, char** argv);
