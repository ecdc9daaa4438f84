#!/usr/bin/python3
"""What a screen reader finds of a program through AT-SPI, printed for a test to check.

atspitree.py PID [COMBO_NAME]

Waits until the program with that process id shows a window on the accessibility bus, then
prints every object of its tree, one a line: its path of child indices, its role, its states
and its name, separated by tabs. Given a combo box's name, then opens that box's list through
its first action, as a reader does, and prints the box's line again once its list shows, with
"open" for its path; then closes it the same way and prints its line once the list has gone,
with "closed" for its path. Exits with 2 if the program never shows, 3 if the box is not found once or its
list does not show or go.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LIMIT_SECONDS = 30


def until(check, events):
    """What check() gives once it is not None: looked at first, then again after each AT-SPI
    event of the given kinds, which is when the program has told the bus something new; None
    if it is still None after the limit."""
    result = check()
    if result is not None:
        return result
    loop = GLib.MainLoop()
    found = []

    def on_event(_event):
        if not found:
            value = check()
            if value is not None:
                found.append(value)
                loop.quit()

    listener = Atspi.EventListener.new(on_event)
    for event in events:
        listener.register(event)
    GLib.timeout_add_seconds(LIMIT_SECONDS, loop.quit)
    # An event that came while the listener was being registered.
    GLib.idle_add(lambda: on_event(None) and False)
    loop.run()
    for event in events:
        listener.deregister(event)
    return found[0] if found else None


def showing_application(pid):
    """The program's application object if it has a window showing; None otherwise."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None or application.get_process_id() != pid:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window.get_state_set().contains(Atspi.StateType.SHOWING):
                return application
    return None


def application_of(pid):
    """The program's application object once it has a window showing; None after the limit."""
    # The program registers with the bus as it starts, then its window shows.
    return until(lambda: showing_application(pid),
                 ["object:children-changed", "window:create", "window:activate", "object:state-changed"])


def state_names(accessible):
    states = accessible.get_state_set()
    return [Atspi.StateType(value).value_nick for value in range(Atspi.StateType.LAST_DEFINED)
            if states.contains(Atspi.StateType(value))]


def walk(accessible, path, found):
    found.append((path, accessible))
    print(path or "/", accessible.get_role_name(), ",".join(state_names(accessible)), accessible.get_name() or "",
          sep="\t", flush=True)
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            walk(child, f"{path}/{index}", found)


def states_once(accessible, condition):
    """The object's states once the condition holds of them; None if it never does."""
    def holding():
        states = state_names(accessible)
        return states if condition(states) else None
    # The list shows and goes as the program's event loop gets to it.
    return until(holding, ["object:state-changed", "window:create", "window:destroy", "object:children-changed"])


def open_and_close(combo):
    """Whether the box's list showed and went, through the box's first action."""
    for step, showing in (("open", True), ("closed", False)):
        Atspi.Action.do_action(combo, 0)
        # The list's own showing state tells when the program has acted.
        states = states_once(combo.get_child_at_index(0), lambda states: ("showing" in states) == showing)
        if states is None:
            print(f"the box's list never {'showed' if showing else 'went'}", file=sys.stderr)
            return False
        print(step, combo.get_role_name(), ",".join(state_names(combo)), combo.get_name() or "", sep="\t", flush=True)
    return True


def main():
    pid = int(sys.argv[1])
    application = application_of(pid)
    if application is None:
        print(f"no program with process id {pid} showed a window on the accessibility bus", file=sys.stderr)
        return 2
    found = []
    walk(application, "", found)
    if len(sys.argv) > 2:
        combos = [accessible for _, accessible in found
                  if accessible.get_role() == Atspi.Role.COMBO_BOX and accessible.get_name() == sys.argv[2]]
        if len(combos) != 1:
            print(f"{len(combos)} combo boxes are named {sys.argv[2]}", file=sys.stderr)
            return 3
        if not open_and_close(combos[0]):
            return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
