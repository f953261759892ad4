#pragma once

namespace wendle::test {

// The session's default keyring locked through the Secret Service, as a
// desktop has it at a login that does not unlock it (run-with-services
// --keyring-locking, where its password is "test"). Anything that then asks
// the keyring to unlock it makes the keyring's own prompt show.
namespace LockedKeyring {

// Locks the default collection; whether the keyring did.
bool lock();
// Whether the default collection is locked now.
bool locked();

}  // namespace LockedKeyring

}  // namespace wendle::test
