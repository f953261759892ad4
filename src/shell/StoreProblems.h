#pragma once

#include <QString>

class DefaultsStore;

// What the user is told about the settings store at start-up.
//
// A store that cannot be opened for want of space or permission stops the
// start: an app that ran without it would show an empty history and a first
// run, lose every dictation and setting of the session, and could not even
// read what the store holds (its journal needs the room the disk lacks).
// Nothing is touched, and the user is told what to do before starting again.
namespace StoreProblems {

struct Notice {
    QString heading;
    QString message;
};

// Why Wendle does not start; only for a store with an open failure.
Notice unavailable(const DefaultsStore& store);
// That a damaged store was replaced, and where it is kept; only for a
// store that was set aside.
Notice setAside(const DefaultsStore& store);

// Shows why Wendle cannot start in a window of its own, and returns the
// exit status once the user closed it (at once when no window can show).
int refuseToStart(const DefaultsStore& store);

}  // namespace StoreProblems
