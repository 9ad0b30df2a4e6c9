#pragma once

namespace nimbrel {

// Starts, on a thread of its own, the process-wide set-up that the first
// extension of a freshly started service would otherwise wait for: the
// JavaScript engine's one-time initialisation and the random source of
// callback ids. It overlaps with the rest of the service's start (settings,
// listener, accepting the connection that started it); whichever needs
// them first waits for what is not done yet. Changes nothing observable.
// Call once from `main` after the listening socket was taken (it starts a
// thread, and taking the socket edits the environment).
void startServiceWarmUp();

}  // namespace nimbrel
