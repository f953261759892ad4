#pragma once

#include <QString>

// The fixed texts of the meeting summary prompts.
namespace SummaryPrompts {

// The rules that open every summary prompt; ends with a blank line.
QString opening();
// Bullet advice for small models, which copy examples into their answers.
QString smallModelBlock();
// Good and bad example bullets for capable models.
QString largeModelBlock();
// The section guidelines and field list; ends with "Transcript:" and a line feed.
QString guidelines();
// The consolidation of partial summaries; ends with the opening marker line.
QString consolidation();
inline const QString consolidationEnd = QStringLiteral("\n--- END PARTIAL SUMMARIES ---");

}  // namespace SummaryPrompts
