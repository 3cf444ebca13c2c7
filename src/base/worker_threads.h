#pragma once

namespace base {

/// Allocates the calling thread's thread-local storage, that of exceptions included. A loaded
/// library gets it on first use and the process ends if memory is short then, so the first use
/// must not be the throw of `std::bad_alloc`.
void claim_thread_storage();

/// Starts as many of the scheduler's `wanted` workers as the limits of the process leave room for,
/// keeps the scheduler from starting more, and returns their number. Call it once.
///
/// Left to itself the scheduler starts them late and from one another, where a refusal by the
/// system is an exception that nobody can catch.
int start_workers(int wanted);

}  // namespace base
