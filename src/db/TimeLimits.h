#pragma once

#include <chrono>

// How the tool keeps a time limit of N seconds on a wait for the server,
// whatever the network does. The server is told the limit itself, so that
// it gives up too (the statement, a lock wait, a transaction left idle);
// the driver is given it as its own limit; past it the tool cancels the
// statement, and past that it shuts the connection's sockets down, which
// ends any wait at once. Every wait so ends within N + 2 s.
namespace TimeLimits {

// How long past the limit a statement still runs before the tool cancels it.
inline constexpr std::chrono::milliseconds cancelGrace{500};
// How long past the limit any wait (the login, a statement, a fetch, the
// commit, the rollback) lasts before its sockets are cut.
inline constexpr std::chrono::milliseconds cutGrace{1500};
// How long after a stop asked for (the window's "Stop and undo?") the call
// under way is cut, when the cancel has not ended it by then.
inline constexpr std::chrono::milliseconds stopCutGrace{1000};
// The server's lock limit comes a little before the statement's, so that a
// statement that waits on a lock is stopped as one.
inline constexpr std::chrono::milliseconds lockLead{250};

} // namespace TimeLimits
