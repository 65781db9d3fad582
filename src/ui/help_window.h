#pragma once

// The help page: a short user guide kept as HTML in the program's resources and shown in
// a browser window of its own, one per main window.

class QTextBrowser;
class QWidget;

namespace kel {

// Shows (creating it on first use) the help window of `owner` and raises it.
QTextBrowser* ShowHelpWindow(QWidget* owner);

}  // namespace kel
