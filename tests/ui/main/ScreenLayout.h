#pragma once

#include "AtspiTree.h"

#include <QRect>
#include <QStringList>

#include <vector>

// Where the rows of a screen landed, judged from one snapshot of its
// accessibility tree: the faults a user would see as text drawn over text.
// A list is a node of role "list", its rows are its children; a card is an
// accessible grouping (a named "panel"); a heading is a node of role
// "heading". What is scrolled out of view counts as not there. Faults:
// - a row overlaps another row of its list;
// - something shown inside a card lies outside the card;
// - a row, or something inside a card, lies under a heading it does not hold.
// A row without a size of its own (laid out zero wide) counts where its
// shown contents lie.
QStringList layoutFaults(const std::vector<AtspiTree::Node>& nodes);

// The cards that end below the window's bottom edge: seen when the page is
// scrolled to its end, they are out of the user's reach.
QStringList cardsOutOfReach(const std::vector<AtspiTree::Node>& nodes, const QRect& window);
