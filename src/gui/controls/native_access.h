#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

class wxDataViewCtrl;
class wxTextCtrl;
class wxTopLevelWindow;
class wxWindow;

namespace vlm {

// What assistive technology reads of a window, set on the desktop's own widget behind it (the
// toolkit has no accessibility interface of its own on this desktop).

// The name a screen reader says for `window`, e.g. "Login ID" for a field beside that label.
void SetAccessibleName(wxWindow& window, const wxString& name);
// A longer description, said after the name.
void SetAccessibleDescription(wxWindow& window, const wxString& description);
// The accessible name of `window` as a reader gets it.
wxString AccessibleName(wxWindow& window);

// Labels: the desktop guesses that a text labels the field that follows it in the tab order,
// across group boxes and onto buttons. These say it instead.

// `label` (a text, or a group box by its title) is the label of `field`, and of nothing else.
void SetLabelledBy(wxWindow& field, wxWindow& label);
// `text` is no field's label: a paragraph or a heading before a control with a name of its own.
void LabelNothing(wxWindow& text);
// Replaces the characters [from, to) of the text `field` holds (as its GetValue() gives it) by
// `text`: readers are told of that change alone.
void ReplaceText(wxTextCtrl& field, size_t from, size_t to, const wxString& text);
// `status` is a status line: readers hear its new text when it changes.
void ExposeAsStatus(wxWindow& status);
// From now on every dialog of the program is read as a dialog, not as a main window. Once per
// program.
void ReadDialogsAsDialogs();

// Makes `window`, which the program draws itself, a progress bar to assistive technology, with
// a value from 0 to 100.
void ExposeAsProgressBar(wxWindow& window);
// The value `percent` and its text ("42%"): readers hear it as it changes.
void SetAccessibleProgress(wxWindow& window, int percent, const wxString& text);
// The value last set, as a reader gets it; -1 when `window` is no progress bar.
double AccessibleProgress(wxWindow& window);

// The desktop's data view behind the tree and the list on Linux (Windows has controls whose
// keyboard item is their selection, and these are not needed there):

// Scrolls `view` so that the row at `path` (its index among its siblings at each level, from the
// top) is in view, without the toolkit's deferred scroll, which would still follow a row deleted
// in the meantime.
void ScrollRowIntoView(wxDataViewCtrl& view, const std::vector<int>& path);
// Makes the row at `path` the keyboard's row, selects it alone and scrolls it into view. (The
// toolkit's own call leaves the keyboard where it was on this desktop.)
void SetCursorRow(wxDataViewCtrl& view, const std::vector<int>& path);
// Makes the row at `path` the keyboard's row with nothing selected, telling no selection
// handler.
void PlaceCursorRow(wxDataViewCtrl& view, const std::vector<int>& path);

// From now on every message box of the desktop is at least as wide as a window manager needs
// to show its whole title (the box is only as wide as its message otherwise, and a short
// message cut "Vellumor Upload Manager" down to "Vellum... nager"). Once per program.
void WidenMessageBoxesToTheirTitles();

// Calls `action` (later, from the event loop) once `window` has been placed and sized on the
// screen and has drawn itself; under a window manager that is some time after it is shown.
void AfterFirstDraw(wxTopLevelWindow& window, std::function<void()> action);

// Takes away the tool tip the desktop shows over `window`'s program, unless the window under
// the pointer still has one to show. (A tip left up when a modal dialog opens stays on the
// screen until the dialog closes on this desktop.)
void RefreshToolTip(wxWindow& window);

}  // namespace vlm
