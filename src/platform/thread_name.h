#pragma once
// A name of its own for each thread the client starts, so that a thread listing (ps -L, a
// debugger, /proc/<pid>/task/*/comm) tells the client's threads from the engine's, which
// otherwise inherit the process's name.

namespace platform {

// Names the calling thread. At most 15 characters: Linux keeps no more. Where the system cannot
// name threads (Windows before 10, some Wine versions), the thread stays unnamed.
void nameThisThread(const char* name);

}  // namespace platform
