// How a failed user action is reported: the one dispatch, and the error box it shows.
#pragma once

#include <functional>
#include <string_view>

class QWidget;

// Shows a message, with its closing period, in the modal error box. The box belongs to the
// window it blocks, which is disabled until the box is answered: kept above it by the window
// system, and centred on the screen that shows the window that was active.
void showErrorBox(QWidget& window, std::u16string_view message);

// Runs one user action of the window. Whatever it throws ends the action and is shown in
// the error box, so that no exception reaches Qt's event loop; unless the session's end
// cancelled a wait, when the program is ending and there is nothing to tell.
void dispatchAction(QWidget& window, const std::function<void()>& action);
