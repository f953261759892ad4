#pragma once

#include <QString>

#include <cstdint>

// What the accessibility bus tells about the element that has keyboard focus
// in one application.
struct AccessibleFocus {
    enum class Query {
        found,           // the focused element was read
        nothingFocused,  // the application exposes no focused element (or nothing at all)
        failed,          // the bus is unreachable or a call failed
    };
    Query query = Query::nothingFocused;
    QString error;  // the failure, for `failed`

    QString role;  // the AT-SPI role name: "entry", "text", "combo box", …
    bool hasCaret = false;           // a Text interface with a readable caret offset
    bool hasCharacterCount = false;  // a Text interface with a readable character count
    bool editableText = false;       // the EditableText interface
    bool editableState = false;      // the "editable" state
    bool multiLine = false;          // the "multi line" state: a line break stays a line break
};

// Asks AT-SPI for the focused element of the application with this process
// id. Every call is bounded by a short time-out and the whole search by a
// budget of its own (the answer is then `failed`), so a hung or very large
// application cannot stall the caller. Our own process is never asked: it could not
// answer while it waits here.
AccessibleFocus focusedAccessible(std::int64_t pid);
