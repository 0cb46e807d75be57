"""Reading and operating a program's window through AT-SPI: find by role and name, states, actions, texts,
table cells. Import it only after a DesktopSession has started: libatspi connects to the session's bus on first
use."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

Role = Atspi.Role
State = Atspi.StateType


def _fresh(accessible):
    # Caching stays on (turning it off hung libatspi at start-up); a cleared cache reads the window anew.
    accessible.clear_cache()
    return accessible


def find_application(name, pid):
    """The application `name` of process `pid` on the accessibility bus, or None while it is not there."""
    desktop = _fresh(Atspi.get_desktop(0))
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name and app.get_process_id() == pid:
            return app
    return None


def children(accessible):
    """The accessible's children now; none when it has just gone (a dialog rebuilding its parts)."""
    result = []
    try:
        _fresh(accessible)
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            if child is not None:
                result.append(child)
    except GLib.Error:
        pass
    return result


def walk(accessible, depth=0, max_depth=40):
    """The accessible and everything under it, depth first, with each one's depth."""
    yield accessible, depth
    if depth >= max_depth:
        return
    for child in children(accessible):
        yield from walk(child, depth + 1, max_depth)


def has_state(accessible, state):
    return accessible.get_state_set().contains(state)


def states(accessible):
    state_set = accessible.get_state_set()
    return {s for s in State.__enum_values__.values() if state_set.contains(s)}


def find_all(root, role, name=None, showing=None):
    """Every accessible under root of `role` (and `name`, when given; and SHOWING or not, when given).

    One that goes away while it is read is not counted."""
    found = []
    for accessible, _ in walk(root):
        try:
            if accessible.get_role() != role:
                continue
            if name is not None and accessible.get_name() != name:
                continue
            if showing is not None and has_state(accessible, State.SHOWING) != showing:
                continue
        except GLib.Error:
            continue
        found.append(accessible)
    return found


def find(root, role, name=None, showing=None):
    """The one accessible of `role` and `name` under root; fails when there is none or more than one."""
    found = find_all(root, role, name, showing)
    if len(found) != 1:
        label = f"{role.value_nick} {name!r}" if name is not None else role.value_nick
        raise LookupError(f"{len(found)} accessibles found for {label}")
    return found[0]


def has_interface(accessible, name):
    return name in accessible.get_interfaces()


def press(accessible):
    """Does the accessible's first action (click, press, toggle), as a screen reader's user would."""
    if not has_interface(accessible, "Action") or Atspi.Action.get_n_actions(accessible) == 0:
        raise LookupError(f"{accessible.get_name()!r} has no action")
    if not Atspi.Action.do_action(accessible, 0):
        raise AssertionError(f"the action of {accessible.get_name()!r} failed")


def text(accessible):
    """The text of a text field or label; the name of anything else."""
    if not has_interface(accessible, "Text"):
        return accessible.get_name()
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def set_text(accessible, value):
    if not has_interface(accessible, "EditableText"):
        raise LookupError(f"{accessible.get_name()!r} is not editable")
    if not Atspi.EditableText.set_text_contents(accessible, value):
        raise AssertionError(f"{accessible.get_name()!r} refused the text")


def table_headers(table):
    _fresh(table)
    headers = []
    for column in range(Atspi.Table.get_n_columns(table)):
        header = Atspi.Table.get_column_header(table, column)
        headers.append(header.get_name() if header is not None else None)
    return headers


def cell_text(cell):
    """A cell's text; for a cell made of parts (a tree list's expander, icon and text), the first text."""
    own = text(cell)
    if own:
        return own
    for part in children(cell):
        part_text = text(part)
        if part_text:
            return part_text
    return own


def table_rows(table):
    """Every row's cell texts, read anew."""
    _fresh(table)
    rows = []
    for row in range(Atspi.Table.get_n_rows(table)):
        cells = []
        for column in range(Atspi.Table.get_n_columns(table)):
            cell = Atspi.Table.get_accessible_at(table, row, column)
            cells.append(cell_text(_fresh(cell)) if cell is not None else None)
        rows.append(cells)
    return rows


def describe(root, max_depth=40):
    """The tree under root as text, one accessible a line: for a failure's message and for exploring."""
    lines = []
    for accessible, depth in walk(root, max_depth=max_depth):
        nicks = sorted(s.value_nick for s in states(accessible))
        lines.append(f"{'  ' * depth}{accessible.get_role_name()} {accessible.get_name()!r} {' '.join(nicks)}")
    return "\n".join(lines)


def grab_focus(accessible):
    if not Atspi.Component.grab_focus(accessible):
        raise AssertionError(f"{accessible.get_name()!r} did not take the focus")


def centre(accessible):
    """The accessible's centre in screen coordinates."""
    extents = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    return extents.x + extents.width // 2, extents.y + extents.height // 2
