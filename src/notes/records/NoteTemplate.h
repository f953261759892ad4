#pragma once

#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

// The eight rewrites a note can be put through, in the order the template
// strip shows them. The raw value is the case name.
enum class NoteTemplate {
    professionalEmail,
    casualMessage,
    meetingNotes,
    bulletSummary,
    todoList,
    blogPost,
    socialPost,
    reply,
};

namespace NoteTemplates {

const std::array<NoteTemplate, 8>& all();
QString rawValue(NoteTemplate value);
// Exact, case-sensitive match on the raw value.
std::optional<NoteTemplate> fromRawValue(const QString& rawValue);
QString label(NoteTemplate value);
QString emoji(NoteTemplate value);
// The instructions sent as the system message.
QString systemPrompt(NoteTemplate value);

}  // namespace NoteTemplates

// A rewrite that could not be made, with the text shown to the user.
class NoteTemplateError : public std::runtime_error {
public:
    enum class Kind { transformFailed, noAPIKey, emptyText };

    static NoteTemplateError transformFailed(const QString& detail);
    static NoteTemplateError noAPIKey();
    static NoteTemplateError emptyText();

    Kind kind() const { return m_kind; }
    QString userText() const { return QString::fromStdString(what()); }

private:
    NoteTemplateError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), m_kind(kind) {}
    Kind m_kind;
};
