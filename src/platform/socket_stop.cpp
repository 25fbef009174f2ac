/*
 * Thin wrappers over shutdown and close for a socket descriptor.
 */
#include "platform/socket_stop.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

void ShutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

int CloseSocket(int fd) { return ::close(fd); }

}  // namespace platform
