import QtQuick
import WendleStyle

// A symbol by name, drawn from the SVG icons the app ships (the style's
// icons/ folder) and tinted with `color`. This table is the one place that
// maps the views' symbol names, short and long, to icon files; an unknown
// name draws nothing.
Item {
    id: icon
    property string name: ""
    property real size: 12
    property color color: Colors.textPrimary

    readonly property var files: ({
        "house": "go-home-symbolic", "house.fill": "go-home-symbolic",
        "clock": "document-open-recent-symbolic", "clock.fill": "document-open-recent-symbolic",
        "note": "document-edit-symbolic", "note.text": "document-edit-symbolic",
        "document": "x-office-document-symbolic", "doc.text": "x-office-document-symbolic",
        "people": "system-users-symbolic", "person.3": "system-users-symbolic",
        "waveform": "wendle-waveform", "waveform.path": "wendle-waveform", "wave": "wendle-wave",
        "code": "wendle-code", "chevron.left.forwardslash.chevron.right": "wendle-code",
        "bubbles": "wendle-bubbles", "bubble.left.and.text.bubble.right": "wendle-bubbles",
        "gear": "emblem-system-symbolic", "gearshape.fill": "emblem-system-symbolic",
        "mic": "audio-input-microphone-symbolic", "mic.fill": "audio-input-microphone-symbolic",
        "play": "media-playback-start-symbolic", "play.fill": "media-playback-start-symbolic",
        "stop": "media-playback-stop-symbolic", "stop.fill": "media-playback-stop-symbolic",
        "pause": "media-playback-pause-symbolic", "pause.fill": "media-playback-pause-symbolic",
        "speaker": "wendle-read-aloud", "speaker.wave.2": "wendle-read-aloud", "speaker.wave.2.fill": "wendle-read-aloud",
        "copy": "edit-copy-symbolic", "doc.on.doc": "edit-copy-symbolic",
        "check": "object-select-symbolic", "checkmark": "object-select-symbolic",
        "checkmark.circle.fill": "emblem-ok-symbolic",
        "reprocess": "view-refresh-symbolic", "arrow.clockwise": "view-refresh-symbolic",
        "sync": "emblem-synchronizing-symbolic", "arrow.triangle.2.circlepath": "emblem-synchronizing-symbolic",
        "chevronLeft": "wendle-chevron-left", "chevron.left": "wendle-chevron-left",
        "chevronRight": "wendle-chevron-right", "chevron.right": "wendle-chevron-right",
        "chevronDown": "wendle-chevron-down", "chevron.down": "wendle-chevron-down",
        "star": "starred-symbolic", "star.fill": "starred-symbolic",
        "close": "window-close-symbolic", "xmark": "window-close-symbolic",
        "warning": "dialog-warning-symbolic", "exclamationmark.triangle.fill": "dialog-warning-symbolic",
        "error": "dialog-error-symbolic",
        "download": "document-save-symbolic", "arrow.down.circle": "document-save-symbolic",
        "search": "system-search-symbolic", "magnifyingglass": "system-search-symbolic",
        "sun": "weather-clear-symbolic", "sun.max.fill": "weather-clear-symbolic",
        "moon": "weather-clear-night-symbolic", "moon.fill": "weather-clear-night-symbolic",
        "halfcircle": "wendle-halfcircle", "circle.lefthalf.filled": "wendle-halfcircle",
        "bars": "wendle-bars", "orb": "wendle-orb", "hexagons": "wendle-hexagons",
        "sparkles": "wendle-sparkles", "wand.and.stars": "wendle-sparkles", "split": "wendle-split", "drop": "wendle-drop",
        "spectrum": "wendle-level-bars",
        "keyboard": "input-keyboard-symbolic",
        "book": "accessories-dictionary-symbolic", "book.closed": "accessories-dictionary-symbolic",
        "paintbrush": "wendle-paintbrush",
        "info": "dialog-information-symbolic", "info.circle": "dialog-information-symbolic",
        "cloud": "weather-overcast-symbolic",
        "cpu": "application-x-firmware-symbolic",
        "folder": "folder-symbolic", "folder.badge": "folder-open-symbolic",
        "trash": "user-trash-symbolic",
        "plus": "list-add-symbolic", "minus": "list-remove-symbolic",
        "globe": "wendle-globe", "command": "wendle-command",
        "arrow.up": "wendle-arrow-up", "arrow.down": "wendle-arrow-down", "return": "wendle-return",
        "external": "wendle-arrow-up-right", "arrow.up.right": "wendle-arrow-up-right",
        "accessibility": "wendle-accessibility",
        "video": "camera-web-symbolic", "calendar": "x-office-calendar-symbolic",
        "hand.thumbsup": "wendle-thumbs-up", "hand.thumbsdown": "wendle-thumbs-down",
        "envelope": "mail-unread-symbolic", "bubble.left": "chat-message-new-symbolic",
        "list.clipboard": "edit-paste-symbolic", "list.bullet": "view-list-bullet-symbolic",
        "checklist": "checkbox-checked-symbolic", "newspaper": "format-justify-left-symbolic",
        "megaphone": "emblem-shared-symbolic", "arrowshape.turn.up.left": "mail-reply-sender-symbolic",
        "link": "insert-link-symbolic", "arrow.up.doc": "document-send-symbolic",
        "send": "mail-send-symbolic", "more": "view-more-horizontal-symbolic",
        "person.2": "system-users-symbolic", "exclamationmark.triangle": "dialog-warning-symbolic",
        "doc": "x-office-document-symbolic", "text.word.spacing": "format-justify-left-symbolic",
        "checkmark.square": "checkbox-checked-symbolic", "tag": "wendle-tag",
        "books.vertical": "accessories-dictionary-symbolic", "play.circle": "media-playback-start-symbolic",
        "play.rectangle.fill": "media-playback-start-symbolic", "quote.opening": "wendle-quote",
        "arrow.counterclockwise": "wendle-arrow-counterclockwise",
        "arrow.trianglehead.2.counterclockwise": "emblem-synchronizing-symbolic",
        "square.and.arrow.up": "send-to-symbolic"
    })

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    StyleIcon {
        anchors.centerIn: parent
        name: icon.files[icon.name] !== undefined ? icon.files[icon.name] : ""
        size: icon.size
        color: icon.color
    }
}
