#pragma once
// Ending a network connection another thread is waiting on: the waiting call returns at once.

namespace platform {

// Shuts both directions of a socket; its descriptor stays open.
void ShutdownSocket(int fd);
// Closes a socket's descriptor; 0 or -1.
int CloseSocket(int fd);

}  // namespace platform
