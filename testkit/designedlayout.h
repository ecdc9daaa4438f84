// Where each control stands at 96 dpi, relative to the control it is inside, and the tab order.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

struct DesignedPlace {
    const char* name;
    const char* parent; // "ControlArea": the window's scrolled area
    QRect geometry;
};

inline const std::array<DesignedPlace, 26> DesignedLayout = {{
    {"Host1", "ControlArea", {24, 16, 337, 21}},     {"Port1", "ControlArea", {384, 16, 89, 21}},
    {"Button1", "ControlArea", {24, 48, 81, 25}},    {"Button2", "ControlArea", {144, 48, 75, 25}},
    {"Label1", "ControlArea", {24, 88, 16, 13}},     {"Label2", "ControlArea", {24, 104, 22, 13}},
    {"Label3", "ControlArea", {24, 120, 25, 13}},    {"Panel1", "ControlArea", {16, 144, 460, 41}},
    {"Edit5", "Panel1", {8, 8, 440, 21}},            {"Button5", "ControlArea", {16, 192, 75, 25}},
    {"Panel2", "ControlArea", {16, 248, 460, 150}},  {"Memo1", "Panel2", {8, 8, 441, 129}},
    {"Recevoir", "ControlArea", {16, 408, 75, 25}},  {"Host2", "ControlArea", {528, 16, 345, 21}},
    {"Port2", "ControlArea", {896, 16, 89, 21}},     {"Button3", "ControlArea", {528, 56, 81, 25}},
    {"Button4", "ControlArea", {648, 56, 75, 25}},   {"Label4", "ControlArea", {528, 88, 10, 13}},
    {"Label5", "ControlArea", {528, 104, 22, 13}},   {"Label6", "ControlArea", {528, 120, 22, 13}},
    {"Panel3", "ControlArea", {528, 144, 460, 41}},  {"Edit6", "Panel3", {8, 8, 440, 21}},
    {"Button6", "ControlArea", {528, 192, 75, 25}},  {"Panel4", "ControlArea", {528, 248, 460, 150}},
    {"Memo2", "Panel4", {8, 8, 440, 130}},           {"Button7", "ControlArea", {528, 408, 75, 25}},
}};

// The order in which Tab moves the focus, from the control that has it at start-up.
inline const QStringList DesignedTabOrder = {
    "Button1", "Button2", "Edit5",    "Memo1",   "Edit6", "Memo2", "Button3", "Button4",
    "Button5", "Button6", "Recevoir", "Button7", "Host1", "Port1", "Host2",   "Port2",
};

// How many Tabs take the keyboard from one control to another along the tab order, which
// comes back to its start after the last control; -1 if either is not in the order.
inline int tabsFromTo(const QString& from, const QString& to)
{
    const qsizetype start = DesignedTabOrder.indexOf(from);
    const qsizetype end = DesignedTabOrder.indexOf(to);
    if (start < 0 || end < 0)
        return -1;
    return int((end - start + DesignedTabOrder.size()) % DesignedTabOrder.size());
}

// Labels are as wide as their text; only their place and height are designed.
inline bool isLabel(const DesignedPlace& place) { return QString::fromLatin1(place.name).startsWith("Label"); }
