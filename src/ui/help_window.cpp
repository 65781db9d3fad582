#include "ui/help_window.h"

#include <QTextBrowser>
#include <QUrl>

// The resources live in this static library: a program that links it registers them once.
static void initHelpResources() { Q_INIT_RESOURCE(ui); }

namespace kel {

QTextBrowser* ShowHelpWindow(QWidget* owner) {
    static const bool registered = (initHelpResources(), true);
    (void)registered;
    auto* help = owner->findChild<QTextBrowser*>("fmHelp", Qt::FindDirectChildrenOnly);
    if (!help) {
        help = new QTextBrowser(owner);
        help->setObjectName("fmHelp");
        // A window of its own that stays with the main window and closes with it.
        help->setWindowFlag(Qt::Window);
        help->setWindowTitle("Kel Help");
        help->setOpenExternalLinks(true);
        help->setSource(QUrl("qrc:/kel/help.html"));
        help->resize(640, 720);
    }
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

}  // namespace kel
