#pragma once

#include <QString>

#include <exception>

// The user text of a caught failure: what() of a std::exception (the app's
// errors carry their user text there), "Unknown error" for anything else.
QString errorDescription(const std::exception_ptr& error);
