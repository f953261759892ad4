import QtQuick

// A Markdown document as one block of selectable text; web links open in the
// browser, other links do nothing.
TextEdit {
    property string markdown: ""
    property color primaryColor: Colors.accent
    property bool skipTitleAndQuotes: false

    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.RichText
    text: MarkdownRendering.html(markdown, primaryColor, skipTitleAndQuotes, Colors.dark)
    onLinkActivated: (link) => MarkdownRendering.openLink(link)
}
