// What assistive technology finds in a combo box: its accessible name, and its text as its value.
#pragma once

// From then on every combo box is named by its accessible name (its text where it has none),
// with its text as its value, its list and its edit as its parts, editable and expandable,
// expanded while its list shows. Installed once, however often called.
void nameComboBoxesForAssistiveTechnology();
