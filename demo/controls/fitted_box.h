// A message box that stays on the screen whatever its text: a text too tall for the screen (a long list of
// errors) scrolls inside the box, and the box's OK button stays in reach. The three programs show their
// boxes through it.
#pragma once

class QMessageBox;

// Runs `box` modally and gives what QMessageBox::exec() gives. A box that fits the screen at the size it
// takes (measured as it would be laid out, not guessed) is shown as it is; a larger one as a box of the same
// title, icon and OK button whose text scrolls.
int ExecFitted(QMessageBox& box);
