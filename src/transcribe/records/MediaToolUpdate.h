#pragma once

#include <QString>

// How one check for a newer media download tool ended.
struct MediaToolUpdate {
    enum class Result {
        skipped,      // the weekly limit held back a check nobody asked for
        upToDate,     // the installed version is the newest
        installed,    // none was installed; now `version` is
        updated,      // a newer release replaced the installed one
        unreachable,  // the release host gave no answer (offline, or blocked)
        failed,       // the host answered but the install did not complete
    };
    Result result = Result::skipped;
    // The version installed after the check; empty when none is.
    QString version;
    // Why the check failed, in words a user can read: for `unreachable` the
    // host that could not be reached.
    QString reason;
};
