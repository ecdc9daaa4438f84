// How a failed user action is reported: the one dispatch, and the error box it shows.
#pragma once

#include "identity.h"
#include "presentation.h"

#include <functional>
#include <string>
#include <string_view>

// Shows a message, with its closing period, in the modal error box.
void showErrorBox(std::u16string_view message);

// Runs one user action. Whatever it throws ends the action and is shown in the
// error box, so that no exception reaches Qt's event loop.
void dispatchAction(const std::function<void()>& action);
