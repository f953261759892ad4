import QtQuick

// The views' own small icon set, by name; drawn from common Unicode symbols
// so it needs no icon theme.
Text {
    id: icon
    property string name: ""
    property real size: 12

    readonly property var glyphs: ({
        "house": "\u2302", "clock": "\u25F7", "note": "\u270E", "document": "\u2637",
        "people": "\u263A", "waveform": "\u223F", "code": "</>", "bubbles": "\u2709",
        "gear": "\u2699", "mic": "\u25CF", "play": "\u25B6", "stop": "\u25A0",
        "copy": "\u29C9", "check": "\u2713", "reprocess": "\u21BB", "chevronLeft": "\u2039",
        "chevronRight": "\u203A", "star": "\u2605", "close": "\u2715", "warning": "\u26A0",
        "download": "\u2193", "search": "\u2315",
        "sun": "\u2600", "moon": "\u263E", "halfcircle": "\u25D0", "bars": "\u2587", "orb": "\u25C9",
        "wave": "\u223F", "hexagons": "\u2B21", "sparkles": "\u2727", "split": "\u25A4", "drop": "\u25CE",
        "spectrum": "\u2590", "keyboard": "\u2328", "book": "\u2261", "paintbrush": "\u270E",
        "sync": "\u21BB", "info": "\u24D8", "cloud": "\u2601", "cpu": "\u2338", "folder": "\u25A1"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
